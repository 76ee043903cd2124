#include "platform/core/usercode.h"

UnicodeString UserCodeFromName(std::u16string_view name) {
    UnicodeString code;
    for (char16_t c : ustr::UpperAZ(name))
        if (((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) && code.size() < 8)
            code += c;
    return code;
}
