#include "appserver/numbertext.h"
#include <charconv>
#include <cmath>

namespace zsrv {

// from_chars, not strtod: the server may run inside a desktop process whose C locale writes
// decimals with a comma, and a client's "1.5" must read the same there.
bool TextToDouble(const UnicodeString& s, double& out) {
    std::string u = ustr::ToUtf8(ustr::Trim(s));
    const char* begin = u.data();
    const char* end = u.data() + u.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    auto [ptr, ec] = std::from_chars(begin, end, out, std::chars_format::general);
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

} // namespace zsrv
