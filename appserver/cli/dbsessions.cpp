/*
 * Serves sessions from a map in memory backed by a database table, with Lookup as the path for
 * both Find and Use. A recently checked entry is answered from local_; otherwise the database
 * decides, and a session new to this process is rebuilt through restore_. mutex_ guards local_ and
 * is not held during database calls or restores, so a slow one does not block other threads.
 * Steady time ages the entries in memory, while wall time goes to the database, where other
 * processes compare it.
 */
#include "appserver/cli/dbsessions.h"
#include "appserver/auth.h"
#include "appserver/store/connectionpool.h"
#include "appserver/store/store.h"
#include "platform/core/usercode.h"

namespace zsrv {

using Clock = std::chrono::steady_clock;

// A connection leased for one lookup or write, back to the pool afterwards.
class DbSessionRegistry::Lease {
public:
    explicit Lease(DbSessionRegistry& r) : c_(r.store_->Connect()) {}
    IStoreConnection& operator*() const { return *c_; }

private:
    std::unique_ptr<IStoreConnection> c_;
};

DbSessionRegistry::DbSessionRegistry(std::shared_ptr<IStore> store, zrpc::SessionRestorer restore,
                                     DbSessionOptions options)
    : store_(Pooled(std::move(store))), restore_(std::move(restore)), options_(options) {}

DbSessionRegistry::~DbSessionRegistry() = default;

// Milliseconds to days, the unit of TDateTime: 30 minutes is 1800000 / 86400000, about 0.0208.
double DbSessionRegistry::IdleDays() const {
    return static_cast<double>(options_.IdleTimeout.count()) / 86400000.0;
}

Clock::time_point DbSessionRegistry::SteadyNow() const {
    return options_.Steady ? options_.Steady() : Clock::now();
}

TDateTime DbSessionRegistry::WallNow() const {
    return options_.Wall ? options_.Wall() : dt::Now();
}

void DbSessionRegistry::Create(const std::string& token, std::shared_ptr<IAppServer> server,
                               const SessionInfo& info) {
    {
        // The row is written first: if that throws, no entry is left in memory for a session the
        // database lacks.
        Lease c(*this);
        CreateSession(*c, token, info.UserCode, WallNow(), IdleDays());
    }
    auto s = std::make_shared<zrpc::RpcSession>();
    s->Server = std::move(server);
    s->Info = info;
    // The login name as stored, the same a restored session shows in every process's log.
    s->Info.User = UserNameKey(info.User);
    const auto now = SteadyNow();
    std::lock_guard lock(mutex_);
    local_[zrpc::TokenKey(token)] = Entry{std::move(s), now, now};
}

std::shared_ptr<zrpc::RpcSession> DbSessionRegistry::Find(const std::string& token) {
    return Lookup(token, false);
}

std::shared_ptr<zrpc::RpcSession> DbSessionRegistry::Use(const std::string& token) {
    return Lookup(token, true);
}

std::shared_ptr<zrpc::RpcSession> DbSessionRegistry::Lookup(const std::string& token, bool touch) {
    const std::string key = zrpc::TokenKey(token);
    const auto now = SteadyNow();
    std::shared_ptr<zrpc::RpcSession> known;
    {
        std::lock_guard lock(mutex_);
        auto it = local_.find(key);
        if (it != local_.end()) {
            // With a Recheck of 1 s, an entry checked at 10.0 is answered from memory at 10.6 and
            // looked up again at 11.0. Checked is not moved here, so constant use cannot put off
            // the next lookup.
            if (now - it->second.Checked < options_.Recheck) {
                if (touch)
                    it->second.Used = now;
                return it->second.Session;
            }
            known = it->second.Session;
        }
    }
    std::optional<UnicodeString> user;
    SessionInfo info;
    {
        Lease c(*this);
        user = FindSession(*c, token, WallNow());
        if (user && !known) {
            try {
                info = LoadSessionInfo(*c, *user);
            } catch (const EStoreError&) {
                // Handled before EServerError so that a database failure is not taken for a
                // missing user, which would delete a valid session.
                throw;
            } catch (const EServerError&) { // the user is gone: so is the session
                DropSession(*c, token);
                user.reset();
            }
        }
    }
    if (!user) {
        std::shared_ptr<zrpc::RpcSession> gone; // released outside the lock
        std::lock_guard lock(mutex_);
        if (auto it = local_.find(key); it != local_.end()) {
            gone = std::move(it->second.Session);
            local_.erase(it);
        }
        return nullptr;
    }
    if (!known) {
        auto s = std::make_shared<zrpc::RpcSession>();
        // Runs after the lease has ended, so this thread does not hold a pooled connection while
        // the session is rebuilt.
        s->Server = restore_(info);
        s->Info = std::move(info);
        known = std::move(s);
    }
    std::lock_guard lock(mutex_);
    Entry& e = local_[key];
    if (!e.Session) { // another thread may have restored it meanwhile: keep the first
        e.Session = std::move(known);
        // A new entry counts as used even for Find; with a default time, the next Expire could
        // remove it at once.
        e.Used = now;
    }
    // The time was taken before the query, so the wait for the database counts towards Recheck.
    e.Checked = now;
    if (touch)
        e.Used = now;
    return e.Session;
}

// Changes memory only and ignores a token this process does not hold; the database learns of the
// use at the next due lookup.
void DbSessionRegistry::Touch(const std::string& token) {
    const std::string key = zrpc::TokenKey(token);
    std::lock_guard lock(mutex_);
    if (auto it = local_.find(key); it != local_.end())
        it->second.Used = SteadyNow();
}

void DbSessionRegistry::Drop(const std::string& token) {
    std::shared_ptr<zrpc::RpcSession> gone;
    {
        std::lock_guard lock(mutex_);
        if (auto it = local_.find(zrpc::TokenKey(token)); it != local_.end()) {
            gone = std::move(it->second.Session);
            local_.erase(it);
        }
    }
    Lease c(*this);
    DropSession(*c, token);
}

std::size_t DbSessionRegistry::Expire() {
    // Holds the removed sessions until the lock is released, so their destructors do not run under
    // it.
    std::vector<std::shared_ptr<zrpc::RpcSession>> gone;
    {
        const auto now = SteadyNow();
        std::lock_guard lock(mutex_);
        for (auto it = local_.begin(); it != local_.end();) {
            // Forgetting an entry here does not end the session: if its row is still valid, the
            // next Lookup restores it.
            if (now - it->second.Used > options_.IdleTimeout) {
                gone.push_back(std::move(it->second.Session));
                it = local_.erase(it);
            } else {
                ++it;
            }
        }
    }
    Lease c(*this);
    return static_cast<std::size_t>(DropIdleSessions(*c, WallNow()));
}

// Includes entries already past the idle limit that Expire or Lookup has not yet removed.
std::size_t DbSessionRegistry::LocalCount() const {
    std::lock_guard lock(mutex_);
    return local_.size();
}

} // namespace zsrv
