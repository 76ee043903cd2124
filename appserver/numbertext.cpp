#include "appserver/numbertext.h"
#include <cmath>
#include <cstdlib>

namespace zsrv {

bool TextToDouble(const UnicodeString& s, double& out) {
    std::string u = ustr::ToUtf8(ustr::Trim(s));
    if (u.empty()) return false;
    char* end = nullptr;
    out = std::strtod(u.c_str(), &end);
    return end && *end == 0 && std::isfinite(out);
}

} // namespace zsrv
