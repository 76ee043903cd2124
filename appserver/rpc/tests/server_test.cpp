/*
 * Exercises the RPC endpoint and its client together over real loopback sockets. ServerTest starts
 * a LoopbackServer over a FakeServerObject and logs in through a RemoteServerObject; its tests
 * compare what comes back with the in-process object, or go around the client and send raw HTTP.
 * Where the client's own handling of faults is tested, a scripted server thread takes the
 * endpoint's place and drops, delays, reorders or enlarges answers. Many expectations hold the
 * exact Spanish error texts, so a change of wording in the client or the server has to be made
 * here too.
 */
#include "appserver/rpc/rpcserver.h"
#include "appserver/rpc/tests/fakeserver.h"
#include "appserver/rpc/tests/loopbackserver.h"
#include "appserver/rpc/tests/netsupport.h"
#include "appserver/rpc/tests/testvalues.h"
#include "client/remoteserver.h"
#include <boost/json.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace json = boost::json;
using namespace zrpc;
using namespace zclient;
using namespace zrpc::test;
using namespace std::chrono_literals;

namespace {

// Base of the tests against the real endpoint. StartServer has to run before Url, ClientOptions or
// RemoteLogin, because all three go through the `server` pointer.
class ServerTest : public testing::Test {
protected:
    // On a free port unless `port` is given; over TLS with this test's certificate when one was
    // written (CertFile), else with the server's own.
    void StartServer(bool tls, RpcServerOptions o = {}, std::uint16_t port = 0) {
        // Two threads whatever the options say, so that a test with eight clients has more clients
        // than threads.
        o.Threads = 2;
        // The file's presence is the switch: a test that wants its own key writes the pair to
        // these paths before it calls StartServer.
        if (tls && std::filesystem::exists(CertFile())) {
            o.CertificateFile = CertFile();
            o.KeyFile = KeyFile();
        }
        server = std::make_unique<LoopbackServer>(backend, std::move(o), tls, port);
    }

    std::string CertFile() const { return dir.Path + "/servidor.pem"; }
    std::string KeyFile() const { return dir.Path + "/servidor.key"; }
    std::string Url() const { return server->Url(); }
    RemoteOptions ClientOptions() const {
        RemoteOptions o;
        // Empty without TLS; with TLS it names the server's own certificate, which the client then
        // takes as its CA.
        o.CaFile = server->CertificateFile();
        return o;
    }
    std::shared_ptr<IAppServer> RemoteLogin() {
        // Each call replaces `remote`. A session does not need the object it came from:
        // TermSignalLetsTheRequestInFlightFinish goes on using one whose RemoteServerObject was a
        // temporary.
        remote = std::make_unique<RemoteServerObject>(Url(), ClientOptions());
        return remote->Login(kUser, kPassword);
    }

    // Members are destroyed from the last to the first: the client, then the server, then the
    // backend that the server refers to, then the folder with the certificate. Keep this order
    // when adding one.
    TempDir dir;
    FakeServerObject backend;
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<RemoteServerObject> remote;
};

// Turns the outcome of a call into text, so one comparison covers both a wrong error and a missing
// one.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return DumpCurrentError();
    }
    return "no error";
}

// The same calls on any server object, written down with their exact results and errors.
std::vector<std::string> Scenario(IAppServer& s) {
    std::vector<std::string> out;
    // Adds exactly one string whether the call returns or throws, so step numbers stay aligned
    // between two runs and ParityTest can compare them one by one.
    auto record = [&out](const std::function<std::string()>& f) {
        try {
            out.push_back(f());
        } catch (...) {
            out.push_back(DumpCurrentError());
        }
    };
    const ParamValue company1{u"EMPRESA", TFieldType::ftSmallint, TParamType::ptInput,
                              Variant(std::int16_t{1})};
    // ParityTest picks some results by position. These four fetches are steps 0 to 3, the first
    // apply is 4, Duplicar is 9 and Fallar is 17; a step added before any of them shifts the
    // indexes used there.
    record([&] { return Dump(s.AS_GetRecords(kProvider, u"", {})); });
    record([&] { return Dump(s.AS_GetRecords(kProvider, u"", {company1})); });
    record([&] { return Dump(s.AS_GetRecords(u"DtsPOtro", u"", {})); });
    record([&] { return Dump(s.AS_GetRecords(kProvider, u"SELECT 1", {})); });

    // Fetched outside `record`: it adds no step, and a failure here leaves Scenario at once, since
    // every change below is built from these rows.
    DataPacket p = s.AS_GetRecords(kProvider, u"", {});
    Delta d;
    d.Fields = p.Fields;
    // One flag for each of the eight columns; the two set are 2 and 3, the ones edited below.
    std::vector<bool> nameAndAmount{false, false, true, true, false, false, false, false};
    PacketRow edited = p.Rows[0];
    edited[2] = Variant(u"Editado «ñ»");
    // The double that 0.1 + 0.2 gives. It needs all 17 digits to be written exactly, so a
    // conversion that rounds turns it into 0.3 and the step differs.
    edited[3] = Variant(0.30000000000000004);
    d.Rows.push_back({1, TUpdateKind::ukModify, p.Rows[0], edited, nameAndAmount});
    // Gives as its original an amount the store does not hold, so it is refused as changed by
    // another user. ParityTest looks for this refusal as "#2 ... code 3", with the row as the
    // server has it.
    PacketRow stale = p.Rows[1];
    stale[3] = Variant(99.5); // read before someone else's change
    d.Rows.push_back({2, TUpdateKind::ukModify, stale, stale, nameAndAmount});
    // Inserts a copy of a row that is already there. With the stale row 2 and row 40, which
    // ParityTest puts in RefuseIds, this accounts for the three errors expected of step 4.
    d.Rows.push_back({3, TUpdateKind::ukInsert, {}, p.Rows[0], std::vector<bool>(8, true)});
    d.Rows.push_back(
        {40, TUpdateKind::ukInsert, {}, FakeRow(1, 30, u"regla", 1), std::vector<bool>(8, true)});
    PacketRow fresh = FakeRow(1, 50, u"Nuevo", -2.5);
    // Milliseconds in a date and, below, a negative 64-bit integer: values that a careless trip
    // through text would change.
    fresh[4] = Variant(dt::EncodeDateTime(2024, 3, 1, 13, 45, 30, 250));
    fresh[7] = Variant(std::int64_t{-5});
    d.Rows.push_back({5, TUpdateKind::ukInsert, {}, fresh, std::vector<bool>(8, true)});
    d.Rows.push_back({6, TUpdateKind::ukDelete, p.Rows[2], {}, {}});
    // With -1 the refused rows do not undo the others: this step ends committed with three errors.
    // The next change set goes with 0, which accepts no error at all.
    record([&] { return Dump(s.AS_ApplyUpdates(kProvider, d, -1)); });
    record([&] { return Dump(s.AS_GetRecords(kProvider, u"", {})); });

    // Row 7 could be applied by itself, but row 8 deletes what the first change set already
    // deleted. With a limit of 0 that one error has to undo row 7 as well, so the fetch in step 7
    // must equal the one in step 5.
    Delta undone;
    undone.Fields = p.Fields;
    PacketRow renamed = fresh;
    renamed[2] = Variant(u"No debe quedar");
    undone.Rows.push_back({7, TUpdateKind::ukModify, fresh, renamed, nameAndAmount});
    undone.Rows.push_back({8, TUpdateKind::ukDelete, p.Rows[2], {}, {}}); // already gone
    record([&] { return Dump(s.AS_ApplyUpdates(kProvider, undone, 0)); });
    record([&] { return Dump(s.AS_GetRecords(kProvider, u"", {})); });
    record([&] { return Dump(s.AS_ApplyUpdates(u"DtsPOtro", undone, 0)); });

    // Duplicar writes twice its first argument into its second, so the arguments are written down
    // along with the result: 21 goes in with a null and comes back as 21 and 42.
    record([&] {
        std::vector<Variant> args{Variant(std::int32_t{21}), Variant::Null()};
        Variant r = s.Invoke(u"Duplicar", args);
        return Dump(r) + " " + Dump(args);
    });
    // Steps 10 to 15, one for each kind of value: small and 64-bit integers, a date with a
    // fraction, bytes with a zero among them, an empty variant and an array of mixed values. A
    // kind that arrives as another one shows in its own step.
    for (const Variant& v : {Variant(std::int16_t{-7}), Variant(std::int64_t{3}),
                             Variant(TDateTime(45000.999)), Variant(Blob{1, 0, 2}), Variant(),
                             Variant(VariantArray{1, {Variant(0.5), Variant(u"x")}})})
        record([&] {
            std::vector<Variant> args{v, Variant(true)};
            return Dump(s.Invoke(u"Eco", args)) + " " + Dump(args);
        });
    record([&] {
        std::vector<Variant> none;
        return Dump(s.Invoke(u"Eco", none));
    });
    record([&] {
        std::vector<Variant> none;
        return Dump(s.Invoke(u"Fallar", none));
    });
    record([&] {
        std::vector<Variant> none;
        return Dump(s.Invoke(u"NoExiste", none));
    });
    record([&] { return Dump(s.Session()); });
    return out;
}

// The parameter chooses the protocol: false is HTTP, true is HTTPS.
class ParityTest : public ServerTest, public testing::WithParamInterface<bool> {};

TEST_P(ParityTest, RemoteSessionDoesExactlyWhatTheInProcessOneDoes) {
    // A store of its own for the in-process run, with the same refusals. Scenario changes the
    // data, so two runs over one store would not start from the same rows.
    FakeServerObject local;
    local.Store().RefuseIds = {40};
    backend.Store().RefuseIds = {40};
    std::vector<std::string> expected = Scenario(*local.Login(kUser, kPassword));

    StartServer(GetParam());
    std::vector<std::string> got = Scenario(*RemoteLogin());

    // Fatal on a mismatch, because the loop indexes `got` by the size of `expected`.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "step " << i;
    // The scenario reaches what it is meant to: refusals with the row as the server holds it,
    // a rolled-back change set and errors of their own class.
    EXPECT_NE(expected[4].find("errors 3 committed"), std::string::npos) << expected[4];
    EXPECT_NE(
        expected[4].find("#2 kind 0 code 3 El registro fue cambiado por otro usuario. (SmallInt:1 "
                         "Integer:20 String:\"Quinquenio"),
        std::string::npos)
        << expected[4];
    EXPECT_NE(expected[6].find("rolled back"), std::string::npos);
    EXPECT_EQ(expected[7], expected[5]);
    EXPECT_EQ(expected[9], "String:\"hecho\" (Integer:21 Integer:42 )");
    // A search with rfind from position 0 can match only at the start, so this is a test for a
    // prefix. Later tests use the same form where the rest of the text varies.
    EXPECT_EQ(expected[17].rfind("EDatabaseError: Falla de prueba", 0), 0u);
    // A wrong password is compared here because Scenario begins with a session already open.
    EXPECT_EQ(ErrorOf([&] { remote->Login(kUser, u"mala"); }),
              ErrorOf([&] { local.Login(kUser, u"mala"); }));
}

INSTANTIATE_TEST_SUITE_P(Protocols, ParityTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

// Who is logged in comes with the login's answer: the first Session() sends nothing, a later
// one asks the server as it holds the session then.
TEST_F(ServerTest, TheLoginsAnswerSaysWhoIsLoggedIn) {
    StartServer(false);
    auto s = RemoteLogin();
    // Asked of the backend directly, so this login and its session stay out of the server's log,
    // which is checked call by call below.
    const std::string expected = Dump(backend.Login(kUser, kPassword)->Session());
    EXPECT_EQ(Dump(s->Session()), expected);
    EXPECT_EQ(Dump(s->Session()), expected);
    ASSERT_EQ(s->AS_GetRecords(kProvider, u"", {}).Rows.size(), 3u);
    // An entry can be written after its answer has gone out, so the log is read only once the last
    // call appears in it.
    ASSERT_TRUE(
        server->WaitForLog([](const RequestLogEntry& e) { return e.Method == "getRecords"; }));
    std::vector<std::string> calls;
    for (const RequestLogEntry& e : server->Log())
        calls.push_back(e.Method);
    EXPECT_EQ(calls, (std::vector<std::string>{"login", "session", "getRecords"}));
}

TEST_F(ServerTest, UnexpectedServerFailureGivesAGenericMessage) {
    StartServer(false);
    auto s = RemoteLogin();
    std::vector<Variant> none;
    // The client gets this fixed text and nothing about the cause.
    EXPECT_EQ(ErrorOf([&] { s->Invoke(u"Romper", none); }),
              "EServerError: Error interno del servidor de aplicaciones.");
}

// One request as raw bytes, which may break HTTP itself, and what must come back. A fault in the
// JSON-RPC call still has status 200 and shows in Code, while a fault in the HTTP request shows in
// Status.
struct HttpCase {
    const char* Name;
    std::string Bytes;
    int Status;
    int Code; // JSON-RPC error code in the body; 0: none expected
    bool Closes;
};

class HttpRefusal : public ServerTest, public testing::WithParamInterface<HttpCase> {};

TEST_P(HttpRefusal, IsAnsweredAndTheServerGoesOnServingOthers) {
    const HttpCase& c = GetParam();
    StartServer(false);
    auto other = RemoteLogin(); // a client already connected, with its keep-alive connection
    ASSERT_EQ(other->AS_GetRecords(kProvider, u"", {}).Rows.size(), 3u);

    bool closed = false;
    HttpMessage m = RawExchange(server->Port(), c.Bytes, &closed);
    EXPECT_EQ(m.Status, c.Status) << m.StartLine;
    // A case with code 0 has no body to parse. For the others a body that is not JSON makes the
    // parse throw, and the test fails.
    if (c.Code != 0) {
        json::value body = json::parse(m.Body);
        EXPECT_EQ(body.at("error").at("code").as_int64(), c.Code) << m.Body;
        EXPECT_FALSE(body.at("error").at("message").as_string().empty());
    }
    EXPECT_EQ(closed, c.Closes);

    // The connection opened before the refusal goes on, and a new login gets in: the refusal
    // concerned only the connection it came on.
    EXPECT_EQ(other->AS_GetRecords(kProvider, u"", {}).Rows.size(), 3u);
    EXPECT_EQ(RemoteLogin()->Session().User, kUser);
}

// A call that needs a session and carries no token. It draws a complete answer with status 200 and
// kSessionInvalid, so the tests with raw sockets can use it without logging in.
const std::string kSessionCall = R"({"jsonrpc":"2.0","id":1,"method":"session","params":{}})";

// Most cases ask for the close with their own header; the two oversized ones and NotHttp do not,
// so there the server ends the connection by itself. OversizedBody declares 16777217 bytes, one
// more than 16 MiB, and sends a single one, so its 413 has to come from the declared length.
// NotificationOnly has no id, hence 204 and no error in a body.
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpRefusal,
    testing::Values(
        HttpCase{"WrongPath", HttpPost("/otra", kSessionCall, "Connection: close\r\n"), 404,
                 kInvalidRequest, true},
        HttpCase{"WrongHttpMethod", "GET /rpc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                 405, kInvalidRequest, true},
        HttpCase{"MalformedJson", HttpPost("/rpc", "{\"jsonrpc\":", "Connection: close\r\n"), 200,
                 kParseError, true},
        HttpCase{"Unauthenticated", HttpPost("/rpc", kSessionCall, "Connection: close\r\n"), 200,
                 kSessionInvalid, true},
        HttpCase{
            "UnknownMethod",
            HttpPost("/rpc", R"({"jsonrpc":"2.0","id":1,"method":"x"})", "Connection: close\r\n"),
            200, kMethodNotFound, true},
        HttpCase{
            "NotificationOnly",
            HttpPost("/rpc", R"({"jsonrpc":"2.0","method":"session"})", "Connection: close\r\n"),
            204, 0, true},
        HttpCase{"OversizedBody",
                 "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 16777217\r\n\r\n{", 413,
                 kInvalidRequest, true},
        HttpCase{"OversizedHeader",
                 "POST /rpc HTTP/1.1\r\nHost: x\r\nX-Relleno: " + std::string(20000, 'a') +
                     "\r\nContent-Length: 2\r\n\r\n{}",
                 431, kInvalidRequest, true},
        HttpCase{"NotHttp", "ESTO NO ES HTTP\r\n\r\n", 400, kInvalidRequest, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServerTest, KeepAliveConnectionServesManyRequests) {
    StartServer(false);
    // One socket serves all three rounds, so a server that closed after an answer would make the
    // next round fail.
    int fd = ConnectLoopback(server->Port());
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SendAll(fd, HttpPost("/rpc", kSessionCall)));
        HttpMessage m;
        ASSERT_TRUE(ReadHttpMessage(fd, m));
        EXPECT_EQ(m.Status, 200);
        EXPECT_NE(m.Headers.find("content-type: application/json"), std::string::npos);
    }
    ::close(fd);
}

// However the bytes of a keep-alive connection's requests are cut into sends, each request gets
// its own answer, in order: a header alone, a body in two, two requests in one send.
TEST_F(ServerTest, RequestsCutAnyWayAreEachAnsweredInOrder) {
    StartServer(false);
    auto call = [](int id) {
        return HttpPost("/rpc", R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                    R"(,"method":"session","params":{}})");
    };
    const std::string first = call(1), second = call(2), third = call(3);
    // The 4 takes the blank line into the first part, so the first send is a complete header
    // without a byte of its body.
    const std::size_t headerEnd = first.find("\r\n\r\n") + 4;
    // The third send joins the end of the first body, the whole second request and 20 bytes of the
    // third. "POST /rpc HTTP/1.1" with its line end is exactly 20 bytes, so the third request is
    // cut after its first line.
    const std::vector<std::string> sends{
        first.substr(0, headerEnd),
        first.substr(headerEnd, 5),
        first.substr(headerEnd + 5) + second + third.substr(0, 20),
        third.substr(20),
    };
    int fd = ConnectLoopback(server->Port());
    ASSERT_GE(fd, 0);
    for (const auto& s : sends) {
        ASSERT_TRUE(SendAll(fd, s));
        std::this_thread::sleep_for(20ms); // each send reaches the server on its own
    }
    // Several answers may come in one read. `pending` carries the surplus from one call to the
    // next; without it the following answer would be lost.
    std::string pending;
    for (int id = 1; id <= 3; ++id) {
        HttpMessage m;
        ASSERT_TRUE(ReadHttpMessage(fd, m, pending)) << id;
        EXPECT_EQ(m.Status, 200);
        EXPECT_NE(m.Body.find("\"id\":" + std::to_string(id) + ","), std::string::npos) << m.Body;
    }
    ::close(fd);
}

// Cut after ReadTimeout whether it stops in its header or in its body, while a silent
// keep-alive connection would be kept for IdleTimeout (far past the client's own 20 s limit).
class HalfRequest : public ServerTest, public testing::WithParamInterface<const char*> {};

TEST_P(HalfRequest, IsCutAfterTheReadTimeout) {
    RpcServerOptions o;
    o.ReadTimeout = 300ms;
    o.IdleTimeout = 600s;
    StartServer(false, o);
    // Should the server not cut the connection, recv gives up after 20 seconds with -1, so the 0
    // expected below can come only from the server's close.
    int fd = ConnectLoopback(server->Port(), 20);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, GetParam()));
    EXPECT_EQ(RemoteLogin()->Session().User, kUser); // others are served meanwhile
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0); // closed by the server
    ::close(fd);
}

// The requests stop after 1 of 100 body bytes, in the middle of a header line, and after the very
// first byte.
INSTANTIATE_TEST_SUITE_P(
    Parts, HalfRequest,
    testing::Values("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{",
                    "POST /rpc HTTP/1.1\r\nHo", "P"),
    [](const auto& info) {
        // Test names take only letters, digits and underscores, so the request itself cannot be
        // the name. The names go by position: reorder them together with the values.
        return std::string(info.index == 0 ? "Body" : info.index == 1 ? "Header" : "FirstByte");
    });

TEST_F(ServerTest, OversizedCallFromTheClientGetsTheServersMessage) {
    RpcServerOptions o;
    o.MaxBodyBytes = 2000;
    StartServer(false, o);
    auto s = RemoteLogin();
    // 5000 characters are well over the limit of 2000 bytes, while the login and the small call
    // further down stay under it.
    std::vector<Variant> args{Variant(UnicodeString(5000, u'x'))};
    EXPECT_EQ(ErrorOf([&] { s->Invoke(u"Eco", args); }),
              "EServerError: La petición supera el tamaño máximo de 2000 bytes.");
    std::vector<Variant> small{Variant(u"ok")};
    EXPECT_EQ(Dump(s->Invoke(u"Eco", small)), "String:\"ok\""); // connects again
}

// An answer far larger than the socket's send buffer arrives whole and in order, and the
// connection serves the next call.
TEST_F(ServerTest, AnswerLargerThanTheSendBufferArrivesWhole) {
    StartServer(false);
    auto s = RemoteLogin();
    // 6,291,456 characters, with every 997th replaced by one of twenty letters from b to u. 997
    // shares no factor with 20, so the marks run through all twenty before they repeat, and a
    // piece lost or out of place changes the text.
    UnicodeString big(6u << 20, u'a');
    for (std::size_t i = 0; i < big.size(); i += 997)
        big[i] = static_cast<char16_t>(u'b' + i % 20);
    std::vector<Variant> args{Variant(big)};
    EXPECT_EQ(Dump(s->Invoke(u"Eco", args)), Dump(Variant(big)));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].AsString(), big);
    std::vector<Variant> small{Variant(u"ok")};
    EXPECT_EQ(Dump(s->Invoke(u"Eco", small)), "String:\"ok\"");
}

TEST_F(ServerTest, ManyClientsAtOnceOnAFewThreads) {
    StartServer(false);
    std::vector<std::thread> clients;
    std::atomic<int> errors{0}, calls{0};
    // One user's logins at once would hold more than a user's share of the password queue.
    std::vector<std::unique_ptr<RemoteServerObject>> remotes;
    std::vector<std::shared_ptr<IAppServer>> sessions;
    // The logins go one after another on this thread; only the calls run at once, each client with
    // its own session.
    for (int c = 0; c < 8; ++c) {
        remotes.push_back(std::make_unique<RemoteServerObject>(Url()));
        sessions.push_back(remotes.back()->Login(kUser, kPassword));
    }
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            try {
                auto& s = sessions[static_cast<std::size_t>(c)];
                for (int i = 0; i < 25; ++i) {
                    // c * 100 + i differs for each of the 200 rounds, so an answer handed to the
                    // wrong client shows as a wrong double.
                    std::vector<Variant> args{Variant(std::int32_t{c * 100 + i}), Variant()};
                    s->Invoke(u"Duplicar", args);
                    if (args[1].AsInteger() != 2 * (c * 100 + i))
                        ++errors;
                    if (s->AS_GetRecords(kProvider, u"", {}).Rows.size() != 3)
                        ++errors;
                    calls += 2;
                }
            } catch (...) {
                // Caught and counted, because an exception that leaves a thread's function ends
                // the whole process.
                ++errors;
            }
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(errors, 0);
    // 8 clients, 25 rounds and 2 calls a round make 400; fewer would mean that a client stopped
    // early.
    EXPECT_EQ(calls, 8 * 25 * 2);
}

TEST_F(ServerTest, LogNamesEachRequestWithoutSecrets) {
    StartServer(false);
    auto s = RemoteLogin();
    s->AS_GetRecords(kProvider, u"", {});
    s.reset(); // logs out
    // A call is logged right after its answer goes out: wait for the logout's line, so that the
    // refused request's comes after it.
    ASSERT_TRUE(WaitUntil([&] { return server->Log().size() >= 3; }));
    RawExchange(server->Port(), HttpPost("/otra", "{}", "Connection: close\r\n"));
    std::vector<std::string> lines;
    for (const auto& e : server->Log())
        lines.push_back(FormatLogLine(e));
    // The login, the fetch, the logout and the refused request, in that order.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("rpc method=login user=ana ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("rpc method=getRecords provider=DtsPNmGodtr user=ana ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("rpc method=logout user=ana ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("rpc method=POST /otra ", 0), 0u);
    EXPECT_NE(lines[3].find("http=404"), std::string::npos);
    // The password was sent in the login, so its text must not turn up in a line of the log.
    for (const auto& l : lines)
        EXPECT_EQ(l.find(ustr::ToUtf8(kPassword)), std::string::npos);
}

TEST_F(ServerTest, LostServerGivesAClearErrorAndTheNextCallConnectsAgain) {
    // Held by the test and handed to both servers, so the token the client got from the first is
    // still known to the second.
    auto sessions = std::make_shared<InMemorySessionRegistry>(30min);
    RpcServerOptions o;
    o.Sessions = sessions;
    StartServer(false, o);
    // Read while the server exists. The second one has to listen on the same port, because the
    // client keeps the address it was made with.
    std::uint16_t port = server->Port();
    auto s = RemoteLogin();
    ASSERT_EQ(s->AS_GetRecords(kProvider, u"", {}).Rows.size(), 3u);

    server->Stop();
    server.reset();
    std::string lost = ErrorOf([&] { s->AS_GetRecords(kProvider, u"", {}); });
    EXPECT_EQ(lost.rfind("EServerError: No se pudo conectar con el servidor de aplicaciones "
                         "127.0.0.1:" +
                             std::to_string(port),
                         0),
              0u)
        << lost;

    // Back on the same port with the same sessions: the same proxy goes on.
    StartServer(false, o, port);
    EXPECT_EQ(s->AS_GetRecords(kProvider, u"", {}).Rows.size(), 3u);
}

// The parameter is false for HTTP and true for HTTPS.
class StaleConnection : public ServerTest, public testing::WithParamInterface<bool> {};

TEST_P(StaleConnection, ConnectionClosedByTheServerWhileIdleIsReplacedQuietly) {
    RpcServerOptions o;
    o.IdleTimeout = 150ms;
    StartServer(GetParam(), o);
    auto s = RemoteLogin();
    // Asks the server when the idle connection is gone, in place of a sleep of fixed length that a
    // slow machine could outlast.
    auto cut = [&] { return server->OpenConnections() == 0; };
    ASSERT_TRUE(WaitUntil(cut));
    EXPECT_EQ(s->AS_GetRecords(kProvider, u"", {}).Rows.size(), 3u);
    // The fetch opened a new connection. This waits for that one to be cut too, so the apply also
    // starts from a closed connection.
    ASSERT_TRUE(WaitUntil(cut));
    // An apply must not run twice. Here the connection is gone before anything is sent, so the
    // call has to succeed and the store must count one apply; LostApply covers a connection lost
    // after sending.
    Delta d;
    d.Fields = FakeFields();
    d.Rows.push_back(
        {1, TUpdateKind::ukInsert, {}, FakeRow(3, 1, u"x", 1), std::vector<bool>(8, true)});
    EXPECT_EQ(s->AS_ApplyUpdates(kProvider, d, 0).ErrorCount, 0);
    EXPECT_EQ(backend.Store().Applies, 1);
}

INSTANTIATE_TEST_SUITE_P(Protocols, StaleConnection, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

// A stand-in server that answers every call with what `answer` gives for its JSON, or drops the
// connection unanswered when it gives nothing; it counts connections and requests.
class ScriptedServer {
public:
    using Answerer = std::function<std::optional<json::value>(const json::value& request)>;
    explicit ScriptedServer(Answerer answer) : answer_(std::move(answer)) {
        // Listening before the thread starts and before the constructor returns, so a client can
        // connect at once and wait in the backlog until Serve accepts it.
        listener_ = ListenLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve looks at `stop_` only between connections, so the join waits until the current client
    // closes or the five-second read limit passes. The tests declare the stub before the client,
    // which is therefore destroyed first.
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Counted on the server's thread and read by the test while that thread runs, hence atomic.
    std::atomic<int> Connections{0}, Requests{0};

    // The result of a call as a whole JSON-RPC answer.
    static json::value Result(const json::value& call, json::value result) {
        return json::object{
            {"jsonrpc", "2.0"}, {"id", call.at("id")}, {"result", std::move(result)}};
    }
    // What a test about connections needs of a server: a valid login, and a packet without fields
    // or rows for any other call.
    static json::value LoginOrEmptyPacket(const json::value& call) {
        if (call.at("method") == "login")
            return Result(
                call, json::object{{"protocol", kProtocolVersion},
                                   {"token", "t"},
                                   {"session", ToJson(SessionInfo{kUser, u"7", u"A", {1, 2}})}});
        return Result(call, json::object{{"fields", json::array{}}, {"rows", json::array{}}});
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // Wakes at least every 50 ms, so `stop_` is noticed even when no client connects.
            if (::poll(&p, 1, 50) != 1)
                continue;
            // Connections are served one at a time; another one waits in the backlog until this
            // one ends.
            int fd = ::accept(listener_, nullptr, nullptr);
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ++Connections;
            HttpMessage m;
            // Lives as long as the connection, because the client may write several requests
            // together, as it does for a batch that is split.
            std::string pending;
            while (ReadHttpMessage(fd, m, pending)) {
                // Counted before the answer goes out, so a client that has its answer finds its
                // request in the count.
                ++Requests;
                // Runs on the server's thread. Whatever an answerer writes through its captures
                // must be atomic, or be read by the test only after the answer has come.
                std::optional<json::value> a = answer_(json::parse(m.Body));
                // Leaving the loop closes the socket with the request unanswered, which is how a
                // lost connection looks to the client.
                if (!a)
                    break;
                const std::string body = json::serialize(*a);
                SendAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
            }
            ::close(fd);
        }
    }

    Answerer answer_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A server of another build: one that states another version, or none (an older one), is named
// with its version and the login goes no further.
TEST(OtherServerVersion, IsSaidAtLogin) {
    // The first server states no version, the second states 3. The second case needs 3 to differ
    // from kProtocolVersion.
    for (std::optional<int> stated : {std::optional<int>(), std::optional<int>(3)}) {
        ScriptedServer stub([&](const json::value& call) -> std::optional<json::value> {
            json::object result{{"token", "t"}, {"session", json::object{}}};
            if (stated)
                result["protocol"] = *stated;
            return ScriptedServer::Result(call, result);
        });
        RemoteServerObject r(stub.Url());
        // A server that states no version is named as version 1, through value_or(1).
        EXPECT_EQ(ErrorOf([&] { r.Login(kUser, kPassword); }),
                  "EServerError: El servidor es de otra versión (" +
                      std::to_string(stated.value_or(1)) + "); actualice este equipo.");
    }
}

// A stand-in server that answers login and fetches but drops the connection on an apply
// without answering: the client must say so and must not send the apply again.
TEST(LostApply, IsReportedAndNeverSentTwice) {
    std::atomic<int> applies{0};
    ScriptedServer stub([&](const json::value& call) -> std::optional<json::value> {
        if (call.at("method") == "applyUpdates") {
            ++applies;
            return std::nullopt;
        }
        return ScriptedServer::LoginOrEmptyPacket(call);
    });
    {
        RemoteServerObject r(stub.Url());
        auto s = r.Login(kUser, kPassword);
        Delta d;
        d.Fields = FakeFields();
        // The connection lives until the apply has been read, so the client cannot know whether
        // the server carried it out. Its error has to say both that the connection failed and that
        // the outcome is unknown.
        std::string e = ErrorOf([&] { s->AS_ApplyUpdates(kProvider, d, 0); });
        EXPECT_EQ(e.rfind("EServerError: No se pudo conectar con el servidor de aplicaciones", 0),
                  0u)
            << e;
        EXPECT_NE(e.find("No se sabe si el servidor guardó los cambios"), std::string::npos) << e;
        EXPECT_EQ(s->AS_GetRecords(kProvider, u"", {}).Rows.size(), 0u); // connects again
    }
    // One apply in all, and two connections: the first carried the login and the lost apply, the
    // second the fetch after it.
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(stub.Connections, 2);
}

// A read whose kept connection is lost is sent once more on a new connection, and only once.
struct LostReadCase {
    const char* Name;
    int Drops; // fetches the server drops unanswered before it answers
    bool Succeeds;
};

class LostRead : public testing::TestWithParam<LostReadCase> {};

TEST_P(LostRead, IsSentOnceMoreOnANewConnection) {
    const LostReadCase& c = GetParam();
    std::atomic<int> fetches{0};
    ScriptedServer stub([&](const json::value& call) -> std::optional<json::value> {
        // The method is tested first, so the login does not count as a fetch. With Drops 1 the
        // first fetch is dropped (1 <= 1) and the second answered (2 <= 1 fails); with Drops 2
        // both are dropped.
        if (call.at("method") == "getRecords" && ++fetches <= c.Drops)
            return std::nullopt;
        return ScriptedServer::LoginOrEmptyPacket(call);
    });
    RemoteServerObject r(stub.Url());
    auto s = r.Login(kUser, kPassword);
    std::string e = ErrorOf([&] { s->AS_GetRecords(kProvider, u"", {}); });
    if (c.Succeeds) {
        EXPECT_EQ(e, "no error");
    } else {
        EXPECT_EQ(e.rfind("EServerError: No se pudo conectar con el servidor de aplicaciones", 0),
                  0u)
            << e;
        // A read saves nothing, so its error must not carry the doubt about saved changes that a
        // lost apply does.
        EXPECT_EQ(e.find("No se sabe"), std::string::npos) << e;
    }
    // Two in both cases: the second try either succeeds or ends the matter, and a third would show
    // here.
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(stub.Connections, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostRead,
                         testing::Values(LostReadCase{"LostOnce", 1, true},
                                         LostReadCase{"LostTwice", 2, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FetchBatch, GoesAsOneRequestAndAFailedCallFailsAlone) {
    std::vector<std::string> providers;
    ScriptedServer stub([&](const json::value& request) -> std::optional<json::value> {
        // The login comes as a single object and a batch as an array.
        if (!request.is_array())
            return ScriptedServer::LoginOrEmptyPacket(request);
        json::array answers;
        for (const json::value& call : request.as_array()) {
            providers.emplace_back(call.at("params").at("provider").as_string());
            // B, the second call, gets an error, while the calls on both sides of it must still
            // give their packets.
            if (providers.size() == 2)
                answers.push_back(
                    json::object{{"jsonrpc", "2.0"},
                                 {"id", call.at("id")},
                                 {"error", json::object{{"code", -32000}, {"message", "no"}}}});
            else
                answers.push_back(ScriptedServer::LoginOrEmptyPacket(call));
        }
        std::reverse(answers.begin(), answers.end()); // a batch's answers come in any order
        return json::value(std::move(answers));
    });
    RemoteServerObject r(stub.Url());
    auto s = r.Login(kUser, kPassword);
    auto answers =
        s->AS_Batch({{u"A", u"", {}, {}}, {u"B", u"", {}, {}}, {u"C", u"", {}, {}}}).Packets;
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0].has_value());
    EXPECT_FALSE(answers[1].has_value());
    EXPECT_TRUE(answers[2].has_value());
    EXPECT_EQ(providers, (std::vector<std::string>{"A", "B", "C"}));
    // Read while `s` is alive, since a session that goes away logs out and that would be one more
    // request.
    EXPECT_EQ(stub.Requests, 2); // the login and the batch
}

TEST(FetchBatch, MoreCallsThanABatchHoldsGoAsRequestsWrittenTogether) {
    std::vector<std::size_t> sizes;
    ScriptedServer stub([&](const json::value& request) -> std::optional<json::value> {
        if (!request.is_array())
            return ScriptedServer::LoginOrEmptyPacket(request);
        json::array answers;
        for (const json::value& call : request.as_array())
            answers.push_back(ScriptedServer::LoginOrEmptyPacket(call));
        // Recorded before the answer is sent, so the test can read `sizes` once AS_Batch has
        // returned.
        sizes.push_back(answers.size());
        return json::value(std::move(answers));
    });
    RemoteOptions o;
    // Three calls with at most two in a batch make arrays of 2 and 1, and both travel on the
    // connection that the login opened.
    o.MaxBatch = 2;
    RemoteServerObject r(stub.Url(), o);
    auto s = r.Login(kUser, kPassword);
    auto answers =
        s->AS_Batch({{u"A", u"", {}, {}}, {u"B", u"", {}, {}}, {u"C", u"", {}, {}}}).Packets;
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& a : answers)
        EXPECT_TRUE(a.has_value());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(stub.Connections, 1);
}

TEST_F(ServerTest, FetchBatchGivesWhatEachFetchGivesAlone) {
    StartServer(false);
    auto s = RemoteLogin();
    const ParamValue company1{u"EMPRESA", TFieldType::ftSmallint, TParamType::ptInput,
                              Variant(std::int16_t{1})};
    // A plain fetch, one with a parameter, and one from a provider that does not exist. Only the
    // first two have a packet to compare with the same fetch made alone.
    const std::vector<RecordsRequest> requests = {
        {kProvider, u"", {}, {}}, {kProvider, u"", {company1}, {}}, {u"DtsPOtro", u"", {}, {}}};
    auto answers = s->AS_Batch(requests).Packets;
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(answers[i].has_value()) << i;
        EXPECT_EQ(Dump(*answers[i]),
                  Dump(s->AS_GetRecords(requests[i].Provider, u"", requests[i].Params)))
            << i;
    }
    EXPECT_FALSE(answers[2].has_value()); // no such provider: asked alone it raises
}

// A stand-in server that answers login, then answers the fetch as `answer` says: in pieces with
// pauses, not at all, or with more than the client takes.
struct AnswerCase {
    const char* Name;
    int Pieces;               // the fetch's answer goes out in this many writes, 0: never
    std::size_t PaddingBytes; // spaces inside the answer's JSON
    bool Succeeds;
    const char* Message; // part of the error when it does not
};

class RemoteAnswer : public testing::TestWithParam<AnswerCase> {
protected:
    // Built anew on each call with the same rows, so the stub can send it and the test compare
    // against it with nothing shared between the threads.
    static DataPacket Sent() {
        DataPacket p;
        p.Fields = FakeFields();
        p.Rows = {FakeRow(1, 1, u"uno", 1), FakeRow(2, 1, u"dos", 1)};
        return p;
    }
};

TEST_P(RemoteAnswer, IsReadWholeOrRefusedClearly) {
    const AnswerCase& c = GetParam();
    std::uint16_t port = 0;
    int listener = ListenLoopback(port);
    std::atomic<bool> done{false};
    std::thread stub([&] {
        pollfd p{listener, POLLIN, 0};
        // Bounds the wait for a client, so that the join at the end cannot hang when none
        // connects.
        if (::poll(&p, 1, 5000) != 1)
            return;
        int fd = ::accept(listener, nullptr, nullptr);
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        HttpMessage m;
        while (ReadHttpMessage(fd, m)) {
            json::value call = json::parse(m.Body);
            std::string method(call.at("method").as_string());
            // Any call other than the fetch gets the login's result, and that includes the logout
            // when the session goes.
            json::value result =
                json::object{{"protocol", kProtocolVersion},
                             {"token", "t"},
                             {"session", ToJson(SessionInfo{kUser, u"7", u"A", {1, 2}})}};
            if (method == "getRecords")
                result = ToJson(Sent());
            std::string body = json::serialize(
                json::object{{"jsonrpc", "2.0"}, {"id", call.at("id")}, {"result", result}});
            // The blanks go in right after the opening brace, where JSON allows them: the answer
            // grows and its meaning stays. Content-Length is taken afterwards, so it counts them.
            if (method == "getRecords")
                body.insert(1, c.PaddingBytes, ' ');
            std::string all = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
            if (method != "getRecords") {
                SendAll(fd, all);
                continue;
            }
            if (c.Pieces == 0) { // never answers; waits for the client to give up
                // Keeps the connection open until the client has failed. Closing it earlier would
                // test a lost connection in place of an answer that never comes.
                while (!done)
                    std::this_thread::sleep_for(10ms);
                break;
            }
            // Adding 1 after the division keeps the step above zero and the writes within Pieces.
            // For example, 400 bytes in 40 pieces give a step of 11 and 37 writes.
            const std::size_t step = all.size() / static_cast<std::size_t>(c.Pieces) + 1;
            for (std::size_t at = 0; at < all.size(); at += step) {
                SendAll(fd, all.substr(at, step));
                std::this_thread::sleep_for(5ms);
            }
        }
        ::close(fd);
    });
    {
        RemoteOptions o;
        // Only the answer that never comes waits for the timeout: the others, sent in pieces with
        // pauses, must not race it on a loaded machine.
        o.RequestTimeout = c.Pieces == 0 ? 400ms : 60s;
        // Lies between the two paddings: the answer with 3000 blanks has to fit, the one with 8000
        // cannot.
        o.MaxResponseBytes = 4096;
        RemoteServerObject r("http://127.0.0.1:" + std::to_string(port), o);
        auto s = r.Login(kUser, kPassword);
        if (c.Succeeds) {
            // An exception becomes text here, so the test still reaches the lines that release the
            // stub and join its thread.
            std::string e = ErrorOf([&] {
                EXPECT_EQ(ToJsonText(s->AS_GetRecords(kProvider, u"", {})), ToJsonText(Sent()));
            });
            EXPECT_EQ(e, "no error");
        } else {
            std::string e = ErrorOf([&] { s->AS_GetRecords(kProvider, u"", {}); });
            EXPECT_NE(e.find(c.Message), std::string::npos) << e;
        }
        done = true;
    }
    // The client is gone by now, so the stub's read has ended and its loop with it. The listener
    // is closed only after the thread that uses it has finished.
    stub.join();
    ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(Answers, RemoteAnswer,
                         testing::Values(AnswerCase{"InOnePiece", 1, 0, true, ""},
                                         AnswerCase{"HeaderAndBodyInManyPieces", 40, 0, true, ""},
                                         AnswerCase{"SpacedOutInThreePieces", 3, 3000, true, ""},
                                         AnswerCase{"Never", 0, 0, false,
                                                    "No se pudo conectar con el servidor"},
                                         AnswerCase{"LargerThanAllowed", 1, 8000, false,
                                                    "la respuesta es más grande de lo permitido"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServerTest, IdleSessionIsRefusedOverTheNetwork) {
    // A clock counted in minutes that the test sets by hand: moving it to 31 passes the 30-minute
    // limit without waiting. It is atomic because the registry may read it on a server thread, and
    // shared so that it lives as long as the registry's copy of the function.
    auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    RpcServerOptions o;
    o.Sessions = std::make_shared<InMemorySessionRegistry>(30min, [now] {
        return std::chrono::steady_clock::time_point(std::chrono::minutes(now->load()));
    });
    StartServer(false, o);
    auto s = RemoteLogin();
    ASSERT_EQ(s->Session().User, kUser);
    *now = 31;
    std::string e = ErrorOf([&] { s->AS_GetRecords(kProvider, u"", {}); });
    EXPECT_EQ(e, "EServerError: La sesión no es válida o venció por inactividad. Vuelva a iniciar "
                 "sesión.");
    // The expired session is ended in the backend too, not just refused to the client.
    EXPECT_EQ(backend.Store().LiveSessions, 0);
}

TEST_F(ServerTest, TermSignalLetsTheRequestInFlightFinish) {
    StartServer(false);
    // Has to come before the kill below: with its default action SIGTERM would end the test
    // process.
    server->Server().StopOnSignals();
    auto idle = RemoteLogin(); // a connection with nothing in flight must not hold the stop
    auto busy = RemoteServerObject(Url()).Login(kUser, kPassword);
    std::string answer;
    std::thread call([&] {
        try {
            std::vector<Variant> args{Variant(std::int32_t{300})};
            answer = Dump(busy->Invoke(u"Dormir", args));
        } catch (...) {
            answer = DumpCurrentError();
        }
    });
    // Returns once the call is inside the backend, so the signal surely arrives with a request in
    // flight.
    backend.WaitUntilSleeping();
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    server->Server().Wait();
    // Joined before `answer` is read, since the other thread writes it.
    call.join();
    EXPECT_EQ(answer, "String:\"desperté\"");
}

TEST_F(ServerTest, HttpsRefusesAServerCertificateNotTrusted) {
    StartServer(true);
    RemoteServerObject untrusted(Url()); // trusts the system's certificates only
    std::string e = ErrorOf([&] { untrusted.Login(kUser, kPassword); });
    EXPECT_NE(e.find("falló la conexión segura"), std::string::npos) << e;
    // The same server accepts a client that was given its certificate, so the refusal above was a
    // matter of trust.
    EXPECT_EQ(RemoteLogin()->Session().User, kUser);
}

// With an RSA key, where suites without forward secrecy could be chosen at all.
TEST_F(ServerTest, HttpsAgreesOnlyToSuitesWithForwardSecrecy) {
    // Must precede StartServer, which uses these files only if they already exist. With the
    // default P-256 key none of the suites below could be agreed, since they all need an RSA key.
    WriteSelfSignedCertificate(CertFile(), KeyFile(), true);
    StartServer(true);
    // The first three exchange the session's secret with the server's lasting RSA key; the two
    // ECDHE suites use a key made for each handshake.
    const std::pair<const char*, bool> suites[] = {
        {"AES128-SHA", false},
        {"AES256-SHA256", false},
        {"AES128-GCM-SHA256", false},
        {"ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},
    };
    for (const auto& [suite, agreed] : suites)
        EXPECT_EQ(Tls12HandshakeWith(server->Port(), suite), agreed) << suite;
    EXPECT_EQ(RemoteLogin()->Session().User, kUser);
}

TEST_F(ServerTest, StartFailsClearlyWhenThePortIsTaken) {
    StartServer(false);
    RpcServerOptions o;
    o.Port = server->Port();
    o.Log = [](const RequestLogEntry&) {};
    // Made directly, because a LoopbackServer starts in its constructor. Only Start is inside the
    // try, so a failure while making the server is not taken for the expected one.
    RpcServer second(backend, o);
    try {
        second.Start();
        ADD_FAILURE() << "a second server started on a port in use";
    } catch (const EServerError& e) {
        EXPECT_NE(e.Message().find(u"No se pudo escuchar en 127.0.0.1:"), UnicodeString::npos);
    }
}

// Random bytes and mutated requests through HTTP: each gets an answer or a closed connection,
// and the server keeps serving. Bounded by count and time.
TEST_F(ServerTest, RandomBytesOverHttpNeverStopTheServer) {
    RpcServerOptions o;
    // A request left unfinished holds one of the two server threads or its connection for half a
    // second at the most.
    o.ReadTimeout = 500ms;
    StartServer(false, o);
    auto s = RemoteLogin();
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    auto pick = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const std::string valid = HttpPost("/rpc", kSessionCall);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (int i = 0; i < 300 && std::chrono::steady_clock::now() < deadline; ++i) {
        std::string bytes;
        // Every third input is random, from 0 to 299 bytes long; the others are a valid request
        // with three bytes replaced, which gets further into the parser.
        if (i % 3 == 0) {
            for (std::size_t n = pick(300); n > 0; --n)
                bytes += static_cast<char>(pick(256));
        } else {
            bytes = valid;
            for (int k = 0; k < 3; ++k)
                bytes[pick(bytes.size())] = static_cast<char>(pick(256));
        }
        // Ending the sending side tells the server at once that no more will come, even when a
        // changed Content-Length asks for more. An error status or a close without an answer is
        // accepted; a 200 must carry valid JSON.
        HttpMessage m = RawExchange(server->Port(), bytes, nullptr, true);
        if (m.Status == 200) {
            std::error_code ec;
            json::parse(m.Body, ec);
            EXPECT_FALSE(ec) << m.Body;
        }
    }
    // The client that logged in before the first input is still served after the last.
    EXPECT_EQ(s->AS_GetRecords(kProvider, u"", {}).Rows.size(), 3u);
}

TEST(ServerAddresses, ParsesTheFormsTheLoginValuesUse) {
    ServerAddress a = ParseServerUrl("http://127.0.0.1:8211");
    EXPECT_FALSE(a.Tls);
    EXPECT_EQ(a.Host, "127.0.0.1");
    EXPECT_EQ(a.Port, 8211);
    EXPECT_EQ(a.Path, "/rpc");
    // No port in the address: https falls back to 443, while a path that is given is kept in place
    // of /rpc.
    a = ParseServerUrl("https://servidor.local/api/rpc");
    EXPECT_TRUE(a.Tls);
    EXPECT_EQ(a.Port, 443);
    EXPECT_EQ(a.Path, "/api/rpc");
    // The brackets around an IPv6 address are dropped from Host and put back by HostPort, where
    // they keep its colons apart from the port's.
    a = ParseServerUrl("http://[::1]:9000/");
    EXPECT_EQ(a.Host, "::1");
    EXPECT_EQ(a.HostPort(), "[::1]:9000");
    // Each breaks one rule: another scheme, no scheme, no host, port 0, a port above 65535, a
    // letter in the port, a user name, and a colon without a port.
    for (const char* bad : {"ftp://x:1", "127.0.0.1:8211", "http://:80", "http://x:0",
                            "http://x:99999", "http://x:8a", "http://usuario@x:1", "http://x:"})
        EXPECT_THROW(ParseServerUrl(bad), EServerError) << bad;
    std::string host;
    std::uint16_t port = 0;
    EXPECT_TRUE(ParseHostPort("0.0.0.0:8211", host, port));
    EXPECT_EQ(host, "0.0.0.0");
    EXPECT_EQ(port, 8211);
    EXPECT_TRUE(ParseHostPort("[::1]:1", host, port));
    EXPECT_EQ(host, "::1");
    // In turn: no colon, no port, no host, a port above 65535, an IPv6 address without brackets,
    // whose last colon could belong to either part, and no colon after the bracket.
    for (const char* bad : {"8211", "x:", ":1", "x:70000", "::1:5", "[::1]5"})
        EXPECT_FALSE(ParseHostPort(bad, host, port)) << bad;
}

} // namespace
