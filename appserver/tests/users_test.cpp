// Users administered from the command line: what each change does to logins and sessions, what
// it refuses (changing nothing), the commands themselves, and the database file's permissions.
#include "appserver/auth.h"
#include "appserver/tests/storeparam.h"
#include "appserver/users.h"
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zsrvtest;

namespace {

// The folder of the running test program, read from Linux's /proc/self/exe link. RunCommand
// expects zorvan-appserver in that same folder, so the tests work from whatever directory they are
// started in.
std::string BinDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The message a login gets, or "" when it succeeds.
UnicodeString LoginMessage(IServerObject& server, const UnicodeString& user,
                           const UnicodeString& password) {
    // Catches EServerError alone: another exception passes through and fails the test. The session
    // that Login returns is let go at once.
    try {
        server.Login(user, password);
        return {};
    } catch (const EServerError& e) {
        return e.Message();
    }
}

// Each case gets a fresh demo server with three companies, plus a second connection. Changes go
// through the connection and logins through the server, so a test shows that the server sees what
// was changed beside it.
class Users : public EachStore {
protected:
    void SetUp() override {
        EachStore::SetUp();
        // A skip inside the base's SetUp returns from that function alone. Without this check the
        // demo server would be built for a store that cannot run here.
        if (IsSkipped())
            return;
        demo_ = std::make_unique<DemoServer>(Kind(), 3, 1);
        c_ = demo_->Connect();
    }
    // Reads the listing anew at each call, so it shows the state after the latest change. An
    // unlisted code records a failure and gives an empty listing, and the test goes on.
    zsrv::UserListing Listed(const UnicodeString& code) {
        for (auto& u : zsrv::ListUsers(*c_))
            if (u.Code == code)
                return u;
        ADD_FAILURE() << "not listed: " << ustr::ToUtf8(code);
        return {};
    }
    std::int64_t SessionsOf(const char* code) {
        return demo_->Count(std::string("SELECT COUNT(*) FROM GN_SESIO WHERE COD_USUA = '") + code +
                            "'");
    }
    // Members are destroyed in reverse order: the connection closes before the demo server drops
    // its database. Keep c_ after demo_.
    std::unique_ptr<DemoServer> demo_;
    std::unique_ptr<zsrv::IStoreConnection> c_;
};

TEST_P(Users, AddedUserLogsInWithItsCompaniesAndIsListed) {
    // Company 2 is left out on purpose: a user given all the companies, or just the first, would
    // not match {1, 3}.
    zsrv::NewUser u{u"Marta", u"MARTA", u"U", u"clave de marta", {1, 3}};
    zsrv::AddUser(*c_, u, zsrv::PasswordCost::Minimal());
    auto marta = demo_->Server->Login(u"marta", u"clave de marta");
    EXPECT_EQ(marta->Session().Companies, (std::vector<std::int16_t>{1, 3}));
    EXPECT_EQ(marta->Session().UserType, u"U");
    zsrv::UserListing l = Listed(u"MARTA");
    EXPECT_EQ(l.Name, u"MARTA");
    EXPECT_EQ(l.Companies, (std::vector<std::int16_t>{1, 3}));
    EXPECT_TRUE(l.Enabled);
    ASSERT_TRUE(l.LastLogin.has_value());
    // A TDateTime counts days, so 1.0 is one day: the login time has to be recent, not exact.
    EXPECT_LT(dt::Now().Val - l.LastLogin->Val, 1.0);
    EXPECT_FALSE(Listed(u"LUIS").LastLogin.has_value());
}

// A name with accented letters is one name in any case: it logs in, is refused a twin, is
// administered and counted (its guesses lock it in every case) under one key.
TEST_P(Users, AccentedNamesMatchInAnyCase) {
    zsrv::NewUser u{u"José Núñez", u"JOSE", u"U", u"clave de josé", {1}};
    zsrv::AddUser(*c_, u, zsrv::PasswordCost::Minimal());
    EXPECT_EQ(Listed(u"JOSE").Name, u"JOSÉ NÚÑEZ");
    for (const char16_t* name : {u"josé núñez", u"JOSÉ NÚÑEZ", u" José Núñez "})
        EXPECT_EQ(LoginMessage(*demo_->Server, name, u"clave de josé"), u"") << ustr::ToUtf8(name);
    // The code JOSE2 is free, so it is the name that clashes.
    zsrv::NewUser twin{u"JOSÉ NÚÑEZ", u"JOSE2", u"U", u"otra clave más", {1}};
    EXPECT_THROW(zsrv::AddUser(*c_, twin, zsrv::PasswordCost::Minimal()), EServerError);
    zsrv::SetPassword(*c_, u"josé núñez", u"clave nueva", zsrv::PasswordCost::Minimal());
    EXPECT_EQ(LoginMessage(*demo_->Server, u"JOSÉ NÚÑEZ", u"clave nueva"), u"");
}

TEST_P(Users, NewPasswordReplacesTheOld) {
    // The spaces and the capital are part of the case: the name is brought to its stored form
    // before the user is looked up.
    zsrv::SetPassword(*c_, u" Luis ", u"otra clave", zsrv::PasswordCost::Minimal());
    EXPECT_EQ(LoginMessage(*demo_->Server, u"luis", demo_->LuisPassword), zsrv::kLoginRefused);
    EXPECT_EQ(LoginMessage(*demo_->Server, u"luis", u"otra clave"), u"");
}

TEST_P(Users, GrantAddsAndRevokeTakesCompaniesAndEndsTheSessions) {
    // LUIS already has company 1. Granting it again is passed over without an error, and 2 and 3
    // are added.
    zsrv::GrantCompanies(*c_, u"luis", {1, 2, 3});
    EXPECT_EQ(demo_->Luis()->Session().Companies, (std::vector<std::int16_t>{1, 2, 3}));
    // One session for each user: the revoke must end the one of LUIS and leave the one of ANA.
    zsrv::CreateSession(*c_, u"LUIS");
    zsrv::CreateSession(*c_, u"ANA");
    zsrv::RevokeCompanies(*c_, u"luis", {1, 3});
    EXPECT_EQ(demo_->Luis()->Session().Companies, (std::vector<std::int16_t>{2}));
    EXPECT_EQ(SessionsOf("LUIS"), 0);
    EXPECT_EQ(SessionsOf("ANA"), 1);
}

TEST_P(Users, DisabledUserCannotLogInNorResumeUntilEnabled) {
    // The token is made while the user is enabled; disabling deletes its session row, so the token
    // finds nothing afterwards.
    const std::string token = zsrv::CreateSession(*c_, u"LUIS");
    zsrv::SetUserEnabled(*c_, u"luis", false);
    EXPECT_FALSE(zsrv::FindSession(*c_, token));
    EXPECT_EQ(LoginMessage(*demo_->Server, u"luis", demo_->LuisPassword), zsrv::kUserDisabled);
    // A wrong password is told nothing more than before.
    EXPECT_EQ(LoginMessage(*demo_->Server, u"luis", u"x"), zsrv::kLoginRefused);
    // This call takes a user code and no password, so it has to refuse a disabled user by itself.
    EXPECT_THROW(zsrv::LoadSessionInfo(*c_, u"LUIS"), EServerError);
    EXPECT_FALSE(Listed(u"LUIS").Enabled);
    EXPECT_TRUE(Listed(u"ANA").Enabled);
    zsrv::SetUserEnabled(*c_, u"luis", true);
    // Disabling left the password hash alone, so the old password works again. The deleted session
    // stays deleted: the user has to log in anew.
    EXPECT_EQ(LoginMessage(*demo_->Server, u"luis", demo_->LuisPassword), u"");
    EXPECT_EQ(zsrv::LoadSessionInfo(*c_, u"LUIS").UserCode, u"LUIS");
}

// One change that must be refused. Says is a piece of the expected message, not the whole, so the
// wording around it may change.
struct Refusal {
    const char* Label;
    std::function<void(zsrv::IStoreConnection&)> Change;
    const char16_t* Says;
};

// The parameter pairs a store with a refusal, so the store is the tuple's first element. The
// database is made anew for each pair, and no case sees what another left.
class UsersRefuse : public ::testing::TestWithParam<std::tuple<StoreKind, Refusal>> {
protected:
    void SetUp() override {
        ZV_REQUIRE_STORE(std::get<0>(GetParam()));
        demo_ = std::make_unique<DemoServer>(std::get<0>(GetParam()), 3, 1);
        c_ = demo_->Connect();
    }
    std::unique_ptr<DemoServer> demo_;
    std::unique_ptr<zsrv::IStoreConnection> c_;
};

TEST_P(UsersRefuse, AndChangeNothing) {
    const Refusal& r = std::get<1>(GetParam());
    const auto before = zsrv::ListUsers(*c_);
    try {
        r.Change(*c_);
        // Records the failure without stopping, so that the comparison below still runs and shows
        // what the accepted change did.
        ADD_FAILURE() << "accepted";
    } catch (const EServerError& e) {
        EXPECT_NE(e.Message().find(r.Says), UnicodeString::npos) << ustr::ToUtf8(e.Message());
    }
    // A transaction left open would keep the half-made change pending on this connection, and the
    // listing read next would show it.
    EXPECT_FALSE(c_->InTransaction());
    const auto after = zsrv::ListUsers(*c_);
    // Stops the test on a different size, because the loop uses the same index in both lists.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].Code, before[i].Code);
        EXPECT_EQ(after[i].Companies, before[i].Companies);
        EXPECT_EQ(after[i].Enabled, before[i].Enabled);
    }
    // The comparison above does not cover passwords; this login shows that the one of LUIS still
    // holds.
    EXPECT_EQ(LoginMessage(*demo_->Server, u"luis", demo_->LuisPassword), u"");
}

// At namespace scope, so that the lambdas in the table below can use it without capturing
// anything.
const zsrv::PasswordCost kCost = zsrv::PasswordCost::Minimal();

INSTANTIATE_TEST_SUITE_P(
    Stores, UsersRefuse,
    ::testing::Combine(
        Stores(),
        ::testing::Values(
            Refusal{"duplicate_name",
                    [](auto& c) {
                        // The name is taken and the code OTRO is free; the next entry turns this
                        // round. Both must be refused with the same words.
                        zsrv::AddUser(c, {u"LUIS", u"OTRO", u"U", u"x", {1}}, kCost);
                    },
                    u"Ya existe"},
            Refusal{"duplicate_code",
                    [](auto& c) {
                        zsrv::AddUser(c, {u"Otro", u"LUIS", u"U", u"x", {1}}, kCost);
                    },
                    u"Ya existe"},
            Refusal{"unknown_company_on_add",
                    [](auto& c) {
                        // Company 1 exists and 99 does not. The user must not stay behind with
                        // company 1 alone, which the comparison of list sizes would show.
                        zsrv::AddUser(c, {u"Otro", u"OTRO", u"U", u"x", {1, 99}}, kCost);
                    },
                    u"empresas"},
            Refusal{"bad_type",
                    [](auto& c) {
                        // The type, like the empty company list in the next entry, is refused by
                        // AddUser before a transaction begins.
                        zsrv::AddUser(c, {u"Otro", u"OTRO", u"X", u"x", {1}}, kCost);
                    },
                    u"tipo"},
            Refusal{"no_companies",
                    [](auto& c) {
                        zsrv::AddUser(c, {u"Otro", u"OTRO", u"U", u"x", {}}, kCost);
                    },
                    u"empresa"},
            Refusal{"empty_password", [](auto& c) { zsrv::SetPassword(c, u"luis", u"", kCost); },
                    u"vacía"},
            Refusal{"unknown_user_passwd",
                    [](auto& c) { zsrv::SetPassword(c, u"nadie", u"x", kCost); }, u"NADIE"},
            // The first company would be granted: the second one's refusal takes it back.
            Refusal{"unknown_company_on_grant",
                    [](auto& c) { zsrv::GrantCompanies(c, u"luis", {2, 99}); }, u"99"},
            Refusal{"unknown_user_revoke", [](auto& c) { zsrv::RevokeCompanies(c, u"nadie", {1}); },
                    u"NADIE"},
            Refusal{"unknown_user_disable",
                    [](auto& c) { zsrv::SetUserEnabled(c, u"nadie", false); }, u"NADIE"},
            Refusal{"only_administrator_disabled",
                    [](auto& c) { zsrv::SetUserEnabled(c, u"ana", false); },
                    u"No se puede deshabilitar a «ANA»: es el único administrador habilitado "
                    u"con empresas"},
            Refusal{"only_administrator_loses_every_company",
                    [](auto& c) { zsrv::RevokeCompanies(c, u"ana", {1, 2, 3}); },
                    u"No se pueden retirar todas las empresas a «ANA»: es el único "
                    u"administrador"})),
    StoreCaseName<Refusal>);

// With another administrator who can still open a company, the first may go.
TEST_P(Users, AnAdministratorMayGoWhileAnotherRemains) {
    // ROSA is an enabled administrator with company 2, so one remains when ANA loses her three
    // companies.
    zsrv::AddUser(*c_, {u"Rosa", u"ROSA", u"A", u"clave de rosa", {2}},
                  zsrv::PasswordCost::Minimal());
    zsrv::RevokeCompanies(*c_, u"ana", {1, 2, 3});
    // ANA is still enabled but has no company to open, so she does not count, and ROSA is now the
    // last one.
    EXPECT_THROW(zsrv::SetUserEnabled(*c_, u"rosa", false), EServerError);
    zsrv::SetUserEnabled(*c_, u"luis", false); // not an administrator: no matter
    // With company 1 back, ANA counts again, and the same call that was refused above goes
    // through.
    zsrv::GrantCompanies(*c_, u"ana", {1});
    zsrv::SetUserEnabled(*c_, u"rosa", false);
    EXPECT_FALSE(Listed(u"ROSA").Enabled);
}

INSTANTIATE_TEST_SUITE_P(Stores, Users, Stores(), StoreOnlyName);

// The commands, as an administrator types them: passwords on standard input only.
using UserCommand = EachStore;

// Runs the program through the shell with `input` on its standard input, and returns its exit
// code, or -1 when it did not end normally. A pipe opened for writing brings nothing back, so both
// output streams go to a file. `args` reaches the shell as it stands: the caller quotes what needs
// quoting.
int RunCommand(const std::string& args, const std::string& input, std::string* out = nullptr) {
    // The process id keeps test programs that run at the same time apart. Calls within one program
    // reuse the name in turn, since the file is removed at the end of each.
    const std::string outFile = testing::TempDir() + "/zv_user_cmd_" + std::to_string(::getpid());
    const std::string cmd = BinDir() + "/zorvan-appserver " + args + " > " + outFile + " 2>&1";
    // A command refused before it reads its input may be gone when the input is written: that
    // write fails (EPIPE) instead of killing the test.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    FILE* p = ::popen(cmd.c_str(), "w");
    std::fputs(input.c_str(), p);
    // The input may still be in the stream's buffer and be written here, so SIGPIPE has to stay
    // ignored until this returns. It also waits for the command to end, which makes the output
    // file complete before it is read.
    const int status = ::pclose(p);
    std::signal(SIGPIPE, previous);
    if (out) {
        out->clear();
        if (FILE* f = std::fopen(outFile.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out->append(buf, n);
            std::fclose(f);
        }
    }
    std::remove(outFile.c_str());
    // The wait status is not the exit code itself: on Linux a command that exits with 2 gives 512,
    // from which WEXITSTATUS takes the 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit codes this test expects: 0 for done, 1 for a change that was refused, 2 for a command
// line that is wrong in itself.
TEST_P(UserCommand, AddsListsChangesAndDisablesUsers) {
    DemoServer demo(Kind(), 3, 1);
    // Quoted because a database address may hold characters that mean something to the shell.
    const std::string db = "--database '" + ustr::ToUtf8(demo.Uri) + "'";
    const std::string password = RandomPassword();
    std::string out;
    EXPECT_EQ(RunCommand("user add " + db + " Pedro --companies 1,2", ""),
              1); // no password: nothing
    EXPECT_EQ(RunCommand("user add " + db + " Pedro", password + "\n"),
              2); // companies are required
    EXPECT_EQ(RunCommand("user add " + db + " Pedro --type Z --companies 1", password + "\n"), 2);
    EXPECT_EQ(RunCommand("user add " + db + " Pedro --companies 1,x", password + "\n"), 2);
    ASSERT_EQ(
        RunCommand("user add " + db + " Pedro --type A --companies 1,2", password + "\n", &out), 0)
        << out;
    // The password must not be echoed, neither in normal output nor in an error message, as both
    // are captured.
    EXPECT_EQ(out.find(password), std::string::npos);
    EXPECT_EQ(demo.Server->Login(u"pedro", ustr::FromUtf8(password))->Session().Companies,
              (std::vector<std::int16_t>{1, 2}));
    EXPECT_EQ(RunCommand("user add " + db + " pedro --companies 1", password + "\n", &out), 1);
    EXPECT_NE(out.find("Ya existe"), std::string::npos) << out;

    // From {1, 2} to {1, 2, 3} with "all", then to {1, 3} without 2: the list the login and the
    // listing below expect.
    ASSERT_EQ(RunCommand("user grant " + db + " pedro --companies all", "", &out), 0) << out;
    ASSERT_EQ(RunCommand("user revoke " + db + " pedro --companies 2", "", &out), 0) << out;
    ASSERT_EQ(RunCommand("user passwd " + db + " pedro", "nueva-clave-9\n", &out), 0) << out;
    EXPECT_EQ(LoginMessage(*demo.Server, u"pedro", ustr::FromUtf8(password)), zsrv::kLoginRefused);
    EXPECT_EQ(demo.Server->Login(u"pedro", u"nueva-clave-9")->Session().Companies,
              (std::vector<std::int16_t>{1, 3}));
    ASSERT_EQ(RunCommand("user disable " + db + " pedro", "", &out), 0) << out;
    EXPECT_EQ(LoginMessage(*demo.Server, u"pedro", u"nueva-clave-9"), zsrv::kUserDisabled);
    ASSERT_EQ(RunCommand("user list " + db, "", &out), 0) << out;
    // The listing's line that begins with `name`, or "" when there is none. The leading newline
    // rules out a match in mid-line. In "X\nPEDRO A\n" it is found at 1 and the next one at 9, so
    // 9 - 1 - 1 = 7 characters are taken: "PEDRO A".
    const auto line = [&](const char* name) {
        auto at = out.find(std::string("\n") + name);
        return at == std::string::npos ? std::string()
                                       : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(line("PEDRO").find("PEDRO    A    1,3"), std::string::npos) << out;
    // The spaces around the word make it match a column by itself and not letters inside another
    // word.
    EXPECT_NE(line("PEDRO").find(" no "), std::string::npos) << out;
    EXPECT_NE(line("LUIS").find(" si "), std::string::npos) << out;
    EXPECT_NE(line("LUIS").find("nunca"), std::string::npos) << out;
    // Encoded Argon2 hashes begin with this text: the listing must not show password hashes.
    EXPECT_EQ(out.find("$argon2"), std::string::npos) << out;
    ASSERT_EQ(RunCommand("user enable " + db + " pedro", "", &out), 0) << out;
    EXPECT_EQ(LoginMessage(*demo.Server, u"pedro", u"nueva-clave-9"), u"");

    EXPECT_EQ(RunCommand("user disable " + db + " nadie", "", &out), 1);
    EXPECT_NE(out.find("No existe el usuario"), std::string::npos) << out;
    // An unknown action and a surplus argument are wrong command lines, hence 2, where the unknown
    // user above gives 1.
    EXPECT_EQ(RunCommand("user borrar " + db + " pedro", ""), 2);
    EXPECT_EQ(RunCommand("user list " + db + " pedro", ""), 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, UserCommand, Stores(), StoreOnlyName);

TEST(InitCommandFile, IsReadableByItsOwnerOnly) {
    TempDir dir;
    const std::string path = dir.Path() + "/nuevo.db";
    // The command inherits this mask, under which a file created with 0666 becomes 0644. So 0600
    // has to come from the program itself. The old mask is put back before the first assertion,
    // which could otherwise leave the test early with it changed.
    const mode_t saved = ::umask(022);
    const int rc =
        RunCommand("init --database sqlite:" + path + " --admin Jefe", "clave-del-jefe\n");
    ::umask(saved);
    ASSERT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The write-ahead log beside it, made at the first write, is kept as close.
    auto server = OpenServerObject(u"sqlite:" + ustr::FromUtf8(path));
    // A login stores its time, and that is the write that may create the log file.
    server->Login(u"jefe", u"clave-del-jefe");
    // The log file may not be there, and then there is nothing to check. When it is, group and
    // others must have no permission at all.
    if (::stat((path + "-wal").c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 0077, 0u);
    }
}

} // namespace
