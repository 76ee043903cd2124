#include "module/hostparameters.h"
#include <string_view>

namespace {

bool IsWhite(char16_t c) {
    return c <= u' ';
}

std::u16string_view TrimLeft(std::u16string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsWhite(s[b]))
        ++b;
    return s.substr(b);
}

} // namespace

std::unique_ptr<TStringList> ParseHostParameters(UnicodeString& text) {
    auto list = std::make_unique<TStringList>();
    const UnicodeString input = std::move(text);
    text.clear();

    // The item ends at its last character when nothing but white space follows it; trimming R
    // never moves the last non-white character, so it is found once.
    std::size_t end = input.size();
    while (end > 0 && IsWhite(input[end - 1]))
        --end;

    std::u16string_view r(input.data(), end); // R, with its trailing white space already gone
    while (!TrimLeft(r).empty()) {
        if (r.front() == u'"') {
            std::size_t close = r.find(u'"', 1);
            if (close == std::u16string_view::npos) {
                list->Add(UnicodeString());
                r = TrimLeft(r.substr(1));
            } else {
                list->Add(ustr::Trim(r.substr(1, close - 1)));
                r = TrimLeft(r.substr(close + 1));
            }
            continue;
        }
        UnicodeString item;
        std::size_t i = 0;
        for (; i < r.size(); ++i) {
            const char16_t c = r[i];
            if (c != u' ' && c != u'"')
                item += c;
            if (c == u' ' || i + 1 == r.size())
                break;
        }
        list->Add(ustr::Trim(item));
        r = TrimLeft(r.substr(i + 1));
    }

    for (int k = list->Count() - 1; k >= 0; --k) {
        if (ustr::UpperAZ((*list)[k]).starts_with(u"AND")) {
            text = (*list)[k];
            list->Delete(k);
        }
    }
    return list;
}
