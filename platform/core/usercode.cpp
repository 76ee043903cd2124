#include "platform/core/usercode.h"

UnicodeString UserCodeFromName(std::u16string_view name) {
    UnicodeString code;
    for (char16_t c : ustr::UpperAZ(name))
        if (((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) && code.size() < 8)
            code += c;
    return code;
}

UnicodeString PasswordRuleBroken(std::u16string_view name, std::u16string_view password) {
    if (password.size() < 8)
        return u"La contraseña es demasiado corta: debe tener al menos 8 caracteres.";
    const UnicodeString upper = ustr::UpperAZ(ustr::Trim(UnicodeString(password)));
    const UnicodeString own = ustr::UpperAZ(ustr::Trim(UnicodeString(name)));
    if (upper == own || (!own.empty() && upper == UserCodeFromName(own)))
        return u"La contraseña no puede ser el nombre del usuario.";
    return {};
}
