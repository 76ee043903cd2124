#pragma once
// Network sessions kept in the database (table GN_SESIO, by the hash of the token), so that every
// server process on one database serves the sessions of every other: a token issued by one
// process is good on any of them, a logout in one ends the session for all.
//
// Each process keeps the sessions it serves in memory (the server object's session with its own
// connection) and looks a session up in the database again when it has not done so for
// DbSessionOptions::Recheck; that lookup also marks the session used in the database. So a
// logout or an expiry in another process reaches this one within Recheck, and a session in use
// never looks idle to another process by more than Recheck. Nothing else is kept here that
// another process needs.
#include "appserver/rpc/sessionregistry.h"
#include "platform/core/datetime.h"
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zsrv {

class IStore;
class IStoreConnection;

struct DbSessionOptions {
    // The idle limit of the sessions this process opens, kept with each of them: a process
    // judges a session by the limit it was opened with, whichever process opened it.
    std::chrono::milliseconds IdleTimeout{std::chrono::minutes(30)};
    std::chrono::milliseconds Recheck{std::chrono::seconds(1)};
    // Stand-ins for the clocks (empty: the real ones). Steady times when this process last
    // looked a session up; Wall the time written to and compared in the database.
    std::function<std::chrono::steady_clock::time_point()> Steady;
    std::function<TDateTime()> Wall;
};

class DbSessionRegistry final : public zrpc::ISessionRegistry {
public:
    // Connections are leased from `store` when it is a ConnectionPool (share the server object's),
    // else from a pool of the registry's own over it. `restore` rebuilds the server object's
    // session of a session this process has not served yet (see ZNmGotraDmr::Resume). Database
    // errors reach the caller as EStoreError, never as a missing session: a client is not told to
    // log in again because the database is away.
    DbSessionRegistry(std::shared_ptr<IStore> store, zrpc::SessionRestorer restore,
                      DbSessionOptions options = {});
    ~DbSessionRegistry() override;

    void Create(const std::string& token, std::shared_ptr<IAppServer> server,
                const SessionInfo& info) override;
    std::shared_ptr<zrpc::RpcSession> Find(const std::string& token) override;
    void Touch(const std::string& token) override;
    std::shared_ptr<zrpc::RpcSession> Use(const std::string& token) override;
    void Drop(const std::string& token) override;
    // Drops the sessions idle past the limit from the database (whoever served them) and from
    // this process; returns how many left the database.
    std::size_t Expire() override;
    // Sessions this process holds in memory now.
    std::size_t LocalCount() const;

private:
    struct Entry {
        std::shared_ptr<zrpc::RpcSession> Session;
        std::chrono::steady_clock::time_point Checked, Used;
    };
    class Lease;

    double IdleDays() const;
    std::chrono::steady_clock::time_point SteadyNow() const;
    TDateTime WallNow() const;
    std::shared_ptr<zrpc::RpcSession> Lookup(const std::string& token, bool touch);

    std::shared_ptr<IStore> store_;
    zrpc::SessionRestorer restore_;
    DbSessionOptions options_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> local_; // by TokenKey
};

} // namespace zsrv
