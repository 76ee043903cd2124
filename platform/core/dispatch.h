#pragma once
// Late binding: an object whose methods are called by name with positional arguments. Arguments
// passed by reference are written back into args by the callee.
#include "platform/core/variant.h"
#include <vector>

class IDispatchObject {
public:
    virtual ~IDispatchObject() = default;
    // Raises EServerError (or a subclass of Exception) when the method does not exist or fails.
    virtual Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) = 0;
};

// Calls `method` on `obj` by name. Arguments are copied in and, after the call, copied back into
// the caller's variables for the positions listed as by-reference.
Variant DispatchCall(IDispatchObject& obj, const UnicodeString& method, std::vector<Variant>& args);
