#pragma once
// Names for the cases of a table of texts (INSTANTIATE_TEST_SUITE_P's last argument), so a run and
// `ctest -N` say which case it is: the case's place in the table and the letters and digits of its
// text ("3_a_b_c" for "a, ,b c"), the rest of the text as single underscores ("5_Empty",
// "7_NoLetters" for a text without them).
#include "platform/core/ustring.h"
#include <cstddef>
#include <string>
#include <string_view>

namespace zvtest {

inline std::string CaseName(std::size_t index, std::string_view text) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (char c : text) {
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word) {
            if (gap)
                name += '_';
            name += c;
        }
        gap = !word;
        if (name.size() >= 48)
            break;
    }
    if (name.find('_') == std::string::npos)
        name += text.empty() ? "_Empty" : "_NoLetters";
    return name;
}

inline std::string CaseName(std::size_t index, std::u16string_view text) {
    return CaseName(index, ustr::ToUtf8(text));
}

// For INSTANTIATE_TEST_SUITE_P: the case's name from the text that `text` picks out of it.
template <class Text> auto NameByText(Text text) {
    return [text](const auto& info) { return CaseName(info.index, text(info.param)); };
}

} // namespace zvtest
