#include "appserver/commatext.h"

namespace zsrv {

std::vector<UnicodeString> SplitCommaText(std::u16string_view s) {
    std::vector<UnicodeString> out;
    std::size_t i = 0, n = s.size();
    auto blank = [&](std::size_t k) { return k < n && s[k] <= u' '; };
    while (blank(i)) ++i;
    while (i < n) {
        UnicodeString item;
        if (s[i] == u'"') {
            ++i;
            while (i < n) {
                if (s[i] == u'"') {
                    if (i + 1 < n && s[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += s[i++];
            }
        } else {
            std::size_t b = i;
            while (i < n && s[i] > u' ' && s[i] != u',') ++i;
            item.assign(s.substr(b, i - b));
        }
        out.push_back(std::move(item));
        while (blank(i)) ++i;
        if (i < n && s[i] == u',') {
            if (i + 1 == n) out.emplace_back();
            do ++i;
            while (blank(i));
        }
    }
    return out;
}

UnicodeString JoinCommaText(const std::vector<UnicodeString>& items) {
    if (items.size() == 1 && items[0].empty()) return u"\"\"";
    UnicodeString out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) out += u',';
        const UnicodeString& s = items[k];
        bool quote = false;
        for (char16_t c : s)
            if (c <= u' ' || c == u'"' || c == u',') quote = true;
        if (!quote) {
            out += s;
            continue;
        }
        out += u'"';
        for (char16_t c : s) {
            if (c == u'"') out += u'"';
            out += c;
        }
        out += u'"';
    }
    return out;
}

} // namespace zsrv
