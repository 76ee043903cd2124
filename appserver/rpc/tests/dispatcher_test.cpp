/*
 * Checks the RPC dispatcher in process: JSON text goes in, and the answer, the fake backend's
 * count of live sessions or the collected log entries are compared with what is expected.
 * Dispatcher tests that need a session log in first and splice the returned token into later
 * request bodies. Other tests exercise the token functions, the session registry, the stderr log
 * sink and the login throttle without a dispatcher. Session and throttle tests move time by adding
 * to a clock's Now field, so the order of clock steps and calls is part of each case.
 */
#include "appserver/rpc/rpcdispatcher.h"
#include "appserver/rpc/tests/fakeserver.h"
#include "appserver/rpc/tests/testvalues.h"
#include <boost/json.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

namespace json = boost::json;
using namespace zrpc;
using namespace zrpc::test;
using namespace std::chrono_literals;

namespace {

struct ManualClock {
    std::chrono::steady_clock::time_point Now{std::chrono::hours(1000)};
    // The returned function reads Now through this, so later changes to Now are seen at once. The
    // clock must therefore stay in place and outlive whatever holds the function.
    InMemorySessionRegistry::Clock Fn() {
        return [this] { return Now; };
    }
};

class DispatcherTest : public testing::Test {
protected:
    DispatcherTest()
        : registry(30min, clock.Fn()),
          dispatcher(backend, registry, [this](const RequestLogEntry& e) { log.push_back(e); }) {}

    // No answer becomes a JSON null, since parsing an empty string would throw. Tests that must
    // tell "no answer" apart call dispatcher.Handle directly.
    json::value Call(const std::string& body) {
        std::string answer = dispatcher.Handle(body);
        return answer.empty() ? json::value() : json::parse(answer);
    }

    // Opens a session through the dispatcher itself, so it adds a log entry like any other
    // request. If the login is refused, at("result") throws and the test ends there. The password
    // is spliced in unescaped, so it must hold no quote or backslash.
    std::string Login() {
        json::value a =
            Call(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"protocol":2,"user":"ana",)"
                 R"("password":")" +
                 ustr::ToUtf8(kPassword) + R"("}})");
        return std::string(a.at("result").at("token").as_string());
    }

    static std::string Replace(std::string s, const std::string& from, const std::string& to) {
        // The search resumes after the inserted text, so a replacement that contains the pattern
        // is not replaced again: "$T,$T" with "$T" to "$Tx" gives "$Tx,$Tx" and stops. The pattern
        // must not be empty, or the loop would not end.
        for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
        return s;
    }

    // Members are built in this order and destroyed in reverse: the registry needs the clock, the
    // dispatcher needs the backend and the registry, and the sessions held by the registry go
    // before the backend that counts them.
    FakeServerObject backend;
    ManualClock clock;
    InMemorySessionRegistry registry;
    std::vector<RequestLogEntry> log;
    RpcDispatcher dispatcher;
};

TEST(SessionToken, IsLongRandomAndKeptOnlyAsItsKeyedHash) {
    std::string a = NewSessionToken(), b = NewSessionToken();
    // Each hexadecimal digit carries 4 bits, so 64 digits make the 256.
    EXPECT_EQ(a.size(), 64u); // 256 bits
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_EQ(TokenKey(a).size(), 16u); // 128 bits
    EXPECT_EQ(TokenKey(a).find(a.substr(0, 8)), std::string::npos);
    // The same token must give the same key each time, or a session stored under its key could not
    // be found again.
    EXPECT_EQ(TokenKey(a), TokenKey(a));
    EXPECT_NE(TokenKey(a), TokenKey(b));
    // Tokens one character apart have unrelated keys.
    std::string c = a;
    // Swaps the last digit for a different valid one: '0' becomes '1', anything else becomes '0'.
    c.back() = c.back() == '0' ? '1' : '0';
    int same = 0;
    for (std::size_t i = 0; i < 16; ++i)
        same += TokenKey(a)[i] == TokenKey(c)[i];
    // Unrelated bytes agree by chance once in 256, about 0.06 matches over 16 positions, so six or
    // more would mean the keys share structure.
    EXPECT_LT(same, 6);
}

TEST(InMemorySessions, IdleSessionsGoAndUsedOnesStay) {
    ManualClock clock;
    FakeServerObject backend;
    InMemorySessionRegistry r(10min, clock.Fn());
    // Each Create gets its own server object straight from Login and no other reference is kept
    // here, so LiveSessions falls as soon as the registry lets a session go.
    r.Create("t1", backend.Login(kUser, kPassword), {kUser, u"7", u"A", {1}});
    r.Create("t2", backend.Login(kUser, kPassword), {kUser, u"7", u"A", {1}});
    ASSERT_TRUE(r.Find("t1"));
    EXPECT_EQ(r.Find("t1")->Info.User, kUser);
    EXPECT_FALSE(r.Find("t3"));
    clock.Now += 9min;
    r.Touch("t1");
    clock.Now += 2min; // t2 idle 11 min, t1 2 min
    EXPECT_EQ(r.Expire(), 1u);
    EXPECT_TRUE(r.Find("t1"));
    EXPECT_FALSE(r.Find("t2"));
    EXPECT_EQ(backend.Store().LiveSessions, 1); // the expired session's server object is gone
    // Now 13 minutes after the Touch and 11 after the last Find, so t1 is past the 10 minute limit
    // counted from either.
    clock.Now += 11min;
    EXPECT_FALSE(r.Find("t1")); // expired even before a sweep
    // No Expire call came in between: the failed Find itself released the server object.
    EXPECT_EQ(backend.Store().LiveSessions, 0);
    r.Create("t4", backend.Login(kUser, kPassword), {});
    r.Drop("t4");
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(backend.Store().LiveSessions, 0);
    r.Create("t5", backend.Login(kUser, kPassword), {});
    clock.Now += 9min;
    ASSERT_TRUE(r.Use("t5")); // found and marked used at once
    // Eleven minutes after Create but two after Use. Had Use not restarted the idle time, the Find
    // below would fail.
    clock.Now += 2min;
    EXPECT_TRUE(r.Find("t5"));
    EXPECT_FALSE(r.Use("t3"));
    clock.Now += 11min;
    EXPECT_FALSE(r.Use("t5"));
}

// What each refused request is answered, and the answers of the calls themselves: the golden
// cases of the wire (golden_test.cpp).

TEST_F(DispatcherTest, ErrorsCarryThePlatformClass) {
    // Two ways to fail are covered: a method that fails inside an open session, and a login that
    // is itself refused. Both must name the class under error.data.
    std::string token = Login();
    json::value a = Call(R"({"jsonrpc":"2.0","id":1,"method":"invoke","params":{"token":")" +
                         token + R"(","method":"Fallar"}})");
    EXPECT_EQ(a.at("error").at("data").at("class"), "EDatabaseError");
    a = Call(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"ana","password":"",)"
             R"("protocol":2}})");
    EXPECT_EQ(a.at("error").at("data").at("class"), "EServerError");
}

TEST_F(DispatcherTest, BatchAnswersEachCallAndNotificationsGetNoAnswer) {
    std::string token = Login();
    std::string session =
        R"({"jsonrpc":"2.0","method":"session","params":{"token":")" + token + R"("}})";
    EXPECT_EQ(dispatcher.Handle(session), ""); // a notification alone: nothing to answer
    EXPECT_EQ(dispatcher.Handle("[" + session + "," + session + "]"), "");
    // Four entries give three answers. The leading notification leaves no gap, so list[0] belongs
    // to the unknown method, list[1] to the bare number 1, which is not a request object, and
    // list[2] to the session call with id 2.
    json::value a = Call("[" + session + R"(,{"jsonrpc":"2.0","id":"x","method":"nada"},1,)" +
                         R"({"jsonrpc":"2.0","id":2,"method":"session","params":{"token":")" +
                         token + R"("}}])");
    ASSERT_TRUE(a.is_array());
    const auto& list = a.as_array();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].at("error").at("code").as_int64(), kMethodNotFound);
    EXPECT_EQ(list[1].at("error").at("code").as_int64(), kInvalidRequest);
    EXPECT_EQ(list[2].at("result").at("companies").as_array().size(), 2u);
}

// Past the answers' limit a read is refused saying so; what a login or a change did is said.
TEST_F(DispatcherTest, AnswersPastTheLimitAreRefusedForReadsOnly) {
    // A limit that no real answer fits: the login's token alone is 64 characters. Login still
    // succeeds below, which shows that its answer is let past the limit.
    dispatcher.LimitAnswers(8);
    const std::string token = Login();
    json::value a = Call(R"({"jsonrpc":"2.0","id":1,"method":"session","params":{"token":")" +
                         token + R"("}})");
    EXPECT_EQ(std::string(a.at("error").at("message").as_string()),
              ustr::ToUtf8(AnswerTooLargeMessage(8)));
    // A limit of 8 is told as 1 KB, so the size in the message is rounded up rather than shown as
    // zero.
    EXPECT_EQ(AnswerTooLargeMessage(8), u"La respuesta supera el tamaño máximo de 1 KB que envía "
                                        u"el servidor. Acote la consulta para traer menos filas.");
    Delta none; // an apply of no rows: its answer, a result, passes the limit too
    none.Fields = FakeFields();
    a = Call(R"({"jsonrpc":"2.0","id":2,"method":"applyUpdates","params":{"token":")" + token +
             R"(","provider":"DtsPNmGodtr","maxErrors":0,"delta":)" + ToJsonText(none) + "}}");
    EXPECT_TRUE(a.as_object().contains("result")) << json::serialize(a);
}

TEST_F(DispatcherTest, IdleSessionIsRefusedAndLogoutEndsTheSession) {
    std::string token = Login();
    std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"session","params":{"token":")" + token + R"("}})";
    // Steps of 29 minutes stay under the registry's 30. The second call comes 58 minutes after the
    // login and passes because the first one restarted the count.
    clock.Now += 29min;
    EXPECT_TRUE(Call(call).as_object().contains("result"));
    clock.Now += 29min; // the call above made it count from there
    EXPECT_TRUE(Call(call).as_object().contains("result"));
    clock.Now += 31min;
    EXPECT_EQ(Call(call).at("error").at("code").as_int64(), kSessionInvalid);
    // The refused call also released the server object; the test never asks the registry to sweep.
    EXPECT_EQ(backend.Store().LiveSessions, 0);

    token = Login();
    std::string logout =
        R"({"jsonrpc":"2.0","id":1,"method":"logout","params":{"token":")" + token + R"("}})";
    EXPECT_EQ(Call(logout).at("result"), true);
    EXPECT_EQ(backend.Store().LiveSessions, 0);
    // After the first logout the token names no session, so repeating it is an error and not a
    // silent success.
    EXPECT_EQ(Call(logout).at("error").at("code").as_int64(), kSessionInvalid);
}

TEST_F(DispatcherTest, LogHasMethodProviderUserAndDurationButNoSecret) {
    std::string token = Login();
    Call(R"({"jsonrpc":"2.0","id":1,"method":"getRecords","params":{"token":")" + token +
         R"(","provider":"DtsPNmGodtr"}})");
    Call(R"({"jsonrpc":"2.0","id":1,"method":"invoke","params":{"token":")" + token +
         R"(","method":"Eco","args":["secreto-del-argumento"]}})");
    // In a raw string the \n stays as a JSON escape, so the parsed provider name holds a real line
    // break. Written as is, it would split the log line in two.
    Call(R"({"jsonrpc":"2.0","id":1,"method":"getRecords","params":{"token":")" + token +
         R"(","provider":"linea\nfalsa"}})");
    // One entry per request, including the one that fails: login, getRecords, invoke, getRecords.
    // The assertion guards the indexing below.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].Method, "login");
    EXPECT_EQ(log[0].User, "ana");
    EXPECT_EQ(log[1].Method, "getRecords");
    EXPECT_EQ(log[1].Provider, "DtsPNmGodtr");
    EXPECT_EQ(log[1].User, "ana");
    EXPECT_EQ(log[1].ErrorCode, 0);
    // For an invoke, the Provider column holds the name of the invoked method; its arguments are
    // not logged.
    EXPECT_EQ(log[2].Provider, "Eco");
    EXPECT_EQ(log[3].ErrorCode, kServerError);
    // rfind with position 0 matches at the start only, making this a prefix test. The rest of the
    // line holds the measured duration, which varies.
    EXPECT_EQ(
        FormatLogLine(log[1]).rfind("rpc method=getRecords provider=DtsPNmGodtr user=ana ", 0), 0u);
    for (const auto& e : log) {
        std::string line = FormatLogLine(e);
        EXPECT_EQ(line.find(token), std::string::npos);
        EXPECT_EQ(line.find(ustr::ToUtf8(kPassword)), std::string::npos);
        EXPECT_EQ(line.find("secreto"), std::string::npos);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

// Arbitrary bytes and mutated valid requests: always a well-formed JSON-RPC answer (or none for
// notifications), never a crash or a hang. Bounded by count and time.
// Many threads logging at once: every line comes out whole, exactly once.
TEST(StderrLog, LinesFromManyThreadsComeOutWholeAndOnce) {
    // A writable array, because mkstemp puts the chosen name over the X characters in place.
    char path[] = "/tmp/zvlogXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Keeps the real stderr so it can be put back. Until then whatever the process writes to
    // stderr lands in the file, so an early return from here to the restore would leave it
    // redirected.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    {
        // The threads hold the sink by reference, so they are joined before this scope ends, and
        // stderr is restored after that.
        RpcLogSink sink = StderrLogSink();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&sink, t] {
                // Thread number and counter together make all 4000 lines distinct, so a lost or
                // repeated line can be told from its neighbours.
                for (int i = 0; i < 500; ++i) {
                    RequestLogEntry e;
                    e.Method = "getRecords";
                    e.Provider = "P" + std::to_string(t);
                    e.User = "u" + std::to_string(i);
                    e.Duration = std::chrono::microseconds(i);
                    sink(e);
                }
            });
        for (auto& th : threads)
            th.join();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Opened anew by path to read from the start; the offset of fd has moved along with the
    // writes.
    std::ifstream in(path);
    // A multiset keeps repeats, which a set would hide.
    std::multiset<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    ::close(fd);
    ::unlink(path);
    ASSERT_EQ(lines.size(), 8u * 500u);
    // A sample is enough beside the total count: i takes 0, 97, 194, 291, 388 and 485, six lines
    // for each of the 8 threads.
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 500; i += 97) {
            RequestLogEntry e;
            e.Method = "getRecords";
            e.Provider = "P" + std::to_string(t);
            e.User = "u" + std::to_string(i);
            e.Duration = std::chrono::microseconds(i);
            EXPECT_EQ(lines.count(FormatLogLine(e)), 1u) << FormatLogLine(e);
        }
}

TEST_F(DispatcherTest, RandomInputAlwaysGetsAJsonRpcAnswer) {
    std::string token = Login();
    // Starting points for mutation. $T is replaced by the live token, so lightly edited requests
    // can get past the session check into the calls behind it.
    const std::vector<std::string> seeds = {
        R"({"jsonrpc":"2.0","id":1,"method":"getRecords","params":{"token":"$T","provider":"DtsPNmGodtr","commandText":"","params":[{"name":"EMPRESA","dataType":"ftSmallint","paramType":"ptInput","value":{"smallint":1}}]}})",
        R"({"jsonrpc":"2.0","id":2,"method":"applyUpdates","params":{"token":"$T","provider":"DtsPNmGodtr","maxErrors":-1,"delta":{"fields":[{"name":"EMPRESA","dataType":"ftSmallint","size":0,"required":true,"providerFlags":7}],"rows":[{"id":1,"kind":"ukModify","oldValues":[{"smallint":1}],"newValues":[{"smallint":2}],"changed":[true]}]}}})",
        R"({"jsonrpc":"2.0","id":"x","method":"invoke","params":{"token":"$T","method":"Duplicar","args":[21,null,{"array":[{"date":"1.5"},{"blob":"AAE="}],"low":1}]}})",
        R"({"jsonrpc":"2.0","id":3,"method":"login","params":{"user":"ana","password":"no","protocol":2}})",
        R"([{"jsonrpc":"2.0","id":4,"method":"session","params":{"token":"$T"}},{"jsonrpc":"2.0","method":"session","params":{"token":"$T"}}])",
    };
    // Mostly JSON punctuation, digits and the letters of true, false and null, so that edits often
    // stay close to valid JSON and reach deeper than the parser.
    const std::string alphabet = "{}[]\",:0123456789-.eE truefalsnul\\u\"$";
    std::mt19937 rng(20240611);
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap around; that is why the edit loop
    // below stops once the input is empty.
    auto pick = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    auto checkAnswer = [](const json::value& a) {
        const auto& o = a.as_object();
        EXPECT_EQ(o.at("jsonrpc"), "2.0");
        EXPECT_TRUE(o.contains("id"));
        // Comparing the two booleans for difference demands exactly one of result and error.
        EXPECT_NE(o.contains("result"), o.contains("error"));
        if (auto* e = o.if_contains("error")) {
            std::int64_t code = e->at("code").as_int64();
            EXPECT_TRUE(code == kParseError || code == kInvalidRequest || code == kMethodNotFound ||
                        code == kInvalidParams || code == kInternalError || code == kServerError ||
                        code == kSessionInvalid)
                << code;
            EXPECT_TRUE(e->at("message").is_string());
        }
    };
    auto deadline = std::chrono::steady_clock::now() + 4s;
    int runs = 0;
    for (; runs < 20000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        std::string input;
        // One run in four sends 0 to 119 random bytes; the others send a seed with one to four
        // edits.
        if (runs % 4 == 0) {
            std::size_t n = pick(120);
            for (std::size_t i = 0; i < n; ++i)
                input += static_cast<char>(pick(256));
        } else {
            input = Replace(seeds[pick(seeds.size())], "$T", token);
            int edits = 1 + static_cast<int>(pick(4));
            for (int k = 0; k < edits && !input.empty(); ++k) {
                std::size_t at = pick(input.size());
                switch (pick(5)) {
                case 0:
                    input[at] = alphabet[pick(alphabet.size())];
                    break;
                case 1:
                    input.erase(at, 1 + pick(8));
                    break;
                case 2:
                    input.insert(at, 1, alphabet[pick(alphabet.size())]);
                    break;
                case 3:
                    // Cuts the input off, as a truncated message would be. Cutting at 0 leaves it
                    // empty and ends the edits.
                    input.resize(at);
                    break;
                default:
                    input.insert(at, input.substr(pick(input.size()), pick(30)));
                    break;
                }
            }
        }
        std::string answer = dispatcher.Handle(input);
        if (answer.empty())
            continue; // notifications only
        std::error_code ec;
        json::value a = json::parse(answer, ec);
        ASSERT_FALSE(ec) << "input: " << input << "\nanswer: " << answer;
        if (a.is_array()) {
            // A batch with nothing to answer must give empty text, so an empty array is wrong
            // here.
            ASSERT_FALSE(a.as_array().empty());
            for (const auto& x : a.as_array())
                checkAnswer(x);
        } else {
            checkAnswer(a);
        }
        // The EXPECT checks in checkAnswer do not stop the test. This prints the input that broke
        // them and ends the loop, so one bad case does not repeat thousands of times.
        if (HasFailure()) {
            ADD_FAILURE() << "input: " << input << "\nanswer: " << answer;
            break;
        }
    }
    EXPECT_GT(runs, 500); // the bound is time on a slow machine, never a near-empty run
}

} // namespace

namespace {

struct ThrottleClock {
    std::chrono::system_clock::time_point Now = std::chrono::system_clock::time_point() + 1h;
};

TEST(LoginThrottle, FailuresPastTheFreeOnesMakeTheNextAttemptWaitLongerEachTime) {
    ThrottleClock clock;
    LoginThrottleOptions o;
    o.FreeFailures = 2;
    o.FirstDelay = 1s;
    o.MaxDelay = 4s;
    // Out of reach in six failures, so the lock cannot mix with the growing waits.
    o.UserLockAfter = 100;
    LoginThrottle t(o, [&] { return clock.Now; });
    UnicodeString locked;
    // The two free failures cost nothing, the third costs 1 s, then the wait doubles to 2 s and 4
    // s and stays at MaxDelay.
    const std::chrono::milliseconds expected[] = {0ms, 0ms, 1s, 2s, 4s, 4s};
    for (auto wait : expected) {
        ASSERT_EQ(t.Check(u"luis", "10.0.0.1"), u"");
        EXPECT_EQ(t.Failed(u"luis", "10.0.0.1", false, locked), wait);
        EXPECT_EQ(locked, u"");
        if (wait.count() == 0)
            continue;
        // Inside the wait, from anywhere and in any case of the name: refused, saying how long.
        clock.Now += wait - 1ms;
        // One millisecond is left, told as a full second. The leading space and the capitals must
        // still count as the same user.
        EXPECT_EQ(t.Check(u" LUIS", "10.0.0.2"),
                  u"Demasiados intentos fallidos: espere 1 segundo antes de intentarlo de nuevo.");
        // Reaches the end of the wait exactly; the Check at the top of the next round must then
        // pass.
        clock.Now += 1ms;
    }
    EXPECT_EQ(t.Check(u"ana", "10.0.0.1"), u""); // the address is far from its own limit
    clock.Now += 16min;
    EXPECT_EQ(t.Failed(u"luis", "10.0.0.3", false, locked), 0ms); // counted from nothing again
}

TEST(LoginThrottle, LockEndsAfterItsTimeAndQuietFailuresAreForgotten) {
    ThrottleClock clock;
    LoginThrottleOptions o;
    // High enough that no wait between attempts interferes with the lock being tested.
    o.FreeFailures = 100;
    o.UserLockAfter = 3;
    o.LockTime = 15min;
    LoginThrottle t(o, [&] { return clock.Now; });
    UnicodeString locked;
    // Each failure comes from a different address, so it is the user's own count that reaches
    // three.
    t.Failed(u"luis", "a", false, locked);
    t.Failed(u"luis", "b", false, locked);
    EXPECT_EQ(locked, u"");
    t.Failed(u"luis", "c", false, locked);
    EXPECT_NE(locked.find(u"bloqueado durante 15 minutos"), UnicodeString::npos);
    clock.Now += 14min;
    EXPECT_NE(t.Check(u"luis", "d").find(u"bloqueado durante 1 minuto."), UnicodeString::npos);
    // Exactly 15 minutes after the third failure: the lock is over at its end, not one step later.
    clock.Now += 1min;
    EXPECT_EQ(t.Check(u"luis", "d"), u"");
    // Still at its limit: one more failure locks again; a quiet lock time later it is forgotten.
    t.Failed(u"luis", "d", false, locked);
    EXPECT_NE(locked, u"");
    // Covers the second 15 minute lock and a further quiet 15 minutes, so the next failure counts
    // as the first again and does not lock.
    clock.Now += 31min;
    EXPECT_EQ(t.Check(u"luis", "d"), u"");
    t.Failed(u"luis", "d", false, locked);
    EXPECT_EQ(locked, u"");
}

struct DurationCase {
    std::chrono::milliseconds D;
    const char16_t* Text;
};

class ThrottleDuration : public testing::TestWithParam<DurationCase> {};

// Rounding is up to whole seconds below a minute and to whole minutes from there: 1001 ms gives 2
// seconds and 61 s gives 2 minutes. Zero is still told as 1 second.
TEST_P(ThrottleDuration, IsSaidRoundedUp) {
    EXPECT_EQ(LoginThrottle::DurationText(GetParam().D), GetParam().Text);
}

// Case names come from the milliseconds, such as 59000ms for 59 s; they must be unique and
// alphanumeric for googletest.
INSTANTIATE_TEST_SUITE_P(
    Texts, ThrottleDuration,
    testing::Values(DurationCase{0ms, u"1 segundo"}, DurationCase{1001ms, u"2 segundos"},
                    DurationCase{59s, u"59 segundos"}, DurationCase{60s, u"1 minuto"},
                    DurationCase{61s, u"2 minutos"}, DurationCase{15min, u"15 minutos"}),
    [](const auto& info) { return std::to_string(info.param.D.count()) + "ms"; });

TEST_F(DispatcherTest, BatchIsBoundedAndALoginIsLeftToTheCallerWhenAsked) {
    std::string batch = "[";
    // The <= makes one entry more than kMaxBatch. The whole batch is then refused with a single
    // error object instead of an array of answers.
    for (std::size_t i = 0; i <= kMaxBatch; ++i)
        batch += std::string(i ? "," : "") + R"({"jsonrpc":"2.0","id":1,"method":"nada"})";
    json::value a = Call(batch + "]");
    EXPECT_EQ(a.at("error").at("code").as_int64(), kInvalidRequest);
    const std::string login =
        R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":"ana","password":"x",)"
        R"("protocol":2}})";
    // With false as the last argument a login is not carried out, even inside a batch: the result
    // has no answer, flags the pending password check and gives the user name in capitals.
    auto out = dispatcher.Handle("[" + login + "]", nullptr, false);
    EXPECT_TRUE(out.NeedsPasswordCheck);
    EXPECT_EQ(out.Answer, "");
    EXPECT_EQ(out.LoginUser, "ANA");
    // Through an escaped method name too.
    out = dispatcher.Handle(
        R"({"jsonrpc":"2.0","id":1,"method":"\u006cogin","params":{"user":"ana","password":"x","protocol":2}})",
        nullptr, false);
    EXPECT_TRUE(out.NeedsPasswordCheck);
    // One without a user name checks no password: it is answered at once.
    out = dispatcher.Handle(R"({"jsonrpc":"2.0","id":1,"method":"login"})", nullptr, false);
    EXPECT_FALSE(out.NeedsPasswordCheck);
    EXPECT_EQ(json::parse(out.Answer).at("error").at("code").as_int64(), kInvalidParams);
}

} // namespace
