// Sessions kept in the database, as two server processes see them: two registries on one
// database stand for the two processes.
#include "appserver/cli/dbsessions.h"
#include "appserver/tests/storeparam.h"
#include "appserver/users.h"

using namespace zsrvtest;
using namespace std::chrono_literals;

namespace {

class DbSessions : public EachStore {
protected:
    void SetUp() override {
        EachStore::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // here before a server is built.
        if (IsSkipped())
            return;
        demo_ = std::make_unique<DemoServer>(Kind(), 2, 2);
        server_ = dynamic_cast<ZNmGotraDmr*>(demo_->Server.get());
        ASSERT_NE(server_, nullptr);
    }

    // Both registries read one clock, moved on by Advance: two processes on one machine.
    std::unique_ptr<zsrv::DbSessionRegistry> Registry(std::chrono::milliseconds idle,
                                                      std::chrono::milliseconds recheck) {
        zsrv::DbSessionOptions o;
        o.IdleTimeout = idle;
        o.Recheck = recheck;
        // Both clocks capture the fixture and add the same elapsed_, so a registry must not
        // outlive the test. Time stands still between calls to Advance, which makes the limits
        // below exact.
        o.Steady = [this] { return steadyStart_ + elapsed_; };
        o.Wall = [this] {
            // TDateTime counts days, and a day has 86400000 ms: Advance(1s) moves this clock by
            // 1/86400.
            return TDateTime(wallStart_.Val + static_cast<double>(elapsed_.count()) / 86400000.0);
        };
        return std::make_unique<zsrv::DbSessionRegistry>(
            demo_->Store,
            [this](const SessionInfo& info) {
                // Each restore leaves a trace here, so a test can tell a session rebuilt from the
                // database from one the registry already held.
                restored_.push_back(info.UserCode);
                return server_->Resume(info);
            },
            o);
    }

    // Logs in at the server and registers the session with `r` alone; another registry can learn
    // of the token only through the shared database.
    std::string LogIn(zsrv::DbSessionRegistry& r, const UnicodeString& user,
                      const UnicodeString& password) {
        auto s = demo_->Server->Login(user, password);
        std::string token = zrpc::NewSessionToken();
        r.Create(token, s, s->Session());
        return token;
    }

    void Advance(std::chrono::milliseconds by) { elapsed_ += by; }

    std::unique_ptr<DemoServer> demo_;
    // Points into demo_->Server and is valid only as long as demo_ is.
    ZNmGotraDmr* server_ = nullptr;
    const std::chrono::steady_clock::time_point steadyStart_ = std::chrono::steady_clock::now();
    const TDateTime wallStart_ = dt::EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    std::chrono::milliseconds elapsed_{0};
    std::vector<UnicodeString> restored_;
};

TEST_P(DbSessions, OneProcessesSessionIsServedByAnotherUntilALogoutInEither) {
    auto first = Registry(30min, 0ms), second = Registry(30min, 0ms);
    const std::string token = LogIn(*first, u"luis", demo_->LuisPassword);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_SESIO"), 1);

    auto found = second->Find(token);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(restored_, std::vector<UnicodeString>{u"LUIS"});
    EXPECT_EQ(found->Info.UserCode, u"LUIS");
    EXPECT_EQ(found->Server->Session().Companies, std::vector<std::int16_t>{1});
    EXPECT_EQ(Detail(*found->Server, 1).Rows.size(), 2u);
    EXPECT_EQ(second->Find(token), found); // kept, not restored again
    EXPECT_EQ(restored_.size(), 1u);

    std::string other = token;
    // Changes one character and keeps the length, so the token still looks like a real one but
    // names no session.
    other[5] = other[5] == '0' ? '1' : '0';
    EXPECT_EQ(second->Find(other), nullptr);
    EXPECT_EQ(second->Find("no es un token"), nullptr);

    second->Drop(token);
    // With a recheck time of 0, `first` asks the database again on this call, finds the row gone
    // and forgets its own copy as well.
    EXPECT_EQ(first->Find(token), nullptr);
    EXPECT_EQ(first->LocalCount(), 0u);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_SESIO"), 0);
}

TEST_P(DbSessions, SessionKnownHereIsLookedUpAgainOnlyAfterTheRecheckTime) {
    auto first = Registry(30min, 0ms), second = Registry(30min, 1000ms);
    const std::string token = LogIn(*first, u"ana", demo_->AnaPassword);
    ASSERT_NE(second->Find(token), nullptr);
    first->Drop(token);
    // At 999 ms the copy held by `second` is still within its 1000 ms and is served although the
    // row is gone; one more millisecond forces the lookup.
    Advance(999ms);
    EXPECT_NE(second->Find(token), nullptr); // still trusted here for a moment
    Advance(1ms);
    EXPECT_EQ(second->Find(token), nullptr);
}

TEST_P(DbSessions, IdleSessionsExpireForEveryProcessWhileSessionsInUseStay) {
    auto first = Registry(600ms, 20ms), second = Registry(600ms, 20ms);
    const std::string idle = LogIn(*first, u"ana", demo_->AnaPassword);
    const std::string busy = LogIn(*first, u"luis", demo_->LuisPassword);
    // Used through the other process only.
    for (int i = 0; i < 10; ++i) {
        // Ten uses 100 ms apart add up to 1000 ms, past the 600 ms limit, while no single gap
        // reaches it.
        ASSERT_NE(second->Use(busy), nullptr);
        Advance(100ms);
    }
    // `first` never saw the uses of `busy`, so it can spare that session only by what `second`
    // recorded in the database. `idle` is the one that ends.
    EXPECT_EQ(first->Expire(), 1u);
    EXPECT_EQ(second->Find(idle), nullptr);
    EXPECT_NE(first->Find(busy), nullptr);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_SESIO"), 1);
}

// A process told a short idle limit ends its own sessions by it, never another process's.
TEST_P(DbSessions, EachSessionKeepsTheIdleLimitItWasOpenedWith) {
    auto patient = Registry(30min, 1s);
    auto hasty = Registry(2s, 1s);
    const std::string kept = LogIn(*patient, u"ana", demo_->AnaPassword);
    const std::string brief = LogIn(*hasty, u"luis", demo_->LuisPassword);
    Advance(5s);
    // After 5 s `brief` is past its 2 s limit, while `kept` was opened with 30 min.
    EXPECT_EQ(hasty->Expire(), 1u);
    EXPECT_NE(hasty->Use(kept), nullptr); // served by the hasty one too, on its own limit
    EXPECT_EQ(patient->Use(brief), nullptr);
    Advance(29min);
    // The use through `hasty` counts for `patient` too, as both share the record of the last use.
    EXPECT_EQ(patient->Expire(), 0u); // used 29 minutes ago
    EXPECT_NE(patient->Use(kept), nullptr);
    Advance(31min);
    // 31 minutes without use is past the 30 that `kept` was opened with, so here `hasty` does end
    // a session that another registry opened.
    EXPECT_EQ(hasty->Expire(), 1u);
    EXPECT_EQ(patient->Use(kept), nullptr);
}

TEST_P(DbSessions, DisabledUsersSessionsEndForEveryProcessAtTheirNextCall) {
    auto first = Registry(30min, 0ms), second = Registry(30min, 0ms);
    const std::string luis = LogIn(*first, u"luis", demo_->LuisPassword);
    const std::string ana = LogIn(*first, u"ana", demo_->AnaPassword);
    // Makes `second` hold a copy of its own, so that the check below covers a session already
    // restored there and not just a fresh lookup.
    ASSERT_NE(second->Use(luis), nullptr);
    // The change goes straight to the database and neither registry is told. They notice because a
    // recheck time of 0 makes each call look again.
    zsrv::SetUserEnabled(*demo_->Connect(), u"luis", false);
    EXPECT_EQ(first->Use(luis), nullptr);
    EXPECT_EQ(second->Use(luis), nullptr);
    EXPECT_NE(second->Use(ana), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stores, DbSessions, Stores(), StoreOnlyName);

} // namespace
