// Golden cases of the wire, as files side by side in golden/: NAME.request.json is sent to the
// dispatcher as it comes (bytes, not checked as JSON), on a fresh fake server object with ana
// logged in ($TOKEN in a request stands for her session's token), and the answer must equal
// NAME.expected.json as JSON values (an empty file: no answer at all). A session token in an
// answer reads $TOKEN. After every case the session still serves.
//
// ZV_UPDATE_GOLDEN=1 writes each answer as its expected file instead: review them with git diff.
#include "appserver/rpc/rpcdispatcher.h"
#include "appserver/rpc/tests/fakeserver.h"
#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace zrpc;
using namespace zrpc::test;
using namespace std::chrono_literals;

namespace {

const fs::path kDir = fs::path(ZV_SOURCE_DIR) / "appserver/rpc/tests/golden";
constexpr std::string_view kRequest = ".request.json", kExpected = ".expected.json";

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kDir)) {
        const std::string file = e.path().filename().string();
        if (file.size() > kRequest.size() && file.ends_with(kRequest))
            names.push_back(file.substr(0, file.size() - kRequest.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

class WireGolden : public testing::TestWithParam<std::string> {
protected:
    WireGolden() : registry(30min), dispatcher(backend, registry, [](const RequestLogEntry&) {}) {}

    std::string Login() {
        const json::value a = json::parse(dispatcher.Handle(json::serialize(
            json::object{{"jsonrpc", "2.0"},
                         {"id", 1},
                         {"method", "login"},
                         {"params", json::object{{"user", "ana"},
                                                 {"password", ustr::ToUtf8(kPassword)},
                                                 {"protocol", kProtocolVersion}}}})));
        return std::string(a.at("result").at("token").as_string());
    }

    FakeServerObject backend;
    InMemorySessionRegistry registry;
    RpcDispatcher dispatcher;
};

TEST_P(WireGolden, AnswerIsTheExpectedOne) {
    const std::string token = Login();
    const std::string request = ReadFile(kDir / (GetParam() + std::string(kRequest)));
    std::string answer = dispatcher.Handle(Replace(request, "$TOKEN", token));
    static const std::regex anyToken("\"[0-9a-f]{64}\"");
    answer = std::regex_replace(answer, anyToken, "\"$$TOKEN\"");

    const fs::path expectedFile = kDir / (GetParam() + std::string(kExpected));
    if (const char* update = std::getenv("ZV_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream out(expectedFile, std::ios::binary);
        out << (answer.empty() ? std::string() : json::serialize(json::parse(answer)) + "\n");
    }
    ASSERT_TRUE(fs::exists(expectedFile)) << expectedFile;
    const std::string expected = ReadFile(expectedFile);
    if (expected.find_first_not_of(" \r\n\t") == std::string::npos) {
        EXPECT_EQ(answer, "");
    } else {
        ASSERT_FALSE(answer.empty()) << "no answer";
        EXPECT_EQ(json::parse(answer), json::parse(expected)) << answer;
    }

    // The session still serves.
    const json::value ok = json::parse(dispatcher.Handle(
        R"({"jsonrpc":"2.0","id":9,"method":"session","params":{"token":")" + token + R"("}})"));
    EXPECT_EQ(ok.at("result").at("user"), "ana") << json::serialize(ok);
}

INSTANTIATE_TEST_SUITE_P(Files, WireGolden, testing::ValuesIn(CaseNames()),
                         [](const auto& info) { return info.param; });

} // namespace
