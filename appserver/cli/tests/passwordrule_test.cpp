// The password rule on the command line: user add and user passwd refuse a password shorter than
// 8 characters or one that is the user's name, and say the rule.
#include "appserver/cli/commands.h"
#include "appserver/tests/testdb.h"
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace zsrvtest;

struct Outcome {
    int Status;
    std::string Err;
};

// Runs the command in this process with `input` as its standard input, which is where the password
// comes from. What the command writes on standard output is dropped; only the status and the error
// text are returned.
Outcome RunCli(const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = zsrv::RunServerCommand(args, {in, out, err});
    return {status, err.str()};
}

TEST(UserPasswordRule, AddAndPasswdRefuseAShortPasswordOrTheUsersOwnName) {
    TestDatabase db(StoreKind::Sqlite);
    const std::string uri = ustr::ToUtf8(db.Uri());
    ASSERT_EQ(RunCli({"init", "--database", uri, "--admin", "ana", "--companies", "2"},
                     RandomPassword() + "\n")
                  .Status,
              0);
    // The same arguments serve the refused attempts and the accepted one below, so the last add
    // also shows that no refused attempt left the user behind.
    const std::vector<std::string> add = {"user",   "add", "--database",  uri, "mariajose",
                                          "--type", "U",   "--companies", "1"};
    const struct {
        const char* password;
        const char* says;
    } refused[] = {{"corta", "al menos 8 caracteres"}, {"MariaJose", "nombre del usuario"}};
    for (const auto& r : refused) {
        const Outcome o = RunCli(add, std::string(r.password) + "\n");
        EXPECT_EQ(o.Status, 1) << r.password;
        EXPECT_NE(o.Err.find(r.says), std::string::npos) << o.Err;
        EXPECT_NE(o.Err.find("al menos 8 caracteres y no ser el nombre del usuario"),
                  std::string::npos)
            << o.Err;
    }
    ASSERT_EQ(RunCli(add, RandomPassword() + "\n").Status, 0);
    // Seven characters, one short of the limit.
    const Outcome passwd = RunCli({"user", "passwd", "--database", uri, "mariajose"}, "1234567\n");
    EXPECT_EQ(passwd.Status, 1);
    EXPECT_NE(passwd.Err.find("al menos 8 caracteres"), std::string::npos) << passwd.Err;
    EXPECT_EQ(
        RunCli({"user", "passwd", "--database", uri, "mariajose"}, RandomPassword() + "\n").Status,
        0);
}

} // namespace
