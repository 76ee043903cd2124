#pragma once
// The database connections of one server process, shared by all its sessions: a session holds
// none between calls and leases one for each (Connect), so a thousand sessions cost a few hundred
// bytes each and the process never opens more than Size connections. A lease that finds all of
// them in use waits up to Wait for one to come back, then raises EServerError("Servidor ocupado,
// intente de nuevo."). A connection comes back rolled back if its lease left a transaction open,
// with its prepared statements (which are freed with it).
#include "appserver/store/store.h"
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace zsrv {

struct ConnectionPoolOptions {
    int Size = 8;
    std::chrono::milliseconds Wait{2000};
};

// "A few per core": twice the cores, from 8 to 32.
int DefaultPoolSize();

class ConnectionPool final : public IStore, public std::enable_shared_from_this<ConnectionPool> {
public:
    ConnectionPool(std::shared_ptr<IStore> store, ConnectionPoolOptions options);
    ~ConnectionPool() override;

    // A lease of a connection; raises EStoreError when a new one cannot be opened.
    std::unique_ptr<IStoreConnection> Connect() override;
    const UnicodeString& Uri() const override { return store_->Uri(); }
    // Connections open now (leased or idle).
    int OpenCount() const;

private:
    class Lease;
    void GiveBack(std::unique_ptr<IStoreConnection> c);

    std::shared_ptr<IStore> store_;
    ConnectionPoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<IStoreConnection>> idle_;
    int open_ = 0; // idle, leased, or being opened
};

// `store` itself when it is a pool already, else a pool of DefaultPoolSize() over it.
std::shared_ptr<IStore> Pooled(std::shared_ptr<IStore> store);

} // namespace zsrv
