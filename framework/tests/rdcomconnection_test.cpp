// The connection to the application server from the login values: in process on a demo database,
// over HTTP on loopback, and the refusals.
#include "appserver/rpc/tests/loopbackserver.h"
#include "appserver/tests/testdb.h"
#include "framework/loginglobals.h"
#include "framework/rclientdataset.h"
#include "framework/rdcomconnection.h"
#include "framework/serveridentity.h"
#include "platform/core/dispatch.h"
#include <gtest/gtest.h>

using namespace zsrvtest;

namespace {

// Logs in through a connection object, in process or over HTTP on loopback, and checks both what a
// successful login gives and how refusals are reported. Login values go to Connect, and datasets
// and method calls then reach the server through the session it holds. The demo server is static
// and shared by the tests of a suite, while each test makes its own connections, so no session
// carries over. The parameterized suite derives from this fixture and gets its own demo server
// through the same set-up and tear-down.
class Connection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { demo_ = new DemoServer(3, 2); }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }
    // The user is given in lower case, yet the session reports ANA, so the tests compare against
    // the upper-case code.
    static RConnectionValues Local(const UnicodeString& password) {
        return {u"local", demo_->Uri, u"", u"ana", password};
    }
    static DemoServer* demo_;
};
DemoServer* Connection::demo_ = nullptr;

// A dataset that reaches the server only through the connection, as the data module's do.
std::size_t MasterRowsThrough(RDCOMConnection& c) {
    // The dataset lives only for this call. Without a connection, Open throws EServerError to the
    // caller, which the disconnect test relies on.
    RClientDataSet ds;
    ds.SetProviderName(u"DtsPNmGotra");
    ds.SetSQL(TStringList{u"SELECT *", u"  FROM NM_GOTRA"});
    ds.SetRemoteServerGetter(c.AppServerGetter());
    ds.Open();
    return static_cast<std::size_t>(ds.RecordCount());
}

TEST_F(Connection, LocalLoginHoldsTheSessionWhichIsTheDispatchObjectToo) {
    RDCOMConnection c;
    c.SetServerName(serveridentity::kServerName);
    c.SetServerGUID(serveridentity::kServerGUID);
    EXPECT_FALSE(c.Connected());
    c.Connect(Local(demo_->AnaPassword));
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.AppServer()->Session().UserCode, u"ANA");
    EXPECT_EQ(MasterRowsThrough(c), 3u);

    // Arguments go by position and the call writes its answers into the same vector: the user code
    // into the fourth, an array with the program path into the fifth, which starts out empty.
    std::vector<Variant> args(5);
    args[0] = Variant(UnicodeString(u"ZNmGotra"));
    args[1] = Variant(UnicodeString(u"texto"));
    args[2] = Variant(UnicodeString(u""));
    args[3] = Variant(UnicodeString(u""));
    DispatchCall(*c.AppServer(), u"BuscarPathProgramaArreglo", args);
    EXPECT_EQ(args[3].AsString(), u"ANA");
    ASSERT_TRUE(args[4].IsArray());
    EXPECT_EQ(args[4][0].AsString(), u"Nomina/Parametros/ZNmGotra");

    c.Disconnect();
    EXPECT_FALSE(c.Connected());
    EXPECT_THROW(MasterRowsThrough(c), EServerError);
}

TEST_F(Connection, AWrongPasswordLeavesItDisconnectedAndNeverShowsThePassword) {
    RDCOMConnection c;
    // A good login comes first, so the checks below show that a refused Connect also drops the
    // session already held.
    c.Connect(Local(demo_->AnaPassword));
    const UnicodeString wrong = demo_->AnaPassword + u"x";
    try {
        c.Connect(Local(wrong));
        FAIL() << "the login went through";
    } catch (const ELoginRefused& e) {
        EXPECT_EQ(e.Message(), u"Usuario o contraseña incorrectos.");
        EXPECT_EQ(e.Message().find(wrong), UnicodeString::npos);
    }
    EXPECT_FALSE(c.Connected());
    try {
        c.AppServer();
        FAIL();
    } catch (const EServerError& e) {
        EXPECT_EQ(e.Message(), u"No hay conexión con el servidor de aplicaciones.");
    }
}

struct RefusalCase {
    const char* name;
    RConnectionValues values; // the password is filled in by the test
    const char16_t* serverName;
    // Only a part of the message is compared, so the text around it may vary.
    const char16_t* messagePart;
};

// GoogleTest finds this overload by argument lookup and prints the case's name when a test fails.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionRefusals : public Connection, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ConnectionRefusals, EachIsRefusedWithAClearMessage) {
    const RefusalCase& c = GetParam();
    RConnectionValues v = c.values;
    // The case table is built before the suite creates its demo server, so DEMO stands in for an
    // address known only now. Other aliases, such as the single blank or oracle:x, pass through
    // unchanged.
    if (v.Alias == u"DEMO")
        v.Alias = demo_->Uri;
    // With the right password, the refusal has to come from the value under test and not from the
    // credentials.
    v.Password = demo_->AnaPassword;
    RDCOMConnection conn;
    conn.SetServerName(c.serverName);
    try {
        conn.Connect(v);
        FAIL() << "connected";
    } catch (const EServerError& e) {
        EXPECT_NE(e.Message().find(c.messagePart), UnicodeString::npos)
            << ustr::ToUtf8(e.Message());
        EXPECT_EQ(e.Message().find(demo_->AnaPassword), UnicodeString::npos);
    }
    EXPECT_FALSE(conn.Connected());
}

// Each case spoils one thing. LocalWithoutDatabase passes a blank alias, which must count as
// missing, and AddressOfOtherScheme pairs https with an http address.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionRefusals,
    ::testing::Values(
        RefusalCase{"UnknownProtocol",
                    {u"dcom", u"DEMO", u"", u"ana", u""},
                    u"",
                    u"El protocolo de conexión «dcom» no se conoce; use local, http o https."},
        RefusalCase{
            "NoProtocol", {u"", u"DEMO", u"", u"ana", u""}, u"", u"Falta el protocolo de conexión"},
        RefusalCase{"LocalWithoutDatabase",
                    {u"local", u" ", u"", u"ana", u""},
                    u"",
                    u"Falta el alias de la conexión"},
        RefusalCase{"LocalUnknownScheme",
                    {u"local", u"oracle:x", u"", u"ana", u""},
                    u"",
                    u"no es válida: se espera \"sqlite:RUTA\""},
        RefusalCase{"LocalOtherServer",
                    {u"local", u"DEMO", u"", u"ana", u""},
                    u"ZNmOtro.ZNmOtroDmr",
                    u"«ZNmOtro.ZNmOtroDmr» no se puede abrir"},
        RefusalCase{"HttpWithoutAddress",
                    {u"http", u"", u"", u"ana", u""},
                    u"",
                    u"Falta la dirección del servidor de aplicaciones"},
        RefusalCase{"AddressOfOtherScheme",
                    {u"https", u"", u"http://127.0.0.1:1", u"ana", u""},
                    u"",
                    u"no es de protocolo «https»"},
        RefusalCase{"NobodyListening",
                    {u"http", u"", u"127.0.0.1:1", u"ana", u""},
                    u"",
                    u"No se pudo conectar con el servidor de aplicaciones"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connection, HttpReachesTheServerAtTheLoginsAddress) {
    zrpc::RpcServerOptions o;
    o.Threads = 1;
    // Declared before the connections, so it is destroyed after them and is still serving while
    // they close.
    zrpc::test::LoopbackServer endpoint(*demo_->Server, o);
    const UnicodeString address = ustr::FromUtf8(endpoint.Address());

    // A bare host and port and a full URL with its path must both work. The protocol is written in
    // capitals to show that its case does not matter.
    for (const UnicodeString& server : {address, u"http://" + address + u"/rpc"}) {
        RDCOMConnection c;
        c.Connect({u"HTTP", u"", server, u"ana", demo_->AnaPassword});
        ASSERT_TRUE(c.Connected());
        EXPECT_EQ(c.AppServer()->Session().UserCode, u"ANA");
        EXPECT_EQ(MasterRowsThrough(c), 3u);
    }
    RDCOMConnection c;
    // The refusal keeps its kind across the network.
    EXPECT_THROW(c.Connect({u"http", u"", address, u"ana", u"otra"}), ELoginRefused);
    EXPECT_FALSE(c.Connected());
}

TEST_F(Connection, LoginValuesComeFromTheLoginGlobals) {
    gStProtocolo = u"local";
    gStAliasCnx = demo_->Uri;
    gStParSrv = u"srv";
    gStParUsu = u"ana";
    gStParPas = demo_->AnaPassword;
    RConnectionValues v = RConnectionValues::FromLoginGlobals();
    EXPECT_EQ(v.Protocol, u"local");
    EXPECT_EQ(v.Alias, demo_->Uri);
    EXPECT_EQ(v.Server, u"srv");
    EXPECT_EQ(v.User, u"ana");
    RDCOMConnection c;
    c.Connect(v);
    EXPECT_TRUE(c.Connected());
    // The globals outlive the test, so they are cleared for whichever test runs next.
    ResetLoginGlobals();
}

TEST_F(Connection, AGetterOutlivingItsConnectionSaysThereIsNoConnection) {
    TAppServerGetter getter;
    {
        RDCOMConnection c;
        c.Connect(Local(demo_->AnaPassword));
        // The getter is copied out of the block and called after the connection is destroyed. It
        // must then throw EServerError instead of reaching into the dead object.
        getter = c.AppServerGetter();
        EXPECT_NE(getter(), nullptr);
    }
    EXPECT_THROW(getter(), EServerError);
}

} // namespace
