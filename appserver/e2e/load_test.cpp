// Many desktops on one server for a short, bounded time: no request may fail. The speed of the
// same load is judged by bench/appserver_load_bench, not here.
#include "appserver/e2e/e2esupport.h"
#include "appserver/e2e/loadrun.h"
#include "appserver/tests/storeparam.h"

using namespace zsrvtest;
using namespace zve2e;

namespace {

TEST(Load, SixteenConnectionsFetchAndApplyWithoutErrors) {
    ZV_REQUIRE_STORE(StoreKind::Postgres);
    DemoServer demo(StoreKind::Postgres, 16, 20);
    ServerProcess server(demo.Uri);
    LoadOptions o;
    o.Url = server.Url();
    o.User = u"ana";
    o.Password = demo.AnaPassword;
    o.Clients = 16;
    o.Duration = std::chrono::milliseconds(2000);
    LoadResult r = RunLoad(o);
    RecordProperty("load", Describe(o, r));
    std::printf("%s\n", Describe(o, r).c_str());
    EXPECT_EQ(r.Errors, 0) << r.FirstError;
    EXPECT_GE(r.Applies, 16);
    // Every client's last apply is in the database: day counts only ever 10 or 11 there.
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM NM_GODTR WHERE DIA_PERI IN (10, 11)"), 16);
    // SIGTERM stops it cleanly.
    EXPECT_EQ(server.Terminate(), 0);
    EXPECT_NE(server.Log().find("rpc method=applyUpdates provider=DtsPNmGodtr user=ANA"),
              std::string::npos);
}

} // namespace
