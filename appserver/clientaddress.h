#pragma once
// The address of the client whose request this thread serves, for the change history: the
// network endpoint sets it around each request; a server loaded in process has none (""). Kept
// in a header so the endpoint and the server object, in libraries of their own, share one slot.
#include <string>
#include <utility>

namespace zsrv {

class ClientAddressScope {
public:
    explicit ClientAddressScope(std::string address)
        : previous_(std::exchange(Slot(), std::move(address))) {}
    ~ClientAddressScope() { Slot() = std::move(previous_); }
    ClientAddressScope(const ClientAddressScope&) = delete;
    ClientAddressScope& operator=(const ClientAddressScope&) = delete;

    static const std::string& Current() { return Slot(); }

private:
    static std::string& Slot() {
        thread_local std::string address;
        return address;
    }
    std::string previous_;
};

} // namespace zsrv
