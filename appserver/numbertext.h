#pragma once
// A number a client sent as text (a parameter value, a field value, a literal of a query).
#include "platform/core/ustring.h"

namespace zsrv {

// The whole text, blanks around it aside, must be a finite number; false otherwise.
bool TextToDouble(const UnicodeString& s, double& out);

} // namespace zsrv
