// The endpoint under clients that do not behave: logins by the hundred, password guesses from one
// address and from many, clients that leave before their answer, a header that trickles in. Each
// case checks that a desktop that behaves is still served meanwhile. The real server object, on
// each store.
#include "appserver/cli/dbguesses.h"
#include "appserver/rpc/tests/loopbackserver.h"
#include "appserver/store/store.h"
#include "appserver/tests/storeparam.h"
#include "appserver/users.h"
#include "client/remoteserver.h"
#include <algorithm>
#include <boost/json.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zsrvtest;
using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

// The real server object, whose logins wait at a gate the test opens.
class GatedServer final : public IServerObject {
public:
    explicit GatedServer(IServerObject& real) : real_(real) {}
    std::shared_ptr<IAppServer> Login(const UnicodeString& user,
                                      const UnicodeString& password) override {
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            cv_.notify_all();
            cv_.wait(lock, [this] { return open_; });
            --waiting_;
            ++logins_;
        }
        return real_.Login(user, password);
    }
    bool HasUser(const UnicodeString& user) override { return real_.HasUser(user); }
    void Close() { Set(false); }
    void Open() { Set(true); }
    // True once `n` logins wait at the gate (false after a generous bound).
    bool WaitForWaiting(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 60s, [&] { return waiting_ >= n; });
    }
    int Logins() {
        std::lock_guard lock(mutex_);
        return logins_;
    }

private:
    void Set(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        cv_.notify_all();
    }
    IServerObject& real_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    int waiting_ = 0, logins_ = 0;
};

const char* const kBusy = "Servidor ocupado, intente de nuevo.";

std::string LoginBody(const std::string& user, const std::string& password, int id = 1) {
    return json::serialize(
        json::object{{"jsonrpc", "2.0"},
                     {"id", id},
                     {"method", "login"},
                     {"params", json::object{{"user", user},
                                             {"password", password},
                                             {"protocol", zrpc::kProtocolVersion}}}});
}

// The error message of a raw answer, or "" when it holds a result.
std::string ErrorMessage(const zrpc::test::HttpMessage& m) {
    std::error_code ec;
    json::value v = json::parse(m.Body, ec);
    if (ec || !v.is_object())
        return "(no JSON: " + m.Body + ")";
    if (const auto* e = v.as_object().if_contains("error"))
        return std::string(e->at("message").as_string());
    return {};
}

class Hostile : public EachStore {
protected:
    void SetUp() override {
        EachStore::SetUp();
        if (IsSkipped())
            return;
        demo_ = std::make_unique<DemoServer>(Kind(), 2, 2);
        gate_ = std::make_unique<GatedServer>(*demo_->Server);
    }
    void TearDown() override {
        if (gate_)
            gate_->Open();
        if (server_)
            server_->Stop();
    }
    // Failed logins are counted in the database, as zorvan-appserver serve counts them.
    void Start(zrpc::RpcServerOptions o) {
        if (!o.Guesses)
            o.Guesses = std::make_shared<zsrv::DbGuessStore>(demo_->Store);
        o.Threads = 2;
        server_ = std::make_unique<zrpc::test::LoopbackServer>(*gate_, std::move(o));
        remote_ = std::make_unique<zclient::RemoteServerObject>(server_->Url());
    }
    // A login from the loopback address `from`; the answer's error message ("" when it logged in).
    std::string TryLogin(const std::string& user, const std::string& password,
                         const char* from = "127.0.0.1") {
        return TryLoginAt(server_->Port(), user, password, from);
    }
    std::string TryLoginAt(std::uint16_t port, const std::string& user, const std::string& password,
                           const char* from) {
        int fd = zrpc::test::ConnectLoopback(port, 60, from);
        if (fd < 0)
            return "(no connection)";
        zrpc::test::HttpMessage m;
        bool ok =
            zrpc::test::SendAll(fd, zrpc::test::HttpPost("/rpc", LoginBody(user, password))) &&
            zrpc::test::ReadHttpMessage(fd, m);
        ::close(fd);
        return ok ? ErrorMessage(m) : "(no answer)";
    }
    bool LogHas(const std::string& part, std::chrono::seconds limit = 60s) {
        return server_->WaitForLog(
            [&](const zrpc::RequestLogEntry& e) {
                return zrpc::FormatLogLine(e).find(part) != std::string::npos;
            },
            limit);
    }
    // Sends a login on a new connection from `from`, without waiting for its answer.
    int SendLogin(const std::string& user, const std::string& password,
                  const char* from = "127.0.0.1") {
        int fd = zrpc::test::ConnectLoopback(server_->Port(), 60, from);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            EXPECT_TRUE(
                zrpc::test::SendAll(fd, zrpc::test::HttpPost("/rpc", LoginBody(user, password))));
        }
        return fd;
    }
    // The error messages of the first `n` answers to come on `fds` (each read once, removed
    // from `fds`), waiting a generous bound at most.
    std::vector<std::string> Answers(std::vector<int>& fds, std::size_t n) {
        std::vector<std::string> got;
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (got.size() < n && std::chrono::steady_clock::now() < limit) {
            std::vector<pollfd> ps;
            for (int fd : fds)
                ps.push_back(pollfd{fd, POLLIN, 0});
            if (::poll(ps.data(), ps.size(), 1000) <= 0)
                continue;
            for (const auto& p : ps) {
                if (!(p.revents & POLLIN) || got.size() >= n)
                    continue;
                zrpc::test::HttpMessage m;
                got.push_back(zrpc::test::ReadHttpMessage(p.fd, m) ? ErrorMessage(m)
                                                                   : "(no answer)");
                ::close(p.fd);
                fds.erase(std::find(fds.begin(), fds.end(), p.fd));
            }
        }
        return got;
    }
    // A desktop that behaves: logged in before, reads its detail rows.
    std::size_t DesktopRows(IAppServer& s) { return Detail(s, 1).Rows.size(); }

    // Ana's notes, `rows` of 4,000 characters each: the answer to reading them is that large.
    void WriteLargeNotes(int rows) {
        auto c = demo_->Connect();
        c->BeginWrite();
        const std::string sql = "INSERT INTO GN_NOTAS (COD_EMPR, NOM_FORM, NOM_CAMP, LLA_REGI, "
                                "COD_USUA, FEC_NOTA, TEX_NOTA) VALUES (1, 'F', 'C', " +
                                c->Dialect().Placeholder(1) + ", 'ANA', " +
                                c->Dialect().Placeholder(2) + ", " + c->Dialect().Placeholder(3) +
                                ")";
        const UnicodeString text(4000, u'x');
        for (int i = 0; i < rows; ++i)
            zsrv::ExecuteBound(*c, sql,
                               {Variant(ustr::IntToStr(i)), Variant(dt::Now()), Variant(text)});
        c->Commit();
    }
    // A token of Ana's, from a login of its own.
    std::string AnaToken() {
        zrpc::test::HttpMessage m = zrpc::test::RawExchange(
            server_->Port(),
            zrpc::test::HttpPost("/rpc", LoginBody("ana", ustr::ToUtf8(demo_->AnaPassword))));
        return std::string(json::parse(m.Body).at("result").at("token").as_string());
    }
    static std::string NotesRequest(const std::string& token) {
        return zrpc::test::HttpPost(
            "/rpc", json::serialize(json::object{
                        {"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "getRecords"},
                        {"params", json::object{{"token", token}, {"provider", "DtsPGnNotas"}}}}));
    }
    // Requests of `address` the log has answered (read, or refused as busy).
    std::size_t AnsweredFrom(const std::string& address) {
        const auto log = server_->Log();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const auto& e) {
            return e.Client == address && (e.Method == "getRecords" || e.Method == "(held bytes)");
        }));
    }
    // Descriptors this process has open.
    static std::size_t OpenDescriptors() {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)e;
            ++n;
        }
        return n;
    }
    // Whether this process's resident memory follows what the server holds: under a sanitizer
    // its allocator keeps freed blocks (and the shadow of every block) resident on purpose.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool kResidentFollowsTheServer = false;
#else
    static constexpr bool kResidentFollowsTheServer = true;
#endif
    // This process's resident memory, in bytes (the server runs in it).
    static std::size_t Resident() {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    }

    std::unique_ptr<DemoServer> demo_;
    std::unique_ptr<GatedServer> gate_;
    std::unique_ptr<zrpc::test::LoopbackServer> server_;
    std::unique_ptr<zclient::RemoteServerObject> remote_;
};

TEST_P(Hostile, BatchesOfLoginsAreRefusedWhole) {
    Start({});
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    const int before = gate_->Logins();
    for (int logins : {2, 300}) {
        std::string batch = "[";
        for (int i = 0; i < logins; ++i)
            batch += (i ? "," : "") + LoginBody("ana", "adivina" + std::to_string(i), i);
        batch += "]";
        zrpc::test::HttpMessage m =
            zrpc::test::RawExchange(server_->Port(), zrpc::test::HttpPost("/rpc", batch));
        EXPECT_EQ(m.Status, 200);
        EXPECT_NE(ErrorMessage(m).find(logins > 32 ? "a lo sumo 32 llamadas"
                                                   : "a lo sumo un inicio de sesión"),
                  std::string::npos)
            << m.Body;
    }
    EXPECT_EQ(gate_->Logins(), before); // no password was checked
    EXPECT_EQ(DesktopRows(*desktop), 2u);
}

TEST_P(Hostile, LoginsWaitApartFromTheLoopsAndAFullQueueIsRefusedAtOnce) {
    zrpc::RpcServerOptions o;
    o.PasswordThreads = 1;
    o.PasswordQueue = 2;
    Start(o);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    gate_->Close();
    constexpr int kClients = 8;
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        fds.push_back(zrpc::test::ConnectLoopback(server_->Port(), 60));
        ASSERT_GE(fds.back(), 0);
        ASSERT_TRUE(zrpc::test::SendAll(
            fds.back(),
            zrpc::test::HttpPost("/rpc", LoginBody("luis", ustr::ToUtf8(demo_->LuisPassword)))));
        // The first holds the password thread before the others come.
        if (i == 0) {
            ASSERT_TRUE(gate_->WaitForWaiting(1));
        }
    }
    // One checks its password, two wait their turn; the rest are told at once (the wait for
    // their answers is bounded generously, and ends as soon as all of them came).
    int busy = 0;
    std::vector<int> waiting = fds;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (busy < kClients - 3 && std::chrono::steady_clock::now() < limit) {
        std::vector<pollfd> ps;
        for (int fd : waiting)
            ps.push_back(pollfd{fd, POLLIN, 0});
        if (::poll(ps.data(), ps.size(), 1000) <= 0)
            continue;
        for (const auto& p : ps) {
            if (!(p.revents & POLLIN))
                continue;
            zrpc::test::HttpMessage m;
            ASSERT_TRUE(zrpc::test::ReadHttpMessage(p.fd, m));
            EXPECT_EQ(m.Status, 503);
            EXPECT_EQ(ErrorMessage(m), "Servidor ocupado, intente de nuevo.");
            ++busy;
            waiting.erase(std::find(waiting.begin(), waiting.end(), p.fd));
        }
    }
    EXPECT_EQ(busy, kClients - 3);
    // The loops are free: the desktop is served while the logins wait.
    EXPECT_EQ(DesktopRows(*desktop), 2u);
    gate_->Open();
    EXPECT_EQ(waiting.size(), 3u);
    for (int fd : waiting) {
        zrpc::test::HttpMessage m;
        ASSERT_TRUE(zrpc::test::ReadHttpMessage(fd, m));
        EXPECT_EQ(ErrorMessage(m), "");
    }
    for (int fd : fds)
        ::close(fd);
    EXPECT_EQ(gate_->Logins(), 1 + 3);
}

// One clerk's right password in a loop holds two waiting places at most, and another user's
// login takes the newest of them when the queue is full.
TEST_P(Hostile, OneUsersLoginsHoldASmallShareAndAnotherUsersLoginAlwaysGetsAPlace) {
    zrpc::RpcServerOptions o;
    o.PasswordThreads = 1;
    o.PasswordQueue = 2;
    o.PasswordsPerUser = 2;
    Start(o);
    gate_->Close();
    const std::string ana = ustr::ToUtf8(demo_->AnaPassword);
    std::vector<int> anas{SendLogin("ana", ana, "127.0.0.2")};
    ASSERT_TRUE(gate_->WaitForWaiting(1)); // the first holds the password thread
    for (int i = 0; i < 11; ++i)
        anas.push_back(SendLogin("ana", ana, "127.0.0.2"));
    std::vector<std::string> busy = Answers(anas, 9); // two wait their turn
    EXPECT_EQ(std::count(busy.begin(), busy.end(), std::string(kBusy)), 9);
    std::vector<int> luis{SendLogin("luis", ustr::ToUtf8(demo_->LuisPassword), "127.0.0.3")};
    // Luis's login takes the place of Ana's newest, which is told at once.
    EXPECT_EQ(Answers(anas, 1), std::vector<std::string>{kBusy});
    gate_->Open();
    EXPECT_EQ(Answers(luis, 1), std::vector<std::string>{""});
    EXPECT_EQ(Answers(anas, 2), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(gate_->Logins(), 3);
}

// Unknown names from many addresses are refused as wrong passwords are, while every password
// thread is held: none of them reaches a password check, and a user's login still gets a place.
TEST_P(Hostile, UnknownNamesTakeNoPasswordPlace) {
    zrpc::RpcServerOptions o;
    o.PasswordThreads = 1;
    o.PasswordQueue = 2;
    Start(o);
    gate_->Close();
    std::vector<int> held{SendLogin("ana", "mal", "127.0.0.2")};
    ASSERT_TRUE(gate_->WaitForWaiting(1));
    std::vector<int> unknown;
    for (int i = 0; i < 40; ++i) {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        unknown.push_back(SendLogin("intruso" + std::to_string(i), "x", from.c_str()));
    }
    std::vector<std::string> got = Answers(unknown, 40);
    EXPECT_EQ(std::count(got.begin(), got.end(), std::string("Usuario o contraseña incorrectos.")),
              40);
    std::vector<int> luis{SendLogin("luis", ustr::ToUtf8(demo_->LuisPassword), "127.0.0.3")};
    gate_->Open();
    EXPECT_EQ(Answers(luis, 1), std::vector<std::string>{""});
    EXPECT_EQ(Answers(held, 1), std::vector<std::string>{"Usuario o contraseña incorrectos."});
    EXPECT_EQ(gate_->Logins(), 2);
}

TEST_P(Hostile, LoginOfAClientThatHasGoneIsDropped) {
    zrpc::RpcServerOptions o;
    o.PasswordThreads = 1;
    Start(o);
    gate_->Close();
    int first = zrpc::test::ConnectLoopback(server_->Port(), 60);
    ASSERT_TRUE(zrpc::test::SendAll(first, zrpc::test::HttpPost("/rpc", LoginBody("ana", "x"))));
    ASSERT_TRUE(gate_->WaitForWaiting(1));
    int gone = zrpc::test::ConnectLoopback(server_->Port(), 60, "127.0.0.3");
    ASSERT_TRUE(zrpc::test::SendAll(gone, zrpc::test::HttpPost("/rpc", LoginBody("ana", "y"))));
    // The client leaves, and the server's end of its connection has taken that before its turn.
    ASSERT_TRUE(zrpc::test::EndSending(gone));
    ::close(gone);
    gate_->Open();
    EXPECT_TRUE(LogHas("client=127.0.0.3 0us http=499"));
    EXPECT_EQ(gate_->Logins(), 1);
    ::close(first);
}

TEST_P(Hostile, GuessesSlowDownThenLockTheUserAndTheRightPasswordWorksOnceItEnds) {
    zrpc::RpcServerOptions o;
    o.Throttle.FreeFailures = 2;
    o.Throttle.FirstDelay = 20ms;
    o.Throttle.MaxDelay = 40ms;
    o.Throttle.UserLockAfter = 5;
    o.Throttle.LockTime = 2s;
    Start(o);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    const std::string luis = ustr::ToUtf8(demo_->LuisPassword);
    // From several addresses: the user's own count locks it.
    const char* from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (const char* address : from)
        EXPECT_EQ(TryLogin("luis", "adivina", address), "Usuario o contraseña incorrectos.");
    EXPECT_EQ(TryLogin("LUIS", "otra", "127.0.0.6"),
              "Demasiados intentos fallidos: el inicio de sesión queda bloqueado durante 2 "
              "segundos. Intente de nuevo después.");
    const std::string locked = TryLogin("luis", luis);
    EXPECT_NE(locked.find("bloqueado durante"), std::string::npos) << locked;
    EXPECT_TRUE(LogHas("method=login user=luis client=127.0.0.4"));
    // Others are served, and log in, meanwhile.
    EXPECT_EQ(DesktopRows(*desktop), 2u);
    EXPECT_EQ(TryLogin("ana", ustr::ToUtf8(demo_->AnaPassword), "127.0.0.6"), "");
    // Once the lock ends the right password logs in (asked a bounded number of times).
    std::string last = locked;
    for (int i = 0; i < 300 && !last.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        last = TryLogin("luis", luis);
    }
    EXPECT_EQ(last, "");
}

TEST_P(Hostile, GuessesFromOneAddressLockThatAddressOnly) {
    zrpc::RpcServerOptions o;
    o.Throttle.FreeFailures = 100;
    o.Throttle.AddressLockAfter = 6;
    o.Throttle.LockTime = 10min;
    Start(o);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(TryLogin("nadie" + std::to_string(i), "x", "127.0.0.9"),
                  i < 5 ? "Usuario o contraseña incorrectos."
                        : "Demasiados intentos fallidos: el inicio de sesión queda bloqueado "
                          "durante 10 minutos. Intente de nuevo después.");
    const std::string ana = ustr::ToUtf8(demo_->AnaPassword);
    EXPECT_NE(TryLogin("ana", ana, "127.0.0.9").find("10 minutos"), std::string::npos);
    EXPECT_EQ(TryLogin("ana", ana, "127.0.0.10"), "");
}

TEST_P(Hostile, GuessesFromElsewhereDoNotLockAUserOutOfAnAddressSheLoggedInFrom) {
    zrpc::RpcServerOptions o;
    o.Throttle.FreeFailures = 100;
    o.Throttle.UserLockAfter = 3;
    o.Throttle.LockTime = 10min;
    Start(o);
    const std::string luis = ustr::ToUtf8(demo_->LuisPassword);
    EXPECT_EQ(TryLogin("luis", luis, "127.0.0.20"), ""); // her desk
    for (const char* from : {"127.0.0.21", "127.0.0.22"})
        EXPECT_EQ(TryLogin("luis", "adivina", from), "Usuario o contraseña incorrectos.");
    const std::string locked = "Demasiados intentos fallidos: el inicio de sesión queda "
                               "bloqueado durante 10 minutos. Intente de nuevo después.";
    EXPECT_EQ(TryLogin("luis", "adivina", "127.0.0.23"), locked);
    EXPECT_EQ(TryLogin("luis", luis, "127.0.0.24"), locked); // a desk she never used
    EXPECT_EQ(TryLogin("luis", luis, "127.0.0.20"), "");
    // Guesses from her own desk count there, and lock it too.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(TryLogin("luis", "adivina", "127.0.0.20"), "Usuario o contraseña incorrectos.");
    EXPECT_EQ(TryLogin("luis", "adivina", "127.0.0.20"), locked);
    EXPECT_EQ(TryLogin("luis", luis, "127.0.0.20"), locked);
    // Until an administrator lifts it.
    zsrv::UnlockUser(*demo_->Connect(), u"Luis");
    EXPECT_EQ(TryLogin("luis", luis, "127.0.0.20"), "");
    EXPECT_EQ(TryLogin("luis", luis, "127.0.0.24"), "");
    EXPECT_THROW(zsrv::UnlockUser(*demo_->Connect(), u"nadie"), EServerError);
}

TEST_P(Hostile, AGoodLoginClearsItsAddresssCount) {
    zrpc::RpcServerOptions o;
    o.Throttle.FreeFailures = 100;
    o.Throttle.AddressLockAfter = 4;
    o.Throttle.LockTime = 10min;
    Start(o);
    const std::string ana = ustr::ToUtf8(demo_->AnaPassword);
    // An office behind one address: three typos, a good login, three more: never locked.
    for (int round = 0; round < 3; ++round) {
        for (const char* user : {"ana", "luis", "nadie"})
            EXPECT_EQ(TryLogin(user, "tecleo", "127.0.0.30"), "Usuario o contraseña incorrectos.");
        EXPECT_EQ(TryLogin("ana", ana, "127.0.0.30"), "") << round;
    }
    for (int i = 0; i < 3; ++i)
        TryLogin("nadie", "tecleo", "127.0.0.30");
    EXPECT_NE(TryLogin("nadie", "tecleo", "127.0.0.30").find("bloqueado"), std::string::npos);
}

// Two server processes on one database, as behind a load balancer: a guesser spreading her
// guesses over both gets no more than from one.
TEST_P(Hostile, GuessCountsAreSharedByEveryServerOnTheDatabase) {
    zrpc::RpcServerOptions o;
    o.Throttle.FreeFailures = 100;
    o.Throttle.UserLockAfter = 4;
    o.Throttle.LockTime = 10min;
    Start(o);
    zrpc::RpcServerOptions o2 = o;
    o2.Threads = 1;
    o2.Guesses = std::make_shared<zsrv::DbGuessStore>(demo_->Store);
    zrpc::test::LoopbackServer other(*gate_, o2);
    const char* from[] = {"127.0.0.40", "127.0.0.41", "127.0.0.42"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TryLoginAt(i % 2 ? other.Port() : server_->Port(), "luis", "adivina", from[i]),
                  "Usuario o contraseña incorrectos.");
    EXPECT_NE(TryLoginAt(other.Port(), "luis", "adivina", "127.0.0.43").find("bloqueado"),
              std::string::npos);
    EXPECT_NE(TryLogin("luis", ustr::ToUtf8(demo_->LuisPassword), "127.0.0.44").find("bloqueado"),
              std::string::npos);
    other.Stop();
}

// The counts live in the database: one statement counts a failure, and counts past their time
// start again and are deleted there.
TEST_P(Hostile, GuessCountsStartAgainAndAreDeletedPastTheirTime) {
    zsrv::DbGuessStore store(demo_->Store);
    for (int i = 0; i < 3; ++i)
        store.AddFailure("LUIS", "127.0.0.50", 1000 + i, 0);
    zrpc::GuessCounts c = store.Read("LUIS", "127.0.0.50");
    EXPECT_EQ(c.UserHere.Failures, 3);
    EXPECT_EQ(c.User.Failures, 3);
    EXPECT_EQ(c.Address.Failures, 3);
    EXPECT_DOUBLE_EQ(c.Address.Last, 1002);
    EXPECT_FALSE(c.KnownAddress);
    c = store.AddFailure("LUIS", "127.0.0.51", 5000, 4000);
    EXPECT_EQ(c.User.Failures, 1); // quiet since before 4000
    EXPECT_EQ(c.UserHere.Failures, 1);
    store.Succeeded("LUIS", "127.0.0.50", 5001);
    c = store.Read("LUIS", "127.0.0.50");
    EXPECT_TRUE(c.KnownAddress);
    EXPECT_EQ(c.UserHere.Failures, 0);
    EXPECT_EQ(c.Address.Failures, 0);
    EXPECT_EQ(c.User.Failures, 1);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_INTEN"), 3);
    store.Expire(4500, 0);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_INTEN"), 3); // all of 5000
    store.Expire(6000, 6000);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_INTEN"), 0);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_UDIRE"), 0);
}

TEST_P(Hostile, SilentConnectionsPastTheirAddresssLimitAreClosedAndOthersStillConnect) {
    zrpc::RpcServerOptions o;
    o.MaxConnectionsPerAddress = 20;
    Start(o);
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(zrpc::test::ConnectLoopback(server_->Port(), 30, "127.0.0.5"));
        ASSERT_GE(silent.back(), 0);
    }
    // One more from there is closed at once; a desktop elsewhere logs in and reads.
    int extra = zrpc::test::ConnectLoopback(server_->Port(), 30, "127.0.0.5");
    ASSERT_GE(extra, 0);
    char c;
    EXPECT_EQ(::recv(extra, &c, 1, 0), 0);
    ::close(extra);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    EXPECT_EQ(DesktopRows(*desktop), 2u);
    // A silent one that goes leaves room for another, once the server has seen it go (the
    // desktop's connection stays).
    ::close(silent.back());
    silent.pop_back();
    ASSERT_TRUE(
        zrpc::test::WaitUntil([&] { return server_->OpenConnections() <= silent.size() + 1; }));
    EXPECT_EQ(TryLogin("ana", ustr::ToUtf8(demo_->AnaPassword), "127.0.0.5"), "");
    for (int fd : silent)
        ::close(fd);
}

TEST_P(Hostile, RequestsInFlightPastTheirAddresssLimitAreToldBusy) {
    zrpc::RpcServerOptions o;
    o.MaxRequestsPerAddress = 1;
    Start(o);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    gate_->Close();
    const std::string body =
        zrpc::test::HttpPost("/rpc", LoginBody("luis", ustr::ToUtf8(demo_->LuisPassword)));
    std::vector<int> held{zrpc::test::ConnectLoopback(server_->Port(), 60, "127.0.0.7")};
    ASSERT_TRUE(zrpc::test::SendAll(held.back(), body));
    ASSERT_TRUE(gate_->WaitForWaiting(1)); // in flight until the gate opens
    EXPECT_EQ(TryLogin("luis", "x", "127.0.0.7"), "Servidor ocupado, intente de nuevo.");
    EXPECT_EQ(DesktopRows(*desktop), 2u); // from another address, served
    gate_->Open();
    for (int fd : held) {
        zrpc::test::HttpMessage m;
        ASSERT_TRUE(zrpc::test::ReadHttpMessage(fd, m));
        EXPECT_EQ(ErrorMessage(m), "");
        ::close(fd);
    }
}

// A header sent a byte at a time, each byte well inside the idle timeout, is cut once ReadTimeout
// has passed since its first byte, and a desktop is served meanwhile. The trickle is paced by
// waiting for the server to close (at least 10 ms a byte), so it outlasts the timeout by far.
TEST_P(Hostile, TricklingHeaderIsCutAfterTheReadTimeoutWhileADesktopIsServed) {
    zrpc::RpcServerOptions o;
    o.ReadTimeout = 300ms;
    o.IdleTimeout = 600s;
    Start(o);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    int fd = zrpc::test::ConnectLoopback(server_->Port(), 60, "127.0.0.11");
    ASSERT_GE(fd, 0);
    const std::string header =
        "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Relleno: " + std::string(4000, 'a');
    bool cut = false;
    std::size_t sent = 0;
    while (!cut && sent < header.size()) {
        if (::send(fd, header.data() + sent, 1, MSG_NOSIGNAL) != 1)
            break; // reset by the server
        if (++sent == 1) {
            EXPECT_EQ(DesktopRows(*desktop), 2u); // while the header trickles
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            char c;
            const ssize_t n = ::recv(fd, &c, 1, 0);
            ASSERT_LE(n, 0) << "the server answered a header it has not had whole";
            cut = true;
        }
    }
    EXPECT_LT(sent, header.size()) << "the header was taken whole, never cut";
    ::close(fd);
    EXPECT_EQ(DesktopRows(*desktop), 2u);
}

// Connections of one address that ask for large answers and never read them hold no more than
// the address's bound (plus one answer per event loop); the others of that address are told
// busy, a desktop elsewhere is served, and the memory is given back once they close.
TEST_P(Hostile, UnreadAnswersHoldTheirAddresssBoundAndGiveItBackWhenClosed) {
    WriteLargeNotes(2500);
    zrpc::RpcServerOptions o;
    o.MaxHeldBytesPerAddress = 24u << 20;
    o.WriteTimeout = 10min;
    Start(o); // two event loops
    const std::string token = AnaToken();
    const std::string request = NotesRequest(token);
    const std::size_t answer = zrpc::test::RawExchange(server_->Port(), request).Body.size();
    ASSERT_GT(answer, 9u << 20);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    const std::size_t before = Resident();

    constexpr std::size_t kReaders = 80; // unbounded, they would hold more than 500 MB
    std::vector<int> silent;
    for (std::size_t i = 0; i < kReaders; ++i) {
        silent.push_back(zrpc::test::ConnectLoopback(server_->Port(), 60, "127.0.0.60"));
        ASSERT_GE(silent.back(), 0);
        ASSERT_TRUE(zrpc::test::SendAll(silent.back(), request));
    }
    ASSERT_TRUE(
        zrpc::test::WaitUntil([&] { return AnsweredFrom("127.0.0.60") == kReaders; }, 120s));
    const std::size_t bound = o.MaxHeldBytesPerAddress + 2 * answer;
    EXPECT_LE(server_->Server().HeldBytes(), bound);
    EXPECT_GT(server_->Server().HeldBytes(), 0u);
    const std::size_t during = Resident();
    if (kResidentFollowsTheServer) {
        EXPECT_LT(during, before + bound + (48u << 20))
            << "grew " << (during - before) / 1024 << " KB";
    }
    // Another address is served meanwhile; this one is told to wait.
    EXPECT_EQ(DesktopRows(*desktop), 2u);
    {
        int fd = zrpc::test::ConnectLoopback(server_->Port(), 60, "127.0.0.60");
        zrpc::test::HttpMessage m;
        ASSERT_TRUE(zrpc::test::SendAll(fd, request) && zrpc::test::ReadHttpMessage(fd, m));
        EXPECT_EQ(m.Status, 503);
        EXPECT_EQ(ErrorMessage(m), kBusy);
        ::close(fd);
    }

    for (int fd : silent)
        ::close(fd);
    ASSERT_TRUE(zrpc::test::WaitUntil(
        [&] { return server_->Server().HeldBytes() == 0 && server_->OpenConnections() <= 1; }));
    const std::size_t after = Resident();
    if (kResidentFollowsTheServer) {
        EXPECT_LT(after, before + (32u << 20)) << "kept " << (after - before) / 1024 << " KB";
    }
}

// A read whose answer would pass the limit is refused with a message the desktop shows; the
// session goes on.
TEST_P(Hostile, AReadPastTheAnswerLimitIsRefusedSayingSo) {
    WriteLargeNotes(400); // some 1.6 MB
    zrpc::RpcServerOptions o;
    o.MaxAnswerBytes = 1u << 20;
    Start(o);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    try {
        desktop->AS_GetRecords(u"DtsPGnNotas", u"", {});
        ADD_FAILURE() << "a 1.6 MB answer went past a 1 MB limit";
    } catch (const EServerError& e) {
        EXPECT_EQ(e.Message(), u"La respuesta supera el tamaño máximo de 1 MB que envía el "
                               u"servidor. Acote la consulta para traer menos filas.");
    }
    EXPECT_EQ(DesktopRows(*desktop), 2u);
}

// What a change did is always said, however large the rows it brings back: a change set whose
// answer passes the limit is answered, alone and with other tables' changes.
TEST_P(Hostile, AChangePastTheAnswerLimitIsStillAnswered) {
    zrpc::RpcServerOptions o;
    o.MaxAnswerBytes = 1u << 20;
    Start(o);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    const DataPacket notes = demo_->Ana()->AS_GetRecords(u"DtsPGnNotas", u"", {});
    const UnicodeString text(4000, u'x');
    auto inserts = [&](int from) { // some 1.2 MB of rows
        Delta d = EmptyDelta(notes);
        for (int i = 0; i < 300; ++i)
            d.Rows.push_back(InsertRow(notes,
                                       {{u"COD_EMPR", Variant(std::int16_t{1})},
                                        {u"NOM_FORM", Variant(u"F")},
                                        {u"NOM_CAMP", Variant(u"C")},
                                        {u"LLA_REGI", Variant(ustr::IntToStr(from + i))},
                                        {u"COD_USUA", Variant(u"ANA")},
                                        {u"FEC_NOTA", Variant(dt::Now())},
                                        {u"TEX_NOTA", Variant(text)}},
                                       i + 1));
        return d;
    };
    const ApplyResult alone = desktop->AS_ApplyUpdates(u"DtsPGnNotas", inserts(0), 0);
    EXPECT_EQ(alone.ErrorCount, 0);
    EXPECT_EQ(alone.Applied.size(), 300u);
    const std::vector<ApplyResult> together =
        desktop->AS_ApplyUpdatesAll({{u"DtsPGnNotas", inserts(1000)}});
    ASSERT_EQ(together.size(), 1u);
    EXPECT_TRUE(together[0].Committed);
    EXPECT_EQ(together[0].Applied.size(), 300u);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_NOTAS"), 600);
}

// An answer its client takes nothing of closes the connection after the write timeout, and what
// it held is let go.
TEST_P(Hostile, AnAnswerNobodyReadsClosesItsConnectionAfterTheWriteTimeout) {
    WriteLargeNotes(2500);
    zrpc::RpcServerOptions o;
    o.WriteTimeout = 300ms;
    Start(o);
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    int fd = zrpc::test::ConnectLoopback(server_->Port(), 60, "127.0.0.61");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(zrpc::test::SendAll(fd, NotesRequest(AnaToken())));
    EXPECT_TRUE(LogHas("(unread answer) client=127.0.0.61"));
    EXPECT_TRUE(zrpc::test::WaitUntil([&] { return server_->Server().HeldBytes() == 0; }));
    EXPECT_TRUE(zrpc::test::WaitUntil([&] { return server_->OpenConnections() <= 1; }));
    EXPECT_EQ(DesktopRows(*desktop), 2u);
    ::close(fd);
}

// Short of descriptors (a lowered limit), the address with the most connections loses its
// oldest idle ones, one for each that comes: another address keeps its connections and a desktop
// from a new address logs in and is served.
TEST_P(Hostile, ShortOfDescriptorsTheBusiestAddressLosesItsOldestIdleConnections) {
    zrpc::RpcServerOptions o;
    // Room for some 100 descriptors more than this process has open now (the clients' ends of
    // the connections below are not counted: the server counts its own from what it had at start).
    constexpr std::size_t kRoom = 100;
    o.MaxDescriptors = OpenDescriptors() + kRoom;
    o.DescriptorReserve = 20;
    Start(o);
    std::vector<int> other; // an office of three
    for (int i = 0; i < 3; ++i)
        other.push_back(zrpc::test::ConnectLoopback(server_->Port(), 60, "127.0.0.81"));
    ASSERT_TRUE(zrpc::test::WaitUntil([&] { return server_->OpenConnections() == 3; }));
    constexpr std::size_t kFlood = 150;
    std::vector<int> flood;
    for (std::size_t i = 0; i < kFlood; ++i) {
        flood.push_back(zrpc::test::ConnectLoopback(server_->Port(), 60, "127.0.0.80"));
        ASSERT_GE(flood.back(), 0);
    }
    auto closed = [](int fd) {
        pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
        char c;
        return ::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    };
    // Settled: the server has taken every connection (each is open, or was closed and said so
    // when it was chosen), holds what its limit leaves, and the flood's closed ones have seen it.
    std::size_t kept = 0;
    ASSERT_TRUE(zrpc::test::WaitUntil([&] {
        const auto log = server_->Log();
        const auto said = static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [](const auto& e) { return e.Method == "(descriptors)"; }));
        const std::size_t open = server_->OpenConnections();
        const auto shut =
            static_cast<std::size_t>(std::count_if(flood.begin(), flood.end(), closed));
        kept = kFlood - shut;
        return open + said == kFlood + other.size() && open + o.DescriptorReserve <= kRoom &&
               open == kept + other.size() && shut == said;
    }));
    EXPECT_GT(kept, 30u);
    // The oldest went, the newest stay.
    for (std::size_t i = 0; i < kFlood; ++i)
        EXPECT_EQ(closed(flood[i]), i < kFlood - kept) << i;
    for (int fd : other)
        EXPECT_FALSE(closed(fd));
    EXPECT_TRUE(LogHas("(descriptors) client=127.0.0.80"));
    // A new address is let in and served.
    auto desktop = remote_->Login(u"ana", demo_->AnaPassword);
    EXPECT_EQ(DesktopRows(*desktop), 2u);
    for (int fd : other)
        EXPECT_FALSE(closed(fd));
    for (int fd : flood)
        ::close(fd);
    for (int fd : other)
        ::close(fd);
}

// Through a trusted proxy a request is its client's, as X-Forwarded-For names it last; anyone
// else's X-Forwarded-For is not read.
TEST_P(Hostile, OnlyATrustedProxySaysWhoTheClientIs) {
    zrpc::RpcServerOptions o;
    o.TrustedProxies = {"127.0.0.90"};
    o.Throttle.FreeFailures = 100;
    Start(o);
    struct Case {
        const char* From;
        const char* Forwarded; // the header's value, or null for none
        const char* Client;    // as the log names it
    } cases[] = {
        {"127.0.0.90", "10.1.2.3", "10.1.2.3"},
        {"127.0.0.90", "192.0.2.9, 10.1.2.4", "10.1.2.4"},
        {"127.0.0.90", "no es una dirección", "127.0.0.90"},
        {"127.0.0.90", nullptr, "127.0.0.90"},
        {"127.0.0.91", "10.1.2.5", "127.0.0.91"},
    };
    for (const Case& c : cases) {
        int fd = zrpc::test::ConnectLoopback(server_->Port(), 60, c.From);
        ASSERT_GE(fd, 0);
        const std::string extra =
            c.Forwarded ? std::string("X-Forwarded-For: ") + c.Forwarded + "\r\n" : "";
        zrpc::test::HttpMessage m;
        ASSERT_TRUE(zrpc::test::SendAll(
                        fd, zrpc::test::HttpPost("/rpc", LoginBody("luis", "adivina"), extra)) &&
                    zrpc::test::ReadHttpMessage(fd, m));
        ::close(fd);
        EXPECT_EQ(ErrorMessage(m), "Usuario o contraseña incorrectos.");
        EXPECT_TRUE(LogHas(std::string("method=login user=luis client=") + c.Client))
            << c.From << " " << (c.Forwarded ? c.Forwarded : "-");
    }
    // The guesses were counted for the clients: none of them is locked by the others'.
    zsrv::DbGuessStore store(demo_->Store);
    EXPECT_EQ(store.Read("LUIS", "10.1.2.3").Address.Failures, 1);
    EXPECT_EQ(store.Read("LUIS", "127.0.0.90").Address.Failures, 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, Hostile, Stores(), StoreOnlyName);

} // namespace
