#pragma once
// Sessions of the network endpoint. A login yields a random token; every later call names its
// session by that token. Registries never keep the token itself: in memory they find sessions by
// its keyed hash (TokenKey), and a registry that stores sessions (in a database shared by several
// server processes) stores only its digest, which would not let a reader take a session over.
#include "platform/data/packet.h"
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zrpc {

// One logged-in session as the server holds it. Calls of one session run one at a time under
// CallMutex: the server object's session is never entered by two requests at once.
struct RpcSession {
    std::shared_ptr<IAppServer> Server;
    SessionInfo Info;
    std::mutex CallMutex;
};

// Rebuilds the server object of a session from what a stored session keeps (its SessionInfo).
// A registry whose sessions outlive the process that logged them in takes one of these, so that
// any server process can serve any session; the in-memory registry needs none.
using SessionRestorer = std::function<std::shared_ptr<IAppServer>(const SessionInfo&)>;

// Implementations are called from several server threads at once.
class ISessionRegistry {
public:
    virtual ~ISessionRegistry() = default;
    // Keeps `server` (logged in as `info`) under `token`.
    virtual void Create(const std::string& token, std::shared_ptr<IAppServer> server,
                        const SessionInfo& info) = 0;
    // The session named by `token`, or null when unknown, dropped or idle past the limit.
    virtual std::shared_ptr<RpcSession> Find(const std::string& token) = 0;
    // The session was used now: its idle time starts again.
    virtual void Touch(const std::string& token) = 0;
    // Find, then Touch when found: what every call does. Registries may do both at once.
    virtual std::shared_ptr<RpcSession> Use(const std::string& token) {
        auto s = Find(token);
        if (s)
            Touch(token);
        return s;
    }
    virtual void Drop(const std::string& token) = 0;
    // Drops every session idle past the limit and returns how many went.
    virtual std::size_t Expire() = 0;
};

// A new session token: 32 bytes from the operating system's CSPRNG as 64 hexadecimal digits.
// Raises EServerError if the generator fails (never falls back to a weaker source).
std::string NewSessionToken();
// What a registry finds a session by in memory: a keyed hash of the token (SipHash, 128 bits, with
// a key drawn for this process), so that the token itself is not kept and a lookup's timing says
// nothing about the tokens that are. Quick enough for every request.
std::string TokenKey(std::string_view token);

class InMemorySessionRegistry : public ISessionRegistry {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Sessions idle for longer than idleTimeout are gone. `now` stands in for the steady clock.
    explicit InMemorySessionRegistry(std::chrono::milliseconds idleTimeout, Clock now = {});

    void Create(const std::string& token, std::shared_ptr<IAppServer> server,
                const SessionInfo& info) override;
    std::shared_ptr<RpcSession> Find(const std::string& token) override;
    void Touch(const std::string& token) override;
    std::shared_ptr<RpcSession> Use(const std::string& token) override;
    void Drop(const std::string& token) override;
    std::size_t Expire() override;
    std::size_t Count() const;

private:
    struct Entry {
        std::shared_ptr<RpcSession> Session;
        std::chrono::steady_clock::time_point LastUsed;
    };
    bool Idle(const Entry& e, std::chrono::steady_clock::time_point now) const;
    std::shared_ptr<RpcSession> FindKey(const std::string& key, bool touch);

    std::chrono::milliseconds idle_;
    Clock now_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> sessions_; // by TokenKey
};

} // namespace zrpc
