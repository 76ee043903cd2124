#include "appserver/store/isodate.h"
#include "platform/core/exceptions.h"

namespace zsrv {
namespace {

template <class C> bool Digits(const C* p, int n, int& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    return true;
}

bool Encode(int y, int mo, int d, int h, int mi, int s, int ms, TDateTime& out) {
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || ms > 999)
        return false;
    try {
        out = dt::EncodeDateTime(y, mo, d, h, mi, s, ms);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// Shared by the 8-bit and the 16-bit parse.
template <class C> bool ParseIso(const C* p, std::size_t n, TDateTime& out) {
    int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    if (n < 10 || !Digits(p, 4, y) || p[4] != '-' || !Digits(p + 5, 2, mo) || p[7] != '-' ||
        !Digits(p + 8, 2, d))
        return false;
    std::size_t i = 10;
    if (i < n) {
        if ((p[i] != ' ' && p[i] != 'T') || n < i + 6 || !Digits(p + i + 1, 2, h) ||
            p[i + 3] != ':' || !Digits(p + i + 4, 2, mi))
            return false;
        i += 6;
        if (i < n) {
            if (p[i] != ':' || n < i + 3 || !Digits(p + i + 1, 2, s)) return false;
            i += 3;
            if (i < n) {
                if (p[i] != '.' || n < i + 2) return false;
                // One to three digits of fraction; more are refused rather than cut.
                std::size_t digits = n - i - 1;
                if (digits > 3 || !Digits(p + i + 1, static_cast<int>(digits), ms)) return false;
                for (std::size_t k = digits; k < 3; ++k) ms *= 10;
            }
        }
    }
    return Encode(y, mo, d, h, mi, s, ms, out);
}

} // namespace

void FormatIsoDate(TDateTime t, std::string& out) {
    int y, mo, d, h, mi, s, ms;
    dt::DecodeDate(t, y, mo, d);
    dt::DecodeTime(t, h, mi, s, ms);
    out.resize(23);
    char* p = out.data();
    auto put = [&p](int v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        p += n;
    };
    put(y, 4);
    *p++ = '-';
    put(mo, 2);
    *p++ = '-';
    put(d, 2);
    *p++ = ' ';
    put(h, 2);
    *p++ = ':';
    put(mi, 2);
    *p++ = ':';
    put(s, 2);
    *p++ = '.';
    put(ms, 3);
}

bool ParseIsoDate(std::string_view s, TDateTime& out) { return ParseIso(s.data(), s.size(), out); }

bool ParseDateLiteral(std::u16string_view text, TDateTime& out) {
    std::u16string_view s = text;
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    if (ParseIso(s.data(), s.size(), out)) return true;
    // d/M/yyyy with one or two digits for day and month.
    std::size_t i = 0;
    auto number = [&](int maxDigits, int& v) {
        std::size_t start = i;
        v = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && i - start < std::size_t(maxDigits))
            v = v * 10 + (s[i++] - u'0');
        return i > start;
    };
    int d, mo, y, h = 0, mi = 0, sec = 0;
    if (!number(2, d) || i >= s.size()) return false;
    char16_t sep = s[i];
    if (sep != u'/' && sep != u'-' && sep != u'.') return false;
    ++i;
    if (!number(2, mo) || i >= s.size() || s[i] != sep) return false;
    ++i;
    std::size_t yearStart = i;
    if (!number(4, y) || i - yearStart != 4) return false;
    if (i < s.size()) {
        if (s[i] != u' ') return false;
        ++i;
        if (!number(2, h) || i >= s.size() || s[i] != u':') return false;
        ++i;
        if (!number(2, mi)) return false;
        if (i < s.size()) {
            if (s[i] != u':') return false;
            ++i;
            if (!number(2, sec)) return false;
        }
        if (i != s.size()) return false;
    }
    return Encode(y, mo, d, h, mi, sec, 0, out);
}

} // namespace zsrv
