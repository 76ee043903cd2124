#pragma once
// The COM string allocator. A BSTR points at UTF-16 data preceded by a 4-byte length in bytes and
// followed by a terminating zero; it may hold zeros inside. Only SysFreeString frees one, and a
// null BSTR is the empty string everywhere. C linkage, so the module and the host share one
// allocator through this library.
#include "platform/core/ustring.h"
#include <cstdint>

typedef char16_t* BSTR;

extern "C" {
// A new BSTR holding len characters copied from s, or len zeros when s is null. Null when the
// length does not fit or memory runs out.
BSTR SysAllocStringLen(const char16_t* s, std::uint32_t len);
// A new BSTR holding the zero-terminated s; null when s is null.
BSTR SysAllocString(const char16_t* s);
void SysFreeString(BSTR s);
// Characters and bytes, from the length prefix; 0 for null.
std::uint32_t SysStringLen(BSTR s);
std::uint32_t SysStringByteLen(BSTR s);
}

// The text of a BSTR (all of it, zeros inside included).
UnicodeString BstrToString(BSTR s);
// A new BSTR that the caller frees with SysFreeString. Raises Exception when the
// allocator refuses.
BSTR StringToBstr(std::u16string_view s);

// The runtime's WideString: a BSTR that frees itself. Copies allocate their own string.
class WideString {
public:
    WideString() = default;
    WideString(std::u16string_view s);
    WideString(const char16_t* s) : WideString(std::u16string_view(s ? s : u"")) {}
    WideString(const WideString& o);
    WideString(WideString&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    WideString& operator=(const WideString& o);
    WideString& operator=(WideString&& o) noexcept;
    ~WideString() { SysFreeString(b_); }

    BSTR c_bstr() const { return b_; }
    // Gives up the BSTR to the caller, who frees it.
    BSTR Detach() noexcept;
    std::uint32_t Length() const { return SysStringLen(b_); }
    bool IsEmpty() const { return Length() == 0; }
    UnicodeString ToString() const { return BstrToString(b_); }
    bool operator==(const WideString& o) const { return ToString() == o.ToString(); }

private:
    BSTR b_ = nullptr;
};
