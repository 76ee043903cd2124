// A module whose load fails, for the host's error path.
#include "platform/core/exceptions.h"
#include <cstdint>

namespace {
// The count lives inside this library, so it can be read only while someone keeps the library
// loaded.
int gUnloads = 0;
}

extern "C" {

__attribute__((visibility("default"))) std::uintptr_t
ZOpLoadDllW(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
            const char16_t*, const char16_t*, const char16_t*, const char16_t*) {
    throw Exception(u"Servidor no disponible");
}

__attribute__((visibility("default"))) void ZOpUnLoadDll(void) {
    // Nothing was loaded, so the call itself is all there is to record.
    ++gUnloads;
}

__attribute__((visibility("default"))) int FakeModuleUnloads(void) {
    return gUnloads;
}
}
