/*
 * Turns dates into text and back for the store. The two ISO functions hand over to the dt
 * routines, while ParseDateLiteral drops outer blanks, tries the ISO forms and then reads day,
 * month and year by moving one index along the text.
 */
#include "appserver/store/isodate.h"
#include "platform/core/exceptions.h"

namespace zsrv {

void FormatIsoDate(TDateTime t, std::string& out) {
    char text[dt::kIsoLength];
    dt::FormatIso(t, text);
    out.assign(text, sizeof text);
}

bool ParseIsoDate(std::string_view s, TDateTime& out) {
    return dt::TryParseIso(s, out);
}

bool ParseDateLiteral(std::u16string_view text, TDateTime& out) {
    std::u16string_view s = text;
    while (!s.empty() && s.front() == u' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ')
        s.remove_suffix(1);
    if (dt::TryParseIso(s, out))
        return true;
    // d/M/yyyy with one or two digits for day and month.
    std::size_t i = 0;
    // Takes up to maxDigits digits from i on and leaves i after them; false when there is none. In
    // "123/4/2024" the day stops at 12, and the 3 is then refused as a separator.
    auto number = [&](int maxDigits, int& v) {
        std::size_t start = i;
        v = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && i - start < std::size_t(maxDigits))
            v = v * 10 + (s[i++] - u'0');
        return i > start;
    };
    int d, mo, y, h = 0, mi = 0, sec = 0;
    if (!number(2, d) || i >= s.size())
        return false;
    char16_t sep = s[i];
    if (sep != u'/' && sep != u'-' && sep != u'.')
        return false;
    ++i;
    if (!number(2, mo) || i >= s.size() || s[i] != sep)
        return false;
    ++i;
    std::size_t yearStart = i;
    if (!number(4, y) || i - yearStart != 4)
        return false;
    if (i < s.size()) {
        if (s[i] != u' ')
            return false;
        ++i;
        if (!number(2, h) || i >= s.size() || s[i] != u':')
            return false;
        ++i;
        if (!number(2, mi))
            return false;
        if (i < s.size()) {
            if (s[i] != u':')
                return false;
            ++i;
            if (!number(2, sec))
                return false;
        }
        if (i != s.size())
            return false;
    }
    // The digit checks above let a month 13 through; the exception EncodeDateTime raises for such
    // values becomes a plain false.
    try {
        out = dt::EncodeDateTime(y, mo, d, h, mi, sec, 0);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

} // namespace zsrv
