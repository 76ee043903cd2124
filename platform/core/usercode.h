#pragma once
// The user code of a user made from a name (zorvan-appserver init and user add, the host's first
// run): the name's letters and digits, A to Z raised, up to 8. Empty when the name has none.
#include "platform/core/ustring.h"

UnicodeString UserCodeFromName(std::u16string_view name);
