// zorvan-appserver's commands run in process, with the console's streams in strings: what a wrong
// command line is told, and init, verify and user on a real database.
#include "appserver/cli/commands.h"
#include "appserver/cli/dbguesses.h"
#include "appserver/store/store.h"
#include "appserver/tests/testdb.h"
#include "appserver/users.h"
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace zsrvtest;

// What one command left behind: its exit status and the full text of both output streams.
struct Outcome {
    int Status;
    std::string Out, Err;
};

// Runs a command with input as its whole standard input. Being a string stream, it is not a
// terminal, so a password is one plain line without a prompt, and an empty input means that no
// password was given.
Outcome RunCommand(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = zsrv::RunServerCommand(args, {in, out, err});
    return {status, out.str(), err.str()};
}

// A command line that is wrong before any database is opened: its status and what it says.
struct WrongLine {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores, as GoogleTest requires.
    const char* Name;
    std::vector<std::string> Args;
    const char* Says; // the start of the error output
};

class WrongCommandLine : public testing::TestWithParam<WrongLine> {};

TEST_P(WrongCommandLine, IsRefusedWithStatusTwoSayingWhy) {
    const Outcome r = RunCommand(GetParam().Args);
    EXPECT_EQ(r.Status, 2);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // an expected text ending in a line break also fixes where the first message ends.
    EXPECT_EQ(r.Err.rfind(GetParam().Says, 0), 0u) << r.Err;
    // Out must stay empty even when the usage is printed, so a script reading standard output does
    // not take the help for a result.
    EXPECT_EQ(r.Out, "");
}

// SQLite does not create missing folders, so this database cannot be opened. A command that tried
// it before checking its words would fail for that reason instead of giving the expected message.
const std::string kDb = "sqlite:/nonexistent/zv.db";

// Two kinds of mistake are told apart. Words that do not fit the command's form, such as an
// unknown option, a missing value, an empty --database or the shortened --data, get the whole
// usage; --help does too, also with status 2. A value that is out of range or malformed gets one
// line naming the option and what it expects: 65 threads where 1 to 64 are allowed, or \"diez\"
// where a number is needed. The last argument names each test after its Name.
INSTANTIATE_TEST_SUITE_P(
    Commands, WrongCommandLine,
    testing::Values(
        WrongLine{"nothing", {}, "Uso:\n  zorvan-appserver init"},
        WrongLine{"unknown_command", {"start", "--database", kDb}, "Uso:"},
        WrongLine{"help_is_usage", {"--help"}, "Uso:"},
        WrongLine{"init_without_admin", {"init", "--database", kDb}, "Uso:"},
        WrongLine{"init_empty_database", {"init", "--database", "", "--admin", "x"}, "Uso:"},
        WrongLine{"init_stray_word", {"init", "--database", kDb, "--admin", "x", "y"}, "Uso:"},
        WrongLine{"option_prefix", {"verify", "--data", kDb}, "Uso:"},
        WrongLine{"missing_value", {"serve", "--database"}, "Uso:"},
        WrongLine{"serve_without_database", {"serve", "--listen", "127.0.0.1:0"}, "Uso:"},
        WrongLine{"serve_unknown", {"serve", "--database", kDb, "--puerto", "80"}, "Uso:"},
        WrongLine{"bad_listen",
                  {"serve", "--database", kDb, "--listen", "127.0.0.1"},
                  "--listen espera SERVIDOR:PUERTO (por ejemplo 127.0.0.1:8211).\n"},
        WrongLine{"threads_out_of_range",
                  {"serve", "--database", kDb, "--threads", "65"},
                  "--threads espera un número de 1 a 64.\n"},
        WrongLine{"count_not_a_number",
                  {"serve", "--database", kDb, "--login-lock-minutes=diez"},
                  "--login-lock-minutes espera minutos, de 1 a 1440.\n"},
        WrongLine{"share_of_a_user_zero",
                  {"serve", "--database", kDb, "--passwords-per-user", "0"},
                  "--passwords-per-user espera un número de 1 a 1000.\n"},
        WrongLine{"share_of_an_address_text",
                  {"serve", "--database", kDb, "--passwords-per-address=ocho"},
                  "--passwords-per-address espera un número de 1 a 1000.\n"},
        WrongLine{"answer_limit_zero",
                  {"serve", "--database", kDb, "--max-answer-mb", "0"},
                  "--max-answer-mb espera megabytes, de 1 a 4096.\n"},
        WrongLine{"trusted_proxy_not_an_address",
                  {"serve", "--database", kDb, "--trusted-proxy", "127.0.0.1,balanceador"},
                  "--trusted-proxy espera direcciones IP separadas por comas (por ejemplo "
                  "127.0.0.1).\n"},
        WrongLine{"cert_without_key",
                  {"serve", "--database", kDb, "--cert", "a.pem"},
                  "--cert y --key van juntos.\n"},
        WrongLine{"user_alone", {"user"}, "Uso:"},
        WrongLine{"user_unknown_action", {"user", "borrar", "--database", kDb, "pedro"}, "Uso:"},
        WrongLine{"user_list_with_name", {"user", "list", "--database", kDb, "pedro"}, "Uso:"},
        WrongLine{"user_two_names", {"user", "passwd", "--database", kDb, "a", "b"}, "Uso:"},
        WrongLine{
            "user_name_as_option", {"user", "passwd", "--database", kDb, "--name", "a"}, "Uso:"},
        WrongLine{
            "user_add_without_companies", {"user", "add", "--database", kDb, "Pedro"}, "Uso:"},
        WrongLine{"user_type_without_add",
                  {"user", "passwd", "--database", kDb, "pedro", "--type", "A"},
                  "Uso:"},
        WrongLine{"user_bad_type",
                  {"user", "add", "--database", kDb, "Pedro", "--type", "Z", "--companies", "1"},
                  "--type es A (administrador) o U (usuario).\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// serve's options reach the endpoint's, and what is not given keeps its default.
TEST(ServeOptions, AreReadIntoTheEndpointsAndDefaultsStay) {
    // Given is added to a valid command line; the other fields are the values expected after
    // reading it. The three with initial values hold the defaults of their options, so a case
    // lists them only when it changes them. The first case gives nothing and so pins all the
    // defaults: 4, 8, 16, 32, 64 and 30. Another gives --passwords-per-user as 1 and then 6, and
    // expects 6, since the last one counts.
    struct Case {
        std::vector<std::string> Given;
        std::size_t PerUser, PerAddress, Queue;
        std::size_t AnswerMb = 32, HeldMb = 64;
        long WriteSeconds = 30;
    } cases[] = {
        {{}, 4, 8, 16},
        {{"--passwords-per-user", "2"}, 2, 8, 16},
        {{"--passwords-per-address=3", "--password-queue", "40"}, 4, 3, 40},
        {{"--passwords-per-user", "1", "--passwords-per-user", "6"}, 6, 8, 16},
        {{"--max-answer-mb", "5", "--max-held-mb-per-address=100", "--write-timeout", "7"},
         4,
         8,
         16,
         5,
         100,
         7},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"--database", kDb};
        words.insert(words.end(), c.Given.begin(), c.Given.end());
        std::istringstream in;
        std::ostringstream out, err;
        // Fresh for each case, so a value read in one cannot pass for a default in the next.
        zsrv::ServeOptions got;
        ASSERT_EQ(zsrv::ReadServeOptions(words, {in, out, err}, got), 0) << err.str();
        EXPECT_EQ(got.Rpc.PasswordsPerUser, c.PerUser);
        EXPECT_EQ(got.Rpc.PasswordsPerAddress, c.PerAddress);
        EXPECT_EQ(got.Rpc.PasswordQueue, c.Queue);
        // The options are in megabytes and the endpoint's limits in bytes: 5 << 20 is 5242880.
        EXPECT_EQ(got.Rpc.MaxAnswerBytes, c.AnswerMb << 20);
        EXPECT_EQ(got.Rpc.MaxHeldBytesPerAddress, c.HeldMb << 20);
        EXPECT_EQ(got.Rpc.WriteTimeout, std::chrono::seconds(c.WriteSeconds));
        EXPECT_EQ(got.Database, kDb);
        EXPECT_TRUE(got.Rpc.TrustedProxies.empty());
    }
}

TEST(ServeOptions, TrustedProxiesAreAListOfAddresses) {
    std::istringstream in;
    std::ostringstream out, err;
    zsrv::ServeOptions got;
    // An IPv6 address has colons of its own, so ::1 shows that the list is split at commas alone.
    ASSERT_EQ(zsrv::ReadServeOptions({"--database", kDb, "--trusted-proxy", "127.0.0.1,::1"},
                                     {in, out, err}, got),
              0)
        << err.str();
    EXPECT_EQ(got.Rpc.TrustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
}

// init makes the database with the administrator whose password came on the input, verify finds
// its history whole, and user adds a user who then logs in with the companies given.
class Commands : public testing::TestWithParam<StoreKind> {};

// The steps share one database and build on each other, so their order matters: the user added in
// the middle is the one listed, locked and unlocked at the end.
TEST_P(Commands, InitVerifyAndUserAddOnOneDatabase) {
    ZV_REQUIRE_STORE(GetParam());
    TestDatabase db(GetParam());
    const std::string uri = ustr::ToUtf8(db.Uri());
    const std::string password = RandomPassword();

    // The command line is right but the input is empty, so the status is 1 and not 2. Neither this
    // attempt nor the next may leave anything behind that stops the init after them, which uses
    // the same database.
    Outcome r = RunCommand({"init", "--database", uri, "--admin", "José Pérez 2"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "Falta la contraseña en la entrada estándar.\n");
    r = RunCommand({"init", "--database", uri, "--admin", "¡!", "--companies", "2"}, "x\n");
    EXPECT_EQ(r.Status, 1) << "a name of no letter or digit";
    EXPECT_EQ(r.Err, "El nombre del administrador debe tener letras o dígitos.\n");

    // Given twice, the last one counts.
    r = RunCommand({"init", "--database=" + uri, "--companies", "4", "--admin", "José Pérez 2",
                    "--companies", "2"},
                   password + "\r\n");
    // Stops the test on failure, since the later steps need this database.
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The output shows that the second --companies won, 2 and not 4. The code is the name in
    // capitals without its accented letters and spaces: José Pérez 2 gives JOS, PREZ and 2. Only
    // the start is compared, as more text follows.
    EXPECT_EQ(r.Out.rfind("Base de datos creada con 2 empresas y el administrador José Pérez 2 "
                          "(código JOSPREZ2).\nClave del historial de cambios: " +
                              TestConfigHome() +
                              "/zorvan/historial.clave\nGuárdela en una copia de seguridad "
                              "aparte de la de la base de datos",
                          0),
              0u)
        << r.Out;
    auto server = OpenServerObject(db.Uri());
    // The password was sent with \\r\\n after it and works here without, so init must have cut off
    // the whole line ending.
    EXPECT_EQ(server->Login(u"José Pérez 2", ustr::FromUtf8(password))->Session().UserCode,
              u"JOSPREZ2");

    r = RunCommand({"verify", "--database", uri});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("Historial de cambios íntegro: ", 0), 0u) << r.Out;
    // A witness named on the command line but absent is a failure, although the history itself has
    // just been found whole.
    r = RunCommand({"verify", "--database", uri, "--witness", TestConfigHome() + "/no.testigo"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("No existe el testigo"), std::string::npos) << r.Err;

    // An explicit reseal of a whole history records its reason only.
    r = RunCommand({"history", "reseal", "--database", uri, "--company", "1"});
    // A missing reason counts as a wrong command line, with a message of its own instead of the
    // usage.
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "--reason espera el motivo, que queda en el historial.\n");
    r = RunCommand(
        {"history", "reseal", "--database", uri, "--company", "1", "--reason", "Auditoría"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Registrado en el historial de la empresa 1 el motivo (no se halló nada "
                     "fuera de lugar); el servidor acepta sus cambios.\n");
    // The reseal has added a row to the history, and that row must itself pass the check.
    r = RunCommand({"verify", "--database", uri});
    EXPECT_EQ(r.Status, 0) << r.Err;

    // One bad code refuses the whole list, although 1 is valid. Pedro must not have been created,
    // or the next add would fail.
    r = RunCommand({"user", "add", "--database", uri, "Pedro", "--companies", "1,x"}, "y\n");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "--companies espera códigos de empresa separados por comas, o all.\n");
    r = RunCommand({"user", "add", "--database", uri, "Pedro", "--companies", "2"},
                   "otra-clave-9\n");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Usuario Pedro creado (código PEDRO).\n");
    // The name is accepted in lower case, and the session has company 2 alone, not the
    // administrator's two. The server object was opened before Pedro existed, so it must read
    // users from the database at login.
    EXPECT_EQ(server->Login(u"pedro", u"otra-clave-9")->Session().Companies,
              std::vector<std::int16_t>{2});
    // Differs from the existing user only in case, which is not enough to make another name. The
    // command line is well formed, so the status is 1.
    r = RunCommand({"user", "add", "--database", uri, "pedro", "--companies", "1"},
                   "otra-clave-9\n");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("Ya existe"), std::string::npos) << r.Err;

    // Listed in columns that line up, accented names too.
    r = RunCommand({"user", "list", "--database", uri});
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::istringstream lines(r.Out);
    std::string line;
    std::vector<std::size_t> codeAt;
    while (std::getline(lines, line)) {
        // Columns are measured in UTF-16 units, where é counts as one. In UTF-8 it takes two
        // bytes, so the code after José Pérez 2 would seem to start two places further right.
        const UnicodeString l = ustr::FromUtf8(line);
        // The search starts at 1 because a name equal to its code, such as PEDRO, would otherwise
        // be found at 0, in the name's column.
        for (const char16_t* code : {u"CODIGO", u"JOSPREZ2", u"PEDRO"})
            if (auto at = l.find(code, 1); at != UnicodeString::npos) // past the name
                codeAt.push_back(at);
    }
    // One position each for the heading and the two users; a missing line or a shifted column
    // fails.
    EXPECT_EQ(codeAt, (std::vector<std::size_t>{21, 21, 21})) << r.Out;

    // Guesses locked Pedro's name from two addresses; unlock lifts both.
    zsrv::DbGuessStore guesses(zsrv::OpenStore(db.Uri()));
    // The two calls leave a count of 2 for the name, and 1 for each address and for each pair of
    // name and address. The limit 0 lies before the time 1000, so the second failure adds to the
    // first instead of starting again.
    for (const char* from : {"10.0.0.1", "10.0.0.2"})
        guesses.AddFailure("PEDRO", from, 1000, 0);
    r = RunCommand({"user", "unlock", "--database", uri, "Pedro"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Usuario Pedro desbloqueado: puede volver a intentar iniciar sesión.\n");
    const zrpc::GuessCounts left = guesses.Read("PEDRO", "10.0.0.1");
    // The sum covers both counts that carry the user's name, and counts are not negative, so 0
    // means both are gone.
    EXPECT_EQ(left.User.Failures + left.UserHere.Failures, 0);
    EXPECT_EQ(left.Address.Failures, 1); // the address's own count is not the user's
    // An unknown name is an error and not a silent success, so a mistyped one is noticed. The
    // message shows it in capitals, not as typed.
    r = RunCommand({"user", "unlock", "--database", uri, "nadie"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "No existe el usuario «NADIE».\n");
}

// Repeats the whole sequence for each store kind in kAllStores, with the kind's name in the
// test's.
INSTANTIATE_TEST_SUITE_P(Stores, Commands, testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

} // namespace
