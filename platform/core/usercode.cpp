/*
 * Derives from a user's name a key that is the same for all its case variants, and a short code of
 * A to Z and digits, and tests a password against the name. The password test compares such keys,
 * so a change to how keys are made also changes which passwords it refuses.
 */
#include "platform/core/usercode.h"
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace {

// `s` composed by NFC; unchanged when the normalizer is not to be had.
icu::UnicodeString Composed(const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return s;
    icu::UnicodeString out = nfc->normalize(s, status);
    return U_SUCCESS(status) ? out : s;
}

} // namespace

UnicodeString UserNameKey(std::u16string_view name) {
    const UnicodeString trimmed = ustr::Trim(name);
    // With `false` as first argument ICU only refers to the characters of `trimmed`, which must
    // stay alive while `s` still uses them.
    icu::UnicodeString s(false, trimmed.data(), static_cast<int32_t>(trimmed.size()));
    s = Composed(s);
    // Folding comes first because it maps ß to ss and final ς to σ; raising the result then gives
    // SS and Σ.
    s.foldCase(U_FOLD_CASE_DEFAULT);
    // The root locale keeps language rules out, such as the Turkish dotted capital I.
    s.toUpper(icu::Locale::getRoot());
    // Changing case can leave a letter and its accent uncomposed, so the text is composed again.
    s = Composed(s);
    return UnicodeString(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

UnicodeString UserCodeFromName(std::u16string_view name) {
    UnicodeString code;
    for (char16_t c : ustr::UpperAZ(name))
        if (((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) && code.size() < 8)
            code += c;
    return code;
}

// Gives the message of the first broken rule, or empty text when none is broken.
UnicodeString PasswordRuleBroken(std::u16string_view name, std::u16string_view password) {
    if (password.size() < 8)
        return u"La contraseña es demasiado corta: debe tener al menos 8 caracteres.";
    const UnicodeString upper = UserNameKey(password);
    const UnicodeString own = UserNameKey(name);
    // The code counts as the name too: for Administrador, the password `administ` is refused.
    if (upper == own || (!own.empty() && upper == UserCodeFromName(own)))
        return u"La contraseña no puede ser el nombre del usuario.";
    return {};
}
