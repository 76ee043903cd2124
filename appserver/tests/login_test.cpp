// Login and the session it yields, the server method BuscarPathProgramaArreglo, session tokens,
// the loadable entry and the init command.
#include "appserver/auth.h"
#include "appserver/commatext.h"
#include "appserver/tests/storeparam.h"
#include "platform/core/dispatch.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

using namespace zsrvtest;

namespace {

// The build's bin folder, where this test runs from (the library lies in ../lib).
std::string BinDir() {
    // The folder comes from the running executable's own link in Linux's /proc, so the paths built
    // from it hold whatever the working directory is.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// One demo database per store for the whole suite.
class Login : public EachStore {
protected:
    // Builds the demo database of a store the first time a test on that store runs; later tests
    // find the slot filled and share it, so what one test writes the next ones see.
    void SetUp() override {
        EachStore::SetUp();
        // A skip in the base SetUp ends only that call, so it is asked about here, before a
        // database is built for a store that cannot be used.
        if (IsSkipped())
            return;
        // The store kind's number is the index, so the kinds must be numbered 0 and 1 as long as
        // the array has two slots.
        auto& d = demos_[static_cast<int>(Kind())];
        if (!d)
            d = std::make_unique<DemoServer>(Kind(), 3, 2);
        demo_ = d.get();
    }
    // Releases the databases when the suite ends instead of leaving them to the destruction of
    // static objects at process exit.
    static void TearDownTestSuite() {
        for (auto& d : demos_)
            d.reset();
    }
    // Borrowed from demos_, which owns the server and outlives each test.
    DemoServer* demo_ = nullptr;
    static std::unique_ptr<DemoServer> demos_[2];
};
std::unique_ptr<DemoServer> Login::demos_[2];

TEST_P(Login, RightPasswordYieldsUserCodeTypeAndCompanies) {
    // Blanks around the name and its letter case do not count: "  Ana " logs in as ANA.
    auto ana = demo_->Server->Login(u"  Ana ", demo_->AnaPassword);
    SessionInfo a = ana->Session();
    EXPECT_EQ(a.UserCode, u"ANA");
    EXPECT_EQ(a.UserType, u"A");
    EXPECT_EQ(a.Companies, (std::vector<std::int16_t>{1, 2, 3}));
    SessionInfo l = demo_->Luis()->Session();
    EXPECT_EQ(l.UserCode, u"LUIS");
    EXPECT_EQ(l.UserType, u"U");
    EXPECT_EQ(l.Companies, (std::vector<std::int16_t>{1}));
}

TEST_P(Login, WrongPasswordAndUnknownUserGiveTheSameMessage) {
    // In order: another user's password, the right one with a letter added, none at all, a valid
    // password under an unknown name, and both empty.
    const std::pair<UnicodeString, UnicodeString> attempts[] = {
        {u"ana", demo_->LuisPassword},
        {u"ana", demo_->AnaPassword + u"x"},
        {u"ana", u""},
        {u"nadie", demo_->AnaPassword},
        {u"", u""},
    };
    for (const auto& [user, password] : attempts) {
        try {
            demo_->Server->Login(user, password);
            ADD_FAILURE() << "logged in as " << ustr::ToUtf8(user);
        } catch (const EServerError& e) {
            EXPECT_EQ(e.Message(), UnicodeString(zsrv::kLoginRefused));
            // An empty text is found at position 0 of whatever message, so the check that the
            // password is not echoed has a meaning only for a non-empty one.
            if (!password.empty()) {
                EXPECT_EQ(e.Message().find(password), UnicodeString::npos);
            }
        }
    }
}

TEST_P(Login, OnlyAHashOfThePasswordIsStored) {
    auto c = demo_->Connect();
    auto st = c->Prepare("SELECT HAS_CLAV FROM GN_USUAR WHERE COD_USUA = 'ANA'");
    ASSERT_TRUE(st->Step());
    UnicodeString hash = st->Column(0, zsrv::ColKind::VarChar).AsString();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(hash.rfind(u"$argon2id$", 0), 0u);
    EXPECT_EQ(hash.find(demo_->AnaPassword), UnicodeString::npos);
    EXPECT_TRUE(zsrv::VerifyPassword(ustr::ToUtf8(hash), demo_->AnaPassword));
    EXPECT_FALSE(zsrv::VerifyPassword(ustr::ToUtf8(hash), demo_->LuisPassword));
}

TEST_P(Login, BuscarPathProgramaArregloReturnsPathsAndTheSessionsUser) {
    auto s = demo_->Luis();
    std::vector<Variant> args(5);
    args[0] = Variant::CreateArray(0, 0);
    // One name is 8 letters and 2 quotes; four of them and 3 commas make the 43 characters checked
    // below.
    args[0][0] = Variant(UnicodeString(u"\"ZNmTnomi\",\"ZNmTnomi\",\"ZNmTnomi\",\"ZNmTnomi\""));
    ASSERT_EQ(args[0][0].AsString().size(), 43u);
    args[1] = Variant(u"LUIS " + demo_->LuisPassword + u" 1U");
    args[2] = Variant(UnicodeString(u"A")); // a client claiming more than it is
    args[3] = Variant(UnicodeString(u"ANA"));
    DispatchCall(*s, u"BuscarPathProgramaArreglo", args);
    // The arguments are written back in place: the type A and the user ANA sent by the client give
    // way to those of the session.
    EXPECT_EQ(args[2].AsString(), u"U");
    EXPECT_EQ(args[3].AsString(), u"LUIS");
    // This argument went in empty; the call fills it with an array of one element, a comma text
    // with one path for each name asked.
    ASSERT_TRUE(args[4].IsArray());
    EXPECT_EQ(args[4].LowBound(), 0);
    EXPECT_EQ(args[4].Count(), 1);
    const UnicodeString paths = args[4][0].AsString();
    EXPECT_EQ(zsrv::SplitCommaText(paths),
              std::vector<UnicodeString>(4, u"Nomina/Tablas/ZNmTnomi"));

    // A name that is not known gives an empty item in its own place, so the paths still line up
    // with the names.
    args[0] = Variant(UnicodeString(u"ZNmGotra,NoExiste,ZNmTnomi"));
    DispatchCall(*s, u"BuscarPathProgramaArreglo", args);
    EXPECT_EQ(zsrv::SplitCommaText(args[4][0].AsString()),
              (std::vector<UnicodeString>{u"Nomina/Parametros/ZNmGotra", u"",
                                          u"Nomina/Tablas/ZNmTnomi"}));

    // Three arguments where the method takes five, and then a method that does not exist: both
    // raise instead of being ignored.
    std::vector<Variant> few(3);
    EXPECT_THROW(DispatchCall(*s, u"BuscarPathProgramaArreglo", few), EServerError);
    EXPECT_THROW(DispatchCall(*s, u"BorrarTodo", args), EServerError);
}

struct CommaCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* Name;
    const char16_t* Text;
    std::vector<UnicodeString> Items;
};

class CommaText : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaText, SplitsByThePlatformsRule) {
    EXPECT_EQ(zsrv::SplitCommaText(GetParam().Text), GetParam().Items);
    // Whatever is joined splits back to the same items.
    EXPECT_EQ(zsrv::SplitCommaText(zsrv::JoinCommaText(GetParam().Items)), GetParam().Items);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, CommaText,
    ::testing::Values(CommaCase{"BlankSeparatesAsACommaDoes", u"a,b c", {u"a", u"b", u"c"}},
                      CommaCase{
                          "QuotedItemKeepsBlanksAndCommas", u"\"a b, c\",d", {u"a b, c", u"d"}},
                      CommaCase{"DoubledQuoteIsOne", u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
                      CommaCase{"TrailingComma", u"a,", {u"a", u""}},
                      CommaCase{"LeadingComma", u",a", {u"", u"a"}},
                      CommaCase{"BlankBetweenCommas", u"a, ,b", {u"a", u"", u"b"}},
                      CommaCase{"BlanksAround", u"  a  ,  b  ", {u"a", u"b"}},
                      CommaCase{"UnclosedQuote", u"\"open", {u"open"}}, CommaCase{"Empty", u"", {}},
                      CommaCase{"OnlyBlanks", u" \t ", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Takes one token through its life: found as created, refused when altered, gone once expired. A
// second one is then dropped on request.
TEST_P(Login, SessionTokensAreFoundOnlyWhileValid) {
    auto c = demo_->Connect();
    std::string token = zsrv::CreateSession(*c, u"ANA");
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(zsrv::FindSession(*c, token), std::optional<UnicodeString>(u"ANA"));
    std::string other = token;
    // The replacement depends on the first character, so the altered token differs from the real
    // one whatever that was.
    other[0] = other[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(zsrv::FindSession(*c, other));
    EXPECT_FALSE(zsrv::FindSession(*c, ""));
    {
        // The inner block ends this statement before the same connection is used for the lookups
        // that follow.
        auto st = c->Prepare("SELECT HAS_SESI FROM GN_SESIO");
        ASSERT_TRUE(st->Step());
        EXPECT_NE(ustr::ToUtf8(st->Column(0, zsrv::ColKind::VarChar).AsString()), token);
    }
    // Idle past its own limit (30 minutes): dropped.
    EXPECT_FALSE(zsrv::FindSession(*c, token, TDateTime(dt::Now().Val + 31.0 / 1440)));
    // By the present clock the token is only moments old, so this fails to find it only because
    // the lookup set 31 minutes ahead (31 of a day's 1440) removed the session.
    EXPECT_FALSE(zsrv::FindSession(*c, token));
    std::string again = zsrv::CreateSession(*c, u"LUIS");
    zsrv::DropSession(*c, again);
    EXPECT_FALSE(zsrv::FindSession(*c, again));
}

TEST_P(Login, LoadableEntryOpensTheServerObject) {
    std::string lib = BinDir() + "/../lib/libZNmGotra.so";
    // With RTLD_NOW a symbol the library cannot resolve makes the load fail here, not at some
    // later call.
    void* h = ::dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(h, nullptr) << ::dlerror();
    using Open = IServerObject* (*)(const char16_t*);
    using Close = void (*)(IServerObject*);
    // The lookup goes by plain name and checks no types: the two aliases above must match the
    // library's own signatures.
    auto open = reinterpret_cast<Open>(::dlsym(h, "ZNmGotraOpenServerObject"));
    auto close = reinterpret_cast<Close>(::dlsym(h, "ZNmGotraCloseServerObject"));
    ASSERT_TRUE(open && close);
    IServerObject* server = open(demo_->Uri.c_str());
    {
        // The session lives in an inner block so that it is released before its server is closed
        // and the library unloaded.
        auto s = server->Login(u"ana", demo_->AnaPassword);
        EXPECT_EQ(s->AS_GetRecords(u"DtsPNmGotra", kGotraText, {}).Rows.size(), 3u);
    }
    close(server);
    // Must run before dlclose, since open points into the library's code.
    EXPECT_THROW(open(u"oracle:zorvan"), EServerError);
    ::dlclose(h);
}

INSTANTIATE_TEST_SUITE_P(Stores, Login, Stores(), StoreOnlyName);

// The init command reads the administrator's password from standard input and builds a
// database that the server opens and the administrator logs into.
using InitCommand = EachStore;

// The three runs build on each other: the first must leave nothing behind or the second would
// fail, and the third needs the database made by the second.
TEST_P(InitCommand, CreatesTheDemoDatabaseWithTheAdministrator) {
    TestDatabase db(Kind());
    const std::string password = RandomPassword();
    auto run = [&](const std::string& input, const std::string& extra) {
        // The URI stands in single quotes for the shell, so it must not hold one itself; extra has
        // to begin with a blank.
        std::string cmd = BinDir() + "/zorvan-appserver init --database '" +
                          ustr::ToUtf8(db.Uri()) + "' --admin Administrador" + extra +
                          " > /dev/null 2>&1";
        // One refused before it reads its input may be gone when the input is written.
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        FILE* p = ::popen(cmd.c_str(), "w");
        std::fputs(input.c_str(), p);
        // Closing the pipe gives the command its end of input, then waits for it; the result is a
        // wait status, zero only after a normal exit with code 0.
        const int status = ::pclose(p);
        std::signal(SIGPIPE, previous);
        return status;
    };
    EXPECT_NE(run("", ""), 0); // no password given: nothing created
    ASSERT_EQ(run(password + "\n", " --companies 4"), 0);
    EXPECT_NE(run(password + "\n", ""), 0); // never over an existing database
    auto server = OpenServerObject(db.Uri());
    auto s = server->Login(u"administrador", ustr::FromUtf8(password));
    SessionInfo info = s->Session();
    // The name is folded to upper case and cut to eight letters, ADMINISTRADOR to ADMINIST, and
    // the login with the full name still reaches it.
    EXPECT_EQ(info.UserCode, u"ADMINIST");
    EXPECT_EQ(info.UserType, u"A");
    EXPECT_EQ(info.Companies.size(), 4u);
    DataPacket companies = s->AS_GetRecords(u"DtsPGnUempr", u"", {});
    EXPECT_EQ(companies.Rows.size(), 4u);
    DataPacket classes = s->AS_GetRecords(u"DtsPTemporal", LookupText(3), {});
    EXPECT_EQ(classes.Rows.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Stores, InitCommand, Stores(), StoreOnlyName);

} // namespace
