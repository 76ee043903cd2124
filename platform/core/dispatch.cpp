/*
 * Forwards a by-name call to the object's Invoke, which works directly on the caller's args
 * vector.
 */
#include "platform/core/dispatch.h"

Variant DispatchCall(IDispatchObject& obj, const UnicodeString& method,
                     std::vector<Variant>& args) {
    return obj.Invoke(method, args);
}
