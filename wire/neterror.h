#pragma once
// Network failures as the user reads them.
#include "platform/core/ustring.h"
#include <boost/system/error_code.hpp>

namespace zrpc {

// A short Spanish phrase for a network or TLS error ("el servidor no acepta conexiones").
UnicodeString NetErrorText(const boost::system::error_code& ec);

// The peer closed the connection or it broke (as a kept connection the server dropped does).
bool IsConnectionClosed(const boost::system::error_code& ec);

} // namespace zrpc
