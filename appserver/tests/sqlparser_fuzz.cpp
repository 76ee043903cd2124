// libFuzzer entry for the SQL parser: every input either parses or is refused with ESqlRefused.
#include "appserver/sql/sqlparser.h"
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UnicodeString text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    try {
        zsrv::ParseSelect(text);
    } catch (const zsrv::ESqlRefused&) {
    }
    return 0;
}
