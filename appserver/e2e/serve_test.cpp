// The serve command itself: what it refuses to start with, and HTTPS when given a certificate.
#include "appserver/e2e/e2esupport.h"
#include "appserver/rpc/tests/netsupport.h"
#include "appserver/tests/storeparam.h"
#include "client/remoteserver.h"
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zsrvtest;
using namespace zve2e;

namespace {

struct BadStart {
    const char* Label;
    std::string Args;
    int Exit;
    const char* Says;
};

class ServeRefuses : public ::testing::TestWithParam<BadStart> {};

TEST_P(ServeRefuses, ToStartWithAClearMessage) {
    const BadStart& c = GetParam();
    const std::string command = BinDir() + "/zorvan-appserver serve " + c.Args + " 2>&1";
    const auto [code, out] = RunToEnd(command);
    ASSERT_NE(code, -1) << out;
    EXPECT_EQ(code, c.Exit) << out;
    EXPECT_NE(out.find(c.Says), std::string::npos) << out;
    EXPECT_EQ(out.find("secreto"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Command, ServeRefuses,
    ::testing::Values(
        BadStart{"no_database", "--listen 127.0.0.1:0", 2, "Uso:"},
        BadStart{"missing_value", "--database", 2, "Uso:"},
        BadStart{"unknown_option", "--database sqlite:x.db --puerto 80", 2, "Uso:"},
        BadStart{"bad_listen", "--database sqlite:x.db --listen 127.0.0.1", 2, "--listen espera"},
        BadStart{"cert_without_key", "--database sqlite:x.db --cert c.pem", 2,
                 "--cert y --key van juntos"},
        BadStart{"idle_zero", "--database sqlite:x.db --session-idle 0", 2, "--session-idle"},
        BadStart{"threads_text", "--database sqlite:x.db --threads muchos", 2, "--threads"},
        BadStart{"unknown_scheme", "--database oracle://usuario:secreto@db/x", 1, "no es válida"},
        BadStart{"missing_file", "--database sqlite:/nonexistent/zv.db", 1, "No existe"},
        BadStart{"bad_database_port", "--database postgresql://127.0.0.1:99999/x", 1,
                 "no es válida"},
        BadStart{"unreachable_database", "--database 'postgresql://usuario:secreto@127.0.0.1:1/x'",
                 1, "No se pudo conectar con la base de datos"}),
    [](const auto& info) { return std::string(info.param.Label); });

using ServeStart = EachStore;

// The server learns at start, not at the first login, that it cannot write its database.
TEST_P(ServeStart, RefusesADatabaseItCanReadButNotWrite) {
    DemoServer demo(Kind(), 1, 1);
    std::string uri = ustr::ToUtf8(demo.Uri);
    if (Kind() == StoreKind::Sqlite) {
        if (::geteuid() == 0)
            GTEST_SKIP() << "file permissions do not bind the superuser";
        ::chmod(uri.substr(7).c_str(), 0400);
    } else {
        const std::string at = "options=-c";
        uri.replace(uri.find(at), at.size(), "options=-cdefault_transaction_read_only%3Don%20-c");
    }
    const std::string command =
        BinDir() + "/zorvan-appserver serve --listen 127.0.0.1:0 --database '" + uri + "' 2>&1";
    const auto [code, out] = RunToEnd(command);
    ASSERT_NE(code, -1) << out;
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("No se puede escribir en la base de datos"), std::string::npos) << out;
    EXPECT_EQ(out.find("atiende en"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Stores, ServeStart, Stores(), StoreOnlyName);

TEST(Serve, WithACertificateServesHttpsOnly) {
    DemoServer demo(2, 2);
    zrpc::test::TempDir dir;
    const std::string cert = dir.Path + "/servidor.pem", key = dir.Path + "/servidor.key";
    zrpc::test::WriteSelfSignedCertificate(cert, key);
    ServerProcess server(demo.Uri, {"--cert", cert, "--key", key});
    ASSERT_EQ(server.Url().rfind("https://", 0), 0u) << server.Url();
    zclient::RemoteOptions o;
    o.CaFile = cert;
    zclient::RemoteServerObject remote(server.Url(), o);
    auto session = remote.Login(u"ana", demo.AnaPassword);
    EXPECT_EQ(Detail(*session, 2).Rows.size(), 2u);
    zclient::RemoteServerObject plain("http://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_THROW(plain.Login(u"ana", demo.AnaPassword), EServerError);
}

// Started under a low soft limit of descriptors, it raises it to the hard limit.
TEST(Serve, RaisesItsDescriptorLimitToTheHardOne) {
    DemoServer demo(1, 1);
    rlimit mine{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &mine), 0);
    if (mine.rlim_max <= 256)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit low = mine;
    low.rlim_cur = 256; // inherited by the server
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::unique_ptr<ServerProcess> server;
    try {
        server = std::make_unique<ServerProcess>(demo.Uri);
    } catch (...) {
        ::setrlimit(RLIMIT_NOFILE, &mine);
        throw;
    }
    ::setrlimit(RLIMIT_NOFILE, &mine);
    std::ifstream limits("/proc/" + std::to_string(server->Pid()) + "/limits");
    std::string line, soft, hard;
    while (std::getline(limits, line))
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream(line.substr(14)) >> soft >> hard;
            break;
        }
    ASSERT_FALSE(hard.empty());
    EXPECT_EQ(soft, hard);
    EXPECT_EQ(hard, mine.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(mine.rlim_max));
}

} // namespace
