#pragma once
// Load and unload of the module: what the entries of CNmGotra.h do once their arguments are text.
#include "platform/core/ustring.h"
#include <cstdint>

class TFrmNmGotra;

struct LoginValues {
    UnicodeString Protocol, Alias, Server, User, Password, Company, Params, VersionAndDate;
};

// Stores the login values and the server identity in the login globals, splits a parameter
// string that is not blank, then creates through the application object, in this order,
// DtmGnLibre, DtmNmGotra, FrmNmGotra, RptNmGotra and Captura, makes the main form the resize
// target and returns its window handle. An error from any start-up goes on to the caller; what
// was created before it stays, and LiberarPrograma frees it.
std::uintptr_t CrearPrograma(const LoginValues& v);

// Frees Captura, RptNmGotra, FrmNmGotra (closed first), DtmNmGotra and DtmGnLibre, each only when
// it exists, and clears their variables and the resize target. Every one is freed even when an
// earlier step raises; the first error then goes on to the caller.
void LiberarPrograma();

// The main form once a load has completed, null otherwise.
TFrmNmGotra* ResizeTarget();

// Splits at the first ";": the version before it, the date after it (further ";" included).
// Without a ";" the whole text is the version and the date is empty.
void SplitVersionAndDate(std::u16string_view text, UnicodeString& version, UnicodeString& date);
