#pragma once
// Test support: a case's text for test names and messages, bracketed, control characters written
// as \xNN.
#include "platform/core/ustring.h"
#include <string>

inline std::string Shown(std::u16string_view text) {
    std::string out = "[";
    for (char16_t c : text) {
        if (c < u' ') {
            const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ustr::ToUtf8(std::u16string_view(&c, 1));
        }
    }
    return out + "]";
}
