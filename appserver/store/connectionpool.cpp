/*
 * Lends a store's connections to callers and takes them back for reuse, up to a set number.
 * Connect hands out an idle connection or opens a new one, wrapped in a Lease; destroying the
 * Lease rolls back an open transaction and calls GiveBack, which wakes one waiter. mutex_ guards
 * idle_ and open_. The pool must be owned by a shared_ptr, because each lease holds one to keep it
 * alive.
 */
#include "appserver/store/connectionpool.h"
#include <algorithm>
#include <thread>

namespace zsrv {

// hardware_concurrency may return 0 when it cannot tell, which the clamp turns into 8; 12 threads
// give 24.
int DefaultPoolSize() {
    return std::clamp(2 * static_cast<int>(std::thread::hardware_concurrency()), 8, 32);
}

// A leased connection: every call goes to the pool's connection, which goes back at the end.
class ConnectionPool::Lease final : public IStoreConnection {
public:
    Lease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<IStoreConnection> c)
        : pool_(std::move(pool)), c_(std::move(c)) {}
    ~Lease() override {
        // Must come before GiveBack, or the next borrower would find itself inside someone else's
        // transaction.
        if (c_->InTransaction())
            c_->Rollback();
        pool_->GiveBack(std::move(c_));
    }
    const SqlDialect& Dialect() const override { return c_->Dialect(); }
    StatementLease Prepare(const std::string& sql) override { return c_->Prepare(sql); }
    void Execute(const std::string& sql) override { c_->Execute(sql); }
    bool TableExists(const std::string& table) override { return c_->TableExists(table); }
    bool IsEmpty() override { return c_->IsEmpty(); }
    void BeginWrite() override { c_->BeginWrite(); }
    void BeginSnapshot() override { c_->BeginSnapshot(); }
    void Commit() override { c_->Commit(); }
    void Rollback() noexcept override { c_->Rollback(); }
    bool InTransaction() const override { return c_->InTransaction(); }
    void BeginRow() override { c_->BeginRow(); }
    void EndRow() override { c_->EndRow(); }
    void RollbackRow() override { c_->RollbackRow(); }
    CacheUse StatementCacheUse() const override { return c_->StatementCacheUse(); }

private:
    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<IStoreConnection> c_;
};

ConnectionPool::ConnectionPool(std::shared_ptr<IStore> store, ConnectionPoolOptions options)
    : store_(std::move(store)), options_(options) {
    // With a size below 1, every Connect would wait and then time out.
    options_.Size = std::max(1, options_.Size);
}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<IStoreConnection> ConnectionPool::Connect() {
    std::unique_ptr<IStoreConnection> c;
    {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, options_.Wait,
                          [this] { return !idle_.empty() || open_ < options_.Size; }))
            throw EServerError(u"Servidor ocupado, intente de nuevo.");
        if (!idle_.empty()) {
            c = std::move(idle_.back());
            idle_.pop_back();
        } else {
            ++open_; // taken now, opened outside the lock
        }
    }
    if (!c) {
        try {
            c = store_->Connect();
        } catch (...) {
            {
                // The place was counted before opening, so a failed open has to return it and wake
                // a waiter, or the pool would shrink for good.
                std::lock_guard lock(mutex_);
                --open_;
            }
            cv_.notify_one();
            throw;
        }
    }
    return std::make_unique<Lease>(shared_from_this(), std::move(c));
}

void ConnectionPool::GiveBack(std::unique_ptr<IStoreConnection> c) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(c));
    }
    cv_.notify_one();
}

int ConnectionPool::OpenCount() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::shared_ptr<IStore> Pooled(std::shared_ptr<IStore> store) {
    // A pool over a pool would add a second limit and a second wait.
    if (std::dynamic_pointer_cast<ConnectionPool>(store))
        return store;
    return std::make_shared<ConnectionPool>(
        std::move(store),
        ConnectionPoolOptions{DefaultPoolSize(), std::chrono::milliseconds(2000)});
}

} // namespace zsrv
