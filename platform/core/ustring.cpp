/*
 * Converts text between UTF-8 and UTF-16, trims it, changes case within A to Z and reads and
 * writes integers. The functions share no state and return new strings, leaving their input as it
 * was. StrToInt is TryStrToInt with an exception on failure, and parsing trims first, so both
 * accept blanks around the number.
 */
#include "platform/core/ustring.h"
#include "platform/core/exceptions.h"

namespace ustr {

// CodePointAt leaves i on the second half of a pair, so the loop's own step then moves past the
// whole character.
std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = CodePointAt(s, i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // For ñ, 0xF1: the upper bits give 0xC0 | 3 = C3 and the lower six give 0x80 | 0x31 =
            // B1.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

UnicodeString FromUtf8(std::string_view s) {
    // The plain ASCII front (usually the whole text) widens in one go.
    std::size_t i = 0;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as
    // ASCII.
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    UnicodeString out(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == s.size())
        return out;
    // Enough for the whole result, since no sequence gives more UTF-16 units than it has bytes:
    // four bytes give two units, and a bad byte gives one.
    out.reserve(s.size());
    // Tests the length before reading, so a lead byte at the end of the text does not read past
    // it.
    auto cont = [&](std::size_t k) {
        return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    };
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        if (b < 0x80) {
            c = b;
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
            c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
            i += 2;
            // Refuses values that fit in one byte: C0 AF decodes to 0x2F. Both bytes are already
            // consumed, so they give a single mark.
            if (c < 0x80)
                c = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            i += 3;
            // Refuses overlong forms and encoded surrogates; ED A0 80 decodes to D800.
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                c = 0xFFFD;
        } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                (s[i + 3] & 0x3F);
            i += 4;
            // F4 90 80 80 decodes to 0x110000, one past the last code point.
            if (c < 0x10000 || c > 0x10FFFF)
                c = 0xFFFD;
        } else {
            // Steps over one byte only, so the next byte gets its own chance: in FF 62 the letter
            // b survives, and E2 82 at the end gives two marks.
            c = 0xFFFD;
            i += 1;
        }
        if (c >= 0x10000) {
            // Leaves 20 bits, ten for each half: U+10FFFF becomes 0xFFFFF and is written as DBFF
            // DFFF.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

UnicodeString TrimLeft(std::u16string_view s) {
    std::size_t b = 0;
    while (b < s.size() && s[b] <= u' ')
        ++b;
    return UnicodeString(s.substr(b));
}

UnicodeString TrimRight(std::u16string_view s) {
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] <= u' ')
        --e;
    return UnicodeString(s.substr(0, e));
}

// Both loops stop where the ends meet, so text of blanks alone gives an empty string.
UnicodeString Trim(std::u16string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ')
        ++b;
    while (e > b && s[e - 1] <= u' ')
        --e;
    return UnicodeString(s.substr(b, e - b));
}

UnicodeString UpperAZ(std::u16string_view s) {
    UnicodeString out(s);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    return out;
}

UnicodeString LowerAZ(std::u16string_view s) {
    UnicodeString out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return out;
}

// Comparing lengths first is enough to settle a mismatch because folding never changes the number
// of units; it also keeps b[i] in range.
bool SameTextAZ(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Writes out only on success, so the caller's value survives a refused text. The sign comes before
// the prefix: "-$10" is -16, but "$-10" fails.
bool TryStrToInt(std::u16string_view text, int32_t& out) {
    UnicodeString s = Trim(text);
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        neg = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing is left after the sign and prefix, as in "", "+", "$" or "0x".
    if (i >= s.size())
        return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        v = v * base + d;
        // Allows one more than the 32-bit maximum so that -2147483648 gets through. Stopping at
        // each digit also keeps v far from 64-bit overflow, however long the text is.
        if (v > 2147483648LL)
            return false;
    }
    if (neg)
        v = -v;
    // Catches 2147483648 without a minus sign, which the check in the loop lets pass.
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

// The message quotes the text as received, before trimming.
int32_t StrToInt(std::u16string_view s) {
    int32_t v;
    if (!TryStrToInt(s, v))
        throw EConvertError(u"'" + UnicodeString(s) + u"' no es un valor entero válido");
    return v;
}

// Digits and a minus sign are ASCII, so FromUtf8 returns straight after its first loop.
UnicodeString IntToStr(int64_t v) {
    return FromUtf8(std::to_string(v));
}

} // namespace ustr
