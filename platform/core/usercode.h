#pragma once
// The user code of a user made from a name (zorvan-appserver init and user add, the host's first
// run): the name's letters and digits, A to Z raised, up to 8. Empty when the name has none.
#include "platform/core/ustring.h"

UnicodeString UserCodeFromName(std::u16string_view name);

// A user name as it is stored and compared everywhere (the server's users, sessions and guess
// counts, the first run): trimmed, composed (NFC), its case folded by Unicode's full case folding
// and then shown in capitals, so that "José", "JOSÉ" and "josé" are one name, "JOSÉ".
UnicodeString UserNameKey(std::u16string_view name);

// The rule every new password follows, as the dialogs and the command line say it.
inline constexpr char16_t kPasswordRule[] =
    u"La contraseña debe tener al menos 8 caracteres y no ser el nombre del usuario.";
// Why `password` breaks the rule for the user `name` (its name or its user code, letter case
// ignored); empty when it follows it.
UnicodeString PasswordRuleBroken(std::u16string_view name, std::u16string_view password);
