// Two zorvan-appserver processes on one database, a client through each: concurrent edits of one
// row, sessions that any process serves, and refused requests that leave the others served.
#include "appserver/e2e/e2esupport.h"
#include "appserver/errors.h"
#include "appserver/rpc/tests/netsupport.h"
#include "appserver/tests/storeparam.h"
#include "client/remoteserver.h"
#include "platform/data/clientdataset.h"
#include "wire/jsoncodec.h"
#include <boost/json.hpp>
#include <thread>

namespace json = boost::json;
using namespace zsrvtest;
using namespace zve2e;

namespace {

// A desktop: its own session on one server and a client dataset on a company's detail rows.
struct Desktop {
    Desktop(const std::string& url, const UnicodeString& user, const UnicodeString& password)
        : Remote(url), Session(Remote.Login(user, password)) {
        Detail.SetProviderName(u"DtsPNmGodtr");
        Detail.SetCommandText(kGodtrText);
        Detail.Params()
            .CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptInput)
            ->SetAsSmallInt(1);
        Detail.SetRemoteServer(Session);
        Detail.Open();
    }
    // Edits the second detail row: days and the audit user.
    void EditSecondRow(int days, const char16_t* user) {
        Detail.First();
        Detail.Next();
        Detail.Edit();
        Detail.FieldByName(u"DIA_PERI")->SetAsInteger(days);
        Detail.FieldByName(u"ACT_USUA")->SetAsString(user);
        Detail.Post();
    }
    zclient::RemoteServerObject Remote;
    std::shared_ptr<IAppServer> Session;
    TClientDataSet Detail;
};

class TwoServers : public EachStore {
protected:
    void SetUp() override {
        EachStore::SetUp();
        if (IsSkipped())
            return;
        demo_ = std::make_unique<DemoServer>(Kind(), 2, 4);
        a_ = std::make_unique<ServerProcess>(demo_->Uri);
        b_ = std::make_unique<ServerProcess>(demo_->Uri);
    }

    // The second detail row of company 1 as the database holds it: days and audit user.
    std::pair<int, UnicodeString> StoredSecondRow() const {
        auto c = demo_->Connect();
        auto st = c->Prepare("SELECT DIA_PERI, ACT_USUA FROM NM_GODTR WHERE COD_EMPR = 1 "
                             "ORDER BY FEC_CONV");
        st->Step();
        st->Step();
        return {st->Column(0, zsrv::ColKind::SmallInt).AsInteger(),
                st->Column(1, zsrv::ColKind::FixedChar).AsString()};
    }

    std::unique_ptr<DemoServer> demo_; // first: the servers stop before the database goes
    std::unique_ptr<ServerProcess> a_, b_;
};

TEST_P(TwoServers, SameDetailRowEditedThroughEachOneWinsTheOtherIsRefusedWithTheWinnersValues) {
    Desktop ana(a_->Url(), u"ana", demo_->AnaPassword);
    Desktop luis(b_->Url(), u"luis", demo_->LuisPassword);
    ana.EditSecondRow(10, u"ANA");
    luis.EditSecondRow(20, u"LUIS");

    EXPECT_EQ(ana.Detail.ApplyUpdates(0), 0);
    EXPECT_EQ(ana.Detail.ChangeCount(), 0);

    std::int32_t code = 0;
    Variant serverDays, serverUser;
    TReconcileAction next = TReconcileAction::raSkip;
    luis.Detail.OnReconcileError = [&](TClientDataSet* ds, EReconcileError* e, TUpdateKind kind,
                                       TReconcileAction& action) {
        code = e->ErrorCode();
        EXPECT_EQ(kind, TUpdateKind::ukModify);
        serverDays = ds->FieldByName(u"DIA_PERI")->CurValue();
        serverUser = ds->FieldByName(u"ACT_USUA")->CurValue();
        action = next;
    };
    EXPECT_EQ(luis.Detail.ApplyUpdates(0), 1);
    EXPECT_EQ(code, zsrv::kErrChanged);
    EXPECT_EQ(serverDays.AsInteger(), 10);
    EXPECT_EQ(serverUser.AsString(), u"ANA");
    // Nothing overwritten, nothing lost: the winner's row is stored, the loser's edit is kept,
    // now over the server's row as the winner left it.
    EXPECT_EQ(StoredSecondRow(), std::make_pair(10, UnicodeString(u"ANA")));
    EXPECT_EQ(luis.Detail.ChangeCount(), 1);
    EXPECT_EQ(luis.Detail.FieldByName(u"DIA_PERI")->AsInteger(), 20);

    // The loser applies his edit over it, knowingly.
    EXPECT_EQ(luis.Detail.ApplyUpdates(0), 0);
    EXPECT_EQ(StoredSecondRow(), std::make_pair(20, UnicodeString(u"LUIS")));
    ana.Detail.Refresh();
    ana.Detail.First();
    ana.Detail.Next();
    EXPECT_EQ(ana.Detail.FieldByName(u"DIA_PERI")->AsInteger(), 20);
}

// One JSON-RPC call on a connection of its own; the answer's result or error.
json::value Call(std::uint16_t port, const std::string& method, json::object params) {
    json::object request{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}};
    auto answer =
        zrpc::test::RawExchange(port, zrpc::test::HttpPost("/rpc", json::serialize(request)));
    if (answer.Status != 200)
        return json::object{{"http", answer.Status}};
    return json::parse(answer.Body);
}

int ErrorCode(const json::value& answer) {
    const auto* error = answer.as_object().if_contains("error");
    return error ? static_cast<int>(error->as_object().at("code").as_int64()) : 0;
}

json::object Fetch(const std::string& token) {
    return {
        {"token", token}, {"provider", "DtsPNmGotra"}, {"commandText", "SELECT * FROM NM_GOTRA"}};
}

TEST_P(TwoServers, SessionsLiveInTheDatabaseSoAnyServerServesThem) {
    const std::string password = ustr::ToUtf8(demo_->AnaPassword);
    json::value login =
        Call(a_->Port(), "login",
             {{"user", "ana"}, {"password", password}, {"protocol", zrpc::kProtocolVersion}});
    ASSERT_EQ(ErrorCode(login), 0) << json::serialize(login);
    const std::string token(login.at("result").at("token").as_string());

    json::value onB = Call(b_->Port(), "getRecords", Fetch(token));
    ASSERT_EQ(ErrorCode(onB), 0) << json::serialize(onB);
    EXPECT_EQ(onB.at("result").at("rows").as_array().size(), 2u);

    // The server that logged the session in dies (once its log has the login: a request is
    // logged right after its answer goes out); the other goes on serving it.
    for (int i = 0; i < 500 && a_->Log().find("method=login") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    a_->Kill();
    EXPECT_EQ(ErrorCode(Call(b_->Port(), "getRecords", Fetch(token))), 0);

    // A logout on one server ends the session on every other within the recheck time (1 s).
    ServerProcess c(demo_->Uri);
    EXPECT_EQ(ErrorCode(Call(c.Port(), "getRecords", Fetch(token))), 0);
    EXPECT_EQ(ErrorCode(Call(b_->Port(), "logout", {{"token", token}})), 0);
    const auto loggedOut = std::chrono::steady_clock::now();
    int code = 0;
    while (std::chrono::steady_clock::now() - loggedOut < std::chrono::seconds(5)) {
        code = ErrorCode(Call(c.Port(), "getRecords", Fetch(token)));
        if (code != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(code, -32001); // session not valid
    EXPECT_LT(std::chrono::steady_clock::now() - loggedOut, std::chrono::milliseconds(2500));
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_SESIO"), 0);

    // Each request is logged with method, provider, user and time, never a password or token.
    const std::string logs = a_->Log() + b_->Log() + c.Log();
    EXPECT_NE(logs.find("method=login"), std::string::npos) << logs;
    EXPECT_NE(logs.find("method=getRecords provider=DtsPNmGotra user=ANA"), std::string::npos)
        << logs;
    EXPECT_EQ(logs.find(token), std::string::npos);
    EXPECT_EQ(logs.find(password), std::string::npos);
}

TEST_P(TwoServers, RefusedRequestsLeaveTheServerServingTheOthers) {
    Desktop ana(a_->Url(), u"ana", demo_->AnaPassword);
    Desktop luis(b_->Url(), u"luis", demo_->LuisPassword);
    auto bothServed = [&] {
        EXPECT_EQ(Detail(*ana.Session, 1).Rows.size(), 4u);
        EXPECT_EQ(Detail(*luis.Session, 1).Rows.size(), 4u);
    };
    const std::uint16_t port = a_->Port();
    auto malformed = zrpc::test::RawExchange(
        port, zrpc::test::HttpPost("/rpc", "{\"jsonrpc\": \"2.0\", \"method"));
    EXPECT_EQ(ErrorCode(json::parse(malformed.Body)), -32700);
    bothServed();
    auto oversized = zrpc::test::RawExchange(
        port, "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 16777217\r\n\r\n{");
    EXPECT_EQ(oversized.Status, 413);
    bothServed();
    EXPECT_EQ(ErrorCode(Call(port, "getRecords", {{"provider", "DtsPNmGotra"}})), -32001);
    EXPECT_EQ(ErrorCode(Call(port, "getRecords", Fetch(std::string(64, 'a')))), -32001);
    bothServed();
    // A token that B issued is good on A; a made-up one of the same shape on neither.
    const std::string password = ustr::ToUtf8(demo_->LuisPassword);
    json::value login =
        Call(b_->Port(), "login",
             {{"user", "luis"}, {"password", password}, {"protocol", zrpc::kProtocolVersion}});
    const std::string token(login.at("result").at("token").as_string());
    std::string forged = token;
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(ErrorCode(Call(port, "getRecords", Fetch(token))), 0);
    EXPECT_EQ(ErrorCode(Call(b_->Port(), "getRecords", Fetch(forged))), -32001);
    bothServed();
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoServers, Stores(), StoreOnlyName);

} // namespace
