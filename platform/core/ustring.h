#pragma once
// Text as the platform keeps it: UTF-16 in std::u16string. Tables hold 8-bit text, which on this
// system is UTF-8; the conversions below are the only place where the two meet.
#include <cstdint>
#include <string>
#include <string_view>

using UnicodeString = std::u16string;

namespace ustr {

// UTF-8 <-> UTF-16. Invalid input never throws: bad sequences become U+FFFD.
std::string ToUtf8(std::u16string_view s);
// The character at s[i]: a surrogate pair read whole (i is left on its second half), a lone
// surrogate read as U+FFFD.
inline char32_t CodePointAt(std::u16string_view s, std::size_t& i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
    }
    return c;
}
UnicodeString FromUtf8(std::string_view s);

// The platform's Trim: removes characters up to U+0020 at both ends (TrimLeft/TrimRight one end).
UnicodeString Trim(std::u16string_view s);
UnicodeString TrimLeft(std::u16string_view s);
UnicodeString TrimRight(std::u16string_view s);

// Raises a to z only; every other character stays as it is.
UnicodeString UpperAZ(std::u16string_view s);
// Lowers A to Z only.
UnicodeString LowerAZ(std::u16string_view s);
// Case-insensitive compare for a to z / A to Z only.
bool SameTextAZ(std::u16string_view a, std::u16string_view b);

// Decimal text to integer as the platform converts it (surrounding blanks allowed, optional sign,
// "$" prefix for hexadecimal). Raises EConvertError naming the text when it is not an integer.
int32_t StrToInt(std::u16string_view s);
bool TryStrToInt(std::u16string_view s, int32_t& out);
UnicodeString IntToStr(int64_t v);

} // namespace ustr

// Short literal helper for tests and fixed texts: u"..." is already UnicodeString-compatible.
inline UnicodeString operator""_us(const char* s, std::size_t n) {
    return ustr::FromUtf8(std::string_view(s, n));
}
