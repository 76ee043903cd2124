/*
 * Allocates strings as one malloc block: a 4-byte byte count, the UTF-16 data and a terminating
 * zero, with the BSTR pointing at the data. The length functions and SysFreeString step back over
 * the prefix, so they need a pointer made by these allocators. WideString wraps one such pointer
 * and owns it, with null standing for empty text.
 */
#include "platform/core/bstr.h"
#include "platform/core/exceptions.h"
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR s) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - kPrefix);
}

} // namespace

extern "C" {

BSTR SysAllocStringLen(const char16_t* s, std::uint32_t len) {
    // The byte length must fit the 4-byte prefix.
    if (len > (UINT32_MAX - kPrefix - sizeof(char16_t)) / sizeof(char16_t))
        return nullptr;
    // For "abc" this is 6: the prefix stores 6, the block takes 4 + 6 + 2 = 12 bytes, and
    // SysStringLen gets 3 back by halving.
    const std::size_t bytes = static_cast<std::size_t>(len) * sizeof(char16_t);
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    const std::uint32_t byteLen = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &byteLen, kPrefix);
    BSTR data = reinterpret_cast<BSTR>(block + kPrefix);
    if (s)
        std::memcpy(data, s, bytes);
    else
        std::memset(data, 0, bytes);
    data[len] = 0;
    return data;
}

BSTR SysAllocString(const char16_t* s) {
    if (!s)
        return nullptr;
    // Stops at the first zero, so text with zeros inside has to go through SysAllocStringLen.
    std::size_t n = std::char_traits<char16_t>::length(s);
    if (n > UINT32_MAX)
        return nullptr;
    return SysAllocStringLen(s, static_cast<std::uint32_t>(n));
}

// malloc returned the start of the prefix, not s, so that address is what free must get.
void SysFreeString(BSTR s) {
    if (s)
        std::free(reinterpret_cast<char*>(s) - kPrefix);
}

std::uint32_t SysStringByteLen(BSTR s) {
    if (!s)
        return 0;
    std::uint32_t n;
    std::memcpy(&n, PrefixOf(s), kPrefix);
    return n;
}

std::uint32_t SysStringLen(BSTR s) {
    return SysStringByteLen(s) / sizeof(char16_t);
}

} // extern "C"

UnicodeString BstrToString(BSTR s) {
    return s ? UnicodeString(s, SysStringLen(s)) : UnicodeString();
}

BSTR StringToBstr(std::u16string_view s) {
    if (s.size() > UINT32_MAX)
        throw Exception(u"Memoria insuficiente para el texto");
    BSTR b = SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size()));
    if (!b)
        throw Exception(u"Memoria insuficiente para el texto");
    return b;
}

WideString::WideString(std::u16string_view s) : b_(s.empty() ? nullptr : StringToBstr(s)) {}

// Copies by the stored length, so zeros inside survive.
WideString::WideString(const WideString& o)
    : b_(o.b_ ? StringToBstr(BstrToString(o.b_)) : nullptr) {}

// The copy is made before the old string is freed, so a failed allocation throws with this object
// unchanged.
WideString& WideString::operator=(const WideString& o) {
    if (this != &o) {
        WideString copy(o);
        *this = std::move(copy);
    }
    return *this;
}

WideString& WideString::operator=(WideString&& o) noexcept {
    if (this != &o) {
        SysFreeString(b_);
        b_ = o.b_;
        o.b_ = nullptr;
    }
    return *this;
}

BSTR WideString::Detach() noexcept {
    BSTR b = b_;
    b_ = nullptr;
    return b;
}
