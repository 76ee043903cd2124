// Three serve processes on one PostgreSQL behind HAProxy on loopback, configured as the README's
// deployment: a guesser spreading her guesses over the three gets no more than from one, and
// the load's desktops go on through the others while one process is killed with -9, no change
// they were told saved lost.
#include "appserver/e2e/e2esupport.h"
#include "appserver/e2e/loadrun.h"
#include "appserver/rpc/tests/netsupport.h"
#include "appserver/tests/storeparam.h"
#include "client/remoteserver.h"
#include <algorithm>
#include <thread>

using namespace zsrvtest;
using namespace zve2e;
using namespace std::chrono_literals;

namespace {

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(BehindHaproxy, ThreeServersShareTheGuessCountsAndServeTheOfficeWhenOneIsKilled) {
    ZV_REQUIRE_STORE(StoreKind::Postgres);
    constexpr int kDesktops = 8;
    DemoServer demo(StoreKind::Postgres, kDesktops, 4);
    const std::vector<std::string> args = {"--trusted-proxy", "127.0.0.1", "--login-lock-after",
                                           "4"};
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < 3; ++i)
        servers.push_back(std::make_unique<ServerProcess>(demo.Uri, args));
    LoadBalancer proxy({servers[0]->Port(), servers[1]->Port(), servers[2]->Port()});

    LoadOptions o;
    o.Url = proxy.Url();
    o.User = u"ana";
    o.Password = demo.AnaPassword;
    o.Clients = kDesktops;
    o.Duration = std::chrono::seconds(6);
    LoadResult r;
    std::string failed;
    std::thread load([&] {
        try {
            r = RunLoad(o);
        } catch (const std::exception& e) {
            failed = e.what();
        }
    });
    // Killed once it has served its share of the load.
    EXPECT_TRUE(zrpc::test::WaitUntil([&] { return Lines(servers[0]->Log()) > 200; }, 60s));
    servers[0]->Kill();
    const std::size_t before[] = {Lines(servers[1]->Log()), Lines(servers[2]->Log())};
    load.join();
    ASSERT_EQ(failed, "");
    // At most the call each desktop had in flight when the process died fails.
    EXPECT_LE(r.Errors, kDesktops) << Describe(o, r);
    // The others went on serving the desktops.
    EXPECT_GT(Lines(servers[1]->Log()), before[0] + 100);
    EXPECT_GT(Lines(servers[2]->Log()), before[1] + 100);
    // What each desktop was told saved is in the database (its last save, unless a save after it
    // ended unknown).
    auto c = demo.Connect();
    for (const LoadDesktop& d : r.Desktops) {
        if (d.LastSaved < 0 || d.UnknownAfter)
            continue;
        auto st = c->Prepare(
            "SELECT DIA_PERI FROM NM_GODTR WHERE COD_EMPR = " + std::to_string(d.Company) +
            " AND FEC_CONV = " + c->Dialect().Placeholder(1));
        st->Bind(0, d.ConventionDate);
        ASSERT_TRUE(st->Step());
        EXPECT_EQ(st->Column(0, zsrv::ColKind::SmallInt).AsInteger(), d.LastSaved)
            << "company " << d.Company;
    }

    // Last (the load logs in from the same address): the fourth wrong password locks the name,
    // whichever process each one reached, and the right one is refused then.
    // Each on a connection of its own, so that HAProxy hands them out in turn.
    for (int i = 0; i < 3; ++i) {
        try {
            zclient::RemoteServerObject(proxy.Url()).Login(u"luis", u"adivina" + ustr::IntToStr(i));
            ADD_FAILURE() << "a wrong password logged in";
        } catch (const EServerError& e) {
            EXPECT_EQ(e.Message(), u"Usuario o contraseña incorrectos.");
        }
    }
    for (const UnicodeString& password : {UnicodeString(u"adivina3"), demo.LuisPassword})
        try {
            zclient::RemoteServerObject(proxy.Url()).Login(u"luis", password);
            ADD_FAILURE() << "a login got past the lock";
        } catch (const EServerError& e) {
            EXPECT_NE(e.Message().find(u"bloqueado"), UnicodeString::npos)
                << ustr::ToUtf8(e.Message());
        }
    for (int i : {1, 2}) // each process left had some of them
        EXPECT_NE(servers[i]->Log().find("method=login user=luis"), std::string::npos)
            << servers[i]->Log();
}

} // namespace
