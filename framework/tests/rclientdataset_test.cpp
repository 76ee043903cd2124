// The suite's client dataset: SQL and command text as one setting, its own audit stamps, and the
// reconcile handler answering through the reconcile dialog service on rows that the real server
// refused, and the reopen of a detail for the parameters it holds.
#include "appserver/store/store.h"
#include "appserver/tests/storeparam.h"
#include "appserver/tests/testdb.h"
#include "framework/loginglobals.h"
#include "framework/rclientdataset.h"
#include "framework/tests/countingserver.h"
#include "framework/tests/recordingreconciledialog.h"
#include "platform/core/application.h"
#include "platform/core/tests/recordingdialogs.h"
#include <gtest/gtest.h>

using namespace zsrvtest;

namespace {

std::int16_t I16(int v) {
    return static_cast<std::int16_t>(v);
}

// ---------------------------------------------------------------- SQL and CommandText

struct SqlCase {
    const char* name;
    std::vector<UnicodeString> lines;
    UnicodeString text;
    std::size_t length;
};

void PrintTo(const SqlCase& c, std::ostream* os) {
    *os << c.name;
}

class SqlAndCommandText : public ::testing::TestWithParam<SqlCase> {};

TEST_P(SqlAndCommandText, SettingTheLinesGivesTheTextAndTheTextGivesTheLines) {
    const SqlCase& c = GetParam();
    TStringList lines;
    for (const auto& l : c.lines)
        lines.Add(l);

    RClientDataSet byLines;
    byLines.SetSQL(lines);
    EXPECT_EQ(byLines.CommandText(), c.text);
    EXPECT_EQ(byLines.CommandText().size(), c.length);
    EXPECT_EQ(byLines.SQL(), lines);

    RClientDataSet byText;
    TClientDataSet& base = byText; // code that knows only the platform's dataset
    base.SetCommandText(c.text);
    EXPECT_EQ(byText.SQL(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SqlAndCommandText,
    ::testing::Values(SqlCase{"TwoLines",
                              {u"SELECT *", u"  FROM NM_GOTRA"},
                              u"SELECT *\r\n  FROM NM_GOTRA\r\n",
                              27},
                      SqlCase{"LeadingBlanksKept",
                              {u"SELECT *", u"  FROM NM_GODTR", u" WHERE COD_EMPR = :COD_EMPR"},
                              u"SELECT *\r\n  FROM NM_GODTR\r\n WHERE COD_EMPR = :COD_EMPR\r\n",
                              56},
                      SqlCase{"Empty", {}, u"", 0}, SqlCase{"OneBlankLine", {u" "}, u" \r\n", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqlAndCommandTextFollow, ATextChangedLaterShowsInTheLinesAndBareLineFeedsSplit) {
    RClientDataSet ds;
    ds.SetSQL(TStringList{u"SELECT *", u"  FROM NM_GOTRA"});
    ASSERT_EQ(ds.SQL().Count(), 2);
    ds.SetCommandText(u"SELECT NOM_TNOM\n  FROM NM_TNOMI");
    EXPECT_EQ(ds.SQL(), (TStringList{u"SELECT NOM_TNOM", u"  FROM NM_TNOMI"}));
    ds.SetSQL(ds.SQL());
    EXPECT_EQ(ds.CommandText(), u"SELECT NOM_TNOM\r\n  FROM NM_TNOMI\r\n");
}

TEST(RClientDataSetSettings, DefaultsAreThoseOfTheStoredDesigns) {
    RClientDataSet ds;
    EXPECT_EQ(ds.Company(), 0);
    EXPECT_FALSE(ds.RAuditFields());
    EXPECT_EQ(ds.RMainTable(), u"");
    ds.SetRMainTable(u"NM_GOTRA");
    ds.SetCompany(3);
    EXPECT_EQ(ds.RMainTable(), u"NM_GOTRA");
    EXPECT_EQ(ds.Company(), 3);
}

// ---------------------------------------------------------------- audit stamps of the dataset

class OwnAuditStamps : public ::testing::TestWithParam<bool> {};

TEST_P(OwnAuditStamps, StampOnlyWhenSwitchedOnAndBeforeTheDatasetsHandlers) {
    const bool on = GetParam();
    gStCodiUsua = u"MARIA";
    RClientDataSet ds;
    ds.SetRAuditFields(on);
    auto* user = ds.AddField<TStringField>(u"ACT_USUA");
    user->SetSize(8);
    auto* hora = ds.AddField<TDateTimeField>(u"ACT_HORA");
    auto* esta = ds.AddField<TStringField>(u"ACT_ESTA");
    esta->SetSize(1);
    ds.AddField<TSmallintField>(u"COD_EMPR");
    UnicodeString seenByHandler;
    ds.OnNewRecord = [&](TDataSet* d) { seenByHandler = d->FieldByName(u"ACT_ESTA")->AsString(); };
    ds.CreateDataSet();

    const TDateTime before = dt::Now();
    ds.Insert();
    EXPECT_EQ(seenByHandler, on ? u"A" : u"");
    EXPECT_EQ(esta->AsString(), on ? u"A" : u"");
    EXPECT_EQ(user->AsString(), on ? u"MARIA" : u"");
    EXPECT_EQ(hora->IsNull(), !on);
    if (on) {
        EXPECT_GE(hora->AsDateTime(), before);
    }
    ds.FieldByName(u"COD_EMPR")->SetAsInteger(1);
    ds.Post();

    gStCodiUsua = u"PEDRO";
    ds.Edit(); // not applied yet: still the new row's stamp
    EXPECT_EQ(esta->AsString(), on ? u"A" : u"");
    EXPECT_EQ(user->AsString(), on ? u"MARIA" : u"");
    ds.Cancel();
    ds.MergeChangeLog(); // as the server took it
    ds.Edit();
    EXPECT_EQ(esta->AsString(), on ? u"M" : u"");
    EXPECT_EQ(user->AsString(), on ? u"PEDRO" : u"");
    ds.Cancel();
    ResetLoginGlobals();
}

INSTANTIATE_TEST_SUITE_P(OnOff, OwnAuditStamps, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });

// ---------------------------------------------------------------- reconcile through the dialog

// One client of the master table, as a screen holds it.
struct MasterClient {
    explicit MasterClient(std::shared_ptr<IAppServer> s) {
        ds.SetName(u"QryPrueba");
        ds.SetProviderName(u"DtsPNmGotra");
        ds.SetCommandText(kGotraText);
        ds.SetRemoteServer(std::move(s));
        ds.OnReconcileError = [this](TClientDataSet* d, EReconcileError* e, TUpdateKind k,
                                     TReconcileAction& a) { ds.RumboReconcileError(d, e, k, a); };
        ds.Open();
        EXPECT_TRUE(ds.Locate(u"COD_EMPR", Variant(I16(1)), 0));
    }
    int Field(const char16_t* name) { return ds.FieldByName(name)->AsInteger(); }
    RClientDataSet ds;
};

// The master row of company 1 as the server holds it now.
std::pair<int, int> ServerConfAndClass1(IAppServer& s) {
    DataPacket p = s.AS_GetRecords(u"DtsPNmGotra", kGotraText, {});
    const int company = FieldIndex(p, u"COD_EMPR");
    for (const auto& r : p.Rows)
        if (r[static_cast<std::size_t>(company)].AsInteger() == 1)
            return {r[static_cast<std::size_t>(FieldIndex(p, u"NUM_CONF"))].AsInteger(),
                    r[static_cast<std::size_t>(FieldIndex(p, u"COD_TNO1"))].AsInteger()};
    ADD_FAILURE() << "no master row of company 1";
    return {};
}

struct LostUpdateCase {
    const char* name;
    TReconcileAction action;
    // The refused client's row right after the dialog answered.
    int conf, class1, changeCount;
    // What the server holds once that client applied again (when anything is left to apply).
    int serverConf, serverClass1;
};

void PrintTo(const LostUpdateCase& c, std::ostream* os) {
    *os << c.name;
}

class ReconcileActions : public ::testing::TestWithParam<LostUpdateCase> {};

// Two clients read the same row; the second one changes the configuration number, the first one
// changed payroll class 1 before and applied first. Demo row of company 1: NUM_CONF 2, COD_TNO1 1.
TEST_P(ReconcileActions, TheUsersChoiceDecidesWhatHappensToTheRefusedRow) {
    const LostUpdateCase& c = GetParam();
    DemoServer demo(3, 2);
    MasterClient first(demo.Ana()), second(demo.Ana());
    ASSERT_EQ(second.Field(u"NUM_CONF"), 2);
    ASSERT_EQ(second.Field(u"COD_TNO1"), 1);

    first.ds.Edit();
    first.ds.FieldByName(u"COD_TNO1")->SetAsInteger(5);
    first.ds.Post();
    ASSERT_EQ(first.ds.ApplyUpdates(0), 0);

    RecordingReconcileDialog dialog;
    dialog.Default = RecordingReconcileDialog::Choose(c.action);
    second.ds.Edit();
    second.ds.FieldByName(u"NUM_CONF")->SetAsInteger(7);
    second.ds.Post();
    EXPECT_EQ(second.ds.ApplyUpdates(0), 1);

    ASSERT_EQ(dialog.Requests.size(), 1u);
    const ReconcileRequest& r = dialog.Requests[0];
    EXPECT_EQ(r.DataSetName, u"QryPrueba");
    EXPECT_EQ(r.Message, u"El registro fue modificado o eliminado por otro usuario.");
    EXPECT_EQ(r.UpdateKind, TUpdateKind::ukModify);
    EXPECT_TRUE(r.ServerRowExists);
    EXPECT_EQ(dialog.Errors[0], u"");
    bool sawConf = false, sawClass = false;
    for (const ReconcileField& f : r.Fields) {
        if (f.FieldName == u"NUM_CONF") {
            sawConf = true;
            EXPECT_EQ(f.Original, Variant(I16(2)));
            EXPECT_EQ(f.Server, Variant(I16(2)));
            EXPECT_EQ(f.Yours, Variant(I16(7)));
            EXPECT_TRUE(f.Changed);
        }
        if (f.FieldName == u"COD_TNO1") {
            sawClass = true;
            EXPECT_EQ(f.Original, Variant(I16(1)));
            EXPECT_EQ(f.Server, Variant(I16(5)));
            EXPECT_EQ(f.Yours, Variant(I16(1)));
            EXPECT_FALSE(f.Changed);
        }
    }
    EXPECT_TRUE(sawConf && sawClass);

    EXPECT_EQ(second.Field(u"NUM_CONF"), c.conf);
    EXPECT_EQ(second.Field(u"COD_TNO1"), c.class1);
    EXPECT_EQ(second.ds.ChangeCount(), c.changeCount);
    if (second.ds.ChangeCount() > 0)
        second.ds.ApplyUpdates(0);
    EXPECT_EQ(ServerConfAndClass1(*demo.Ana()), std::make_pair(c.serverConf, c.serverClass1));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ReconcileActions,
    ::testing::Values(
        // Skip: the change stays pending over the server's row as it is now (the other client's
        // class shown), and goes with the next apply, which the user asks for knowingly.
        LostUpdateCase{"Skip", TReconcileAction::raSkip, 7, 5, 1, 7, 5},
        // Cancel: the row as the server holds it now, not as it was read.
        LostUpdateCase{"Cancel", TReconcileAction::raCancel, 2, 5, 0, 2, 5},
        LostUpdateCase{"Refresh", TReconcileAction::raRefresh, 2, 5, 0, 2, 5},
        // Merge: the server's class kept, the user's number goes with the next apply.
        LostUpdateCase{"Merge", TReconcileAction::raMerge, 7, 5, 1, 7, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReconcileCorrect, TheTypedValueGoesWithTheNextApplyAndATextTheFieldRefusesIsAskedAgain) {
    DemoServer demo(3, 2);
    RClientDataSet ds;
    ds.SetName(u"QryDetalle");
    ds.SetProviderName(u"DtsPNmGodtr");
    ds.SetCommandText(kGodtrText);
    ds.Params()
        .CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptUnknown)
        ->SetAsSmallInt(1);
    ds.SetRemoteServer(demo.Ana());
    ds.OnReconcileError = [&](TClientDataSet* d, EReconcileError* e, TUpdateKind k,
                              TReconcileAction& a) { ds.RumboReconcileError(d, e, k, a); };
    ds.Open();
    const int rowsBefore = ds.RecordCount();

    int fecConv = -1;
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i)->FieldName() == u"FEC_CONV")
            fecConv = i;
    // A convention date that company 1 already has: a duplicate key.
    RecordingReconcileDialog dialog;
    ds.Append();
    ds.FieldByName(u"COD_EMPR")->SetAsInteger(1);
    ds.FieldByName(u"FEC_CONV")->SetAsDateTime(dt::EncodeDate(2024, 1, 1));
    ds.FieldByName(u"TIP_DIAS")->SetAsString(u"F");
    ds.Post();
    ASSERT_GE(fecConv, 0);
    dialog.Answers.push_back({TReconcileAction::raCorrect, {{fecConv, u"no es fecha"}}});
    dialog.Answers.push_back({TReconcileAction::raCorrect, {{fecConv, u"15/03/2030"}}});
    EXPECT_EQ(ds.ApplyUpdates(0), 1);

    ASSERT_EQ(dialog.Requests.size(), 2u);
    EXPECT_EQ(dialog.Requests[0].UpdateKind, TUpdateKind::ukInsert);
    EXPECT_TRUE(dialog.Requests[0].ServerRowExists); // the row that holds the key
    EXPECT_FALSE(dialog.Requests[0].Message.empty());
    EXPECT_EQ(dialog.Errors[0], u"");
    EXPECT_NE(dialog.Errors[1].find(u"no es fecha"), UnicodeString::npos)
        << ustr::ToUtf8(dialog.Errors[1]);
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(Detail(*demo.Ana(), 1).Rows.size(), static_cast<std::size_t>(rowsBefore));

    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(ds.ChangeCount(), 0);
    DataPacket now = Detail(*demo.Ana(), 1);
    ASSERT_EQ(now.Rows.size(), static_cast<std::size_t>(rowsBefore + 1));
    const auto conv = static_cast<std::size_t>(FieldIndex(now, u"FEC_CONV"));
    bool found = false;
    for (const auto& r : now.Rows)
        if (r[conv].AsDateTime() == dt::EncodeDate(2030, 3, 15))
            found = true;
    EXPECT_TRUE(found);
}

TEST(ReconcileDefault, WithoutADialogTheMessageIsShownAndTheRowSkipped) {
    RecordingDialogs shown;
    IDialogService* before = Application().SetDialogService(&shown);
    DemoServer demo(3, 2);
    MasterClient first(demo.Ana()), second(demo.Ana());
    first.ds.Edit();
    first.ds.FieldByName(u"NUM_CONF")->SetAsInteger(4);
    first.ds.Post();
    first.ds.ApplyUpdates(0);
    second.ds.Edit();
    second.ds.FieldByName(u"NUM_CONF")->SetAsInteger(9);
    second.ds.Post();
    EXPECT_EQ(second.ds.ApplyUpdates(0), 1);
    Application().SetDialogService(before);
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_NE(shown.shown[0].find(u"El registro fue modificado o eliminado por otro usuario."),
              UnicodeString::npos);
    EXPECT_EQ(second.ds.ChangeCount(), 1);
    EXPECT_EQ(second.Field(u"NUM_CONF"), 9);
    EXPECT_EQ(ServerConfAndClass1(*demo.Ana()).first, 4);
}

// ---------------------------------------------------------------- what a save brings back

// The database marks every convention date it is sent (StoreMarksDetails): after a save the
// dataset holds the rows as the database does, in the save's one request, and the next save of
// the same rows finds them instead of taking them for someone else's change.
class SavedRows : public EachStore {};

TEST_P(SavedRows, AreTheDatabasesAndTheNextSaveFindsThem) {
    DemoServer demo(Kind(), 2, 4);
    demo.StoreMarksDetails();
    auto counting = std::make_shared<CountingServer>(demo.Ana());
    RClientDataSet ds;
    ds.SetProviderName(u"DtsPNmGodtr");
    ds.SetCommandText(kGodtrText);
    ds.Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptUnknown);
    ds.ParamByName(u"COD_EMPR")->SetAsSmallInt(1);
    ds.SetRemoteServer(counting);
    ds.Open();
    auto expectStored = [&] {
        const DataPacket stored = Detail(*demo.Ana(), 1);
        const DataPacket held = ds.Data();
        EXPECT_EQ(held.Rows.size(), stored.Rows.size());
        for (const PacketRow& row : held.Rows)
            EXPECT_NE(std::find(stored.Rows.begin(), stored.Rows.end(), row), stored.Rows.end());
    };
    auto save = [&](int days) {
        ds.Edit();
        ds.FieldByName(u"DIA_PERI")->SetAsInteger(days);
        ds.Post();
        ds.Last();
        ds.Edit();
        ds.FieldByName(u"DIA_PERI")->SetAsInteger(days + 1);
        ds.Post();
        counting->Forget();
        EXPECT_EQ(ds.ApplyUpdates(0), 0);
        EXPECT_EQ(counting->Requests(), 1);
        EXPECT_EQ(ds.ChangeCount(), 0);
        EXPECT_EQ(ds.FieldByName(u"ACT_ESTA")->AsString(), u"S");
        expectStored();
    };
    ds.Append();
    ds.FieldByName(u"COD_EMPR")->SetAsInteger(1);
    ds.FieldByName(u"FEC_CONV")->SetAsDateTime(dt::EncodeDate(2031, 3, 1));
    ds.FieldByName(u"TIP_DIAS")->SetAsString(u"D");
    save(12);
    ds.First();
    save(14);
    ds.First();
    save(16);
}

INSTANTIATE_TEST_SUITE_P(Stores, SavedRows, Stores(), StoreOnlyName);

// ---------------------------------------------------------------- reopening for its parameters

// A master of companies and a detail that follows its row as the record rules have it: reopened
// for the master row's company at each of the master's row changes. Between the detail's read
// and the reopen under test, someone else changes every convention date of company 2 but the
// latest behind the server's back, so a reopen that reads shows it and one that keeps its rows
// does not.
struct ReopenCase {
    const char* name;
    std::function<void(RClientDataSet& master, RClientDataSet& detail)> meanwhile;
    int requests; // what reaches the server from the change on, the reopen included
    bool reads;   // the detail shows the server's rows afterwards (else the rows it had)
    int company;  // the company the detail holds afterwards
};

void PrintTo(const ReopenCase& c, std::ostream* os) {
    *os << c.name;
}

class DetailOfMaster : public ::testing::Test {
protected:
    DetailOfMaster() : counting(std::make_shared<CountingServer>(demo.Ana())) {
        master.SetProviderName(u"DtsPNmGotra");
        master.SetCommandText(kGotraText);
        master.SetRemoteServer(counting);
        detail.SetName(u"QryDetalle");
        detail.SetProviderName(u"DtsPNmGodtr");
        detail.SetCommandText(kGodtrText);
        detail.Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptUnknown);
        detail.SetRemoteServer(counting);
        master.AddDetalle(&detail);
        master.AfterScroll = [this](TDataSet*) { Follow(); };
        detail.AfterScroll = [this](TDataSet*) { ++detailScrolls; };
    }
    void Follow() {
        const auto company =
            static_cast<std::int16_t>(master.FieldByName(u"COD_EMPR")->AsInteger());
        detail.Reabrir([&] { detail.ParamByName(u"COD_EMPR")->SetAsSmallInt(company); });
    }
    void ChangeBehindTheServersBack() {
        auto c = demo.Connect();
        zsrv::ExecuteBound(*c,
                           "UPDATE NM_GODTR SET ACT_USUA = 'OTRO' WHERE COD_EMPR = 2 AND FEC_CONV <"
                           " (SELECT MAX(FEC_CONV) FROM NM_GODTR WHERE COD_EMPR = 2)",
                           {});
    }

    DemoServer demo{3, 3};
    std::shared_ptr<CountingServer> counting;
    RClientDataSet master, detail;
    int detailScrolls = 0;
};

class ReopenForItsParameters : public DetailOfMaster,
                               public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(ReopenForItsParameters, KeepsItsRowsOnlyWhenNothingAsksForThemAgain) {
    const ReopenCase& c = GetParam();
    master.Open();
    ASSERT_TRUE(master.Locate(u"COD_EMPR", Variant(I16(2)), 0));
    ASSERT_EQ(detail.ParamByName(u"COD_EMPR")->Value(), Variant(I16(2)));
    ASSERT_EQ(detail.RecordCount(), 3);
    const DataPacket held = detail.Data();
    ChangeBehindTheServersBack();
    counting->Forget();
    detailScrolls = 0;

    if (c.meanwhile)
        c.meanwhile(master, detail);
    Follow();

    EXPECT_EQ(counting->Requests(), c.requests);
    ASSERT_TRUE(detail.Active());
    EXPECT_EQ(detail.RecNo(), 1);
    EXPECT_GE(detailScrolls, 1) << "what follows the detail's row hears of it as after an open";
    EXPECT_EQ(detail.FieldByName(u"COD_EMPR")->AsInteger(), c.company);
    const DataPacket server = Detail(*demo.Ana(), c.company);
    EXPECT_EQ(detail.Data().Rows, c.reads ? server.Rows : held.Rows);
    EXPECT_EQ(detail.FieldByName(u"ACT_USUA")->AsString() == u"OTRO", c.reads && c.company == 2);
    // The same reopen once more, with nothing in between, asks nothing.
    counting->Forget();
    Follow();
    EXPECT_EQ(counting->Requests(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReopenForItsParameters,
    ::testing::Values(
        ReopenCase{"NothingInBetween", nullptr, 0, false, 2},
        // Back to the first row as an open puts it; still nothing asked.
        ReopenCase{"CursorMovedAwayInTheDetail",
                   [](RClientDataSet&, RClientDataSet& d) { d.Last(); }, 0, false, 2},
        ReopenCase{
            "MasterMovedToAnotherRow",
            [](RClientDataSet& m, RClientDataSet&) { m.Locate(u"COD_EMPR", Variant(I16(3)), 0); },
            1, true, 3},
        // The record rules read the detail again for every row moved to, the same one too.
        ReopenCase{
            "MasterMovedToTheRowItStandsOn",
            [](RClientDataSet& m, RClientDataSet&) { m.Locate(u"COD_EMPR", Variant(I16(2)), 0); },
            1, true, 2},
        ReopenCase{"MasterReadAgain", [](RClientDataSet& m, RClientDataSet&) { m.Refresh(); }, 2,
                   true, 2},
        ReopenCase{"ItsOwnChangeApplied",
                   [](RClientDataSet&, RClientDataSet& d) {
                       // The latest convention date, which nobody else touched.
                       TDateTime latest;
                       for (d.First(); !d.Eof(); d.Next())
                           latest = std::max(latest, d.FieldByName(u"FEC_CONV")->AsDateTime());
                       ASSERT_TRUE(d.Locate(u"FEC_CONV", Variant(latest), 0));
                       d.Edit();
                       d.FieldByName(u"ACT_USUA")->SetAsString(u"PROPIO");
                       d.Post();
                       ASSERT_EQ(d.ApplyUpdates(0), 0);
                       ASSERT_EQ(d.ChangeCount(), 0);
                   },
                   2, true, 2},
        ReopenCase{"ClosedMeanwhile", [](RClientDataSet&, RClientDataSet& d) { d.Close(); }, 1,
                   true, 2},
        ReopenCase{"ItsTextChanged",
                   [](RClientDataSet&, RClientDataSet& d) {
                       d.SetCommandText(kGodtrText + u"   AND 1=1\r\n");
                   },
                   1, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A close the user refuses (a pending child the user keeps) leaves the detail as it was, its
// parameters those its rows came with, and the next reopen for them keeps it as it is.
TEST_F(DetailOfMaster, ARefusedCloseKeepsTheParametersOfItsRows) {
    master.Open();
    ASSERT_TRUE(master.Locate(u"COD_EMPR", Variant(I16(2)), 0));
    const DataPacket held = detail.Data();
    detail.BeforeClose = [](TDataSet*) { throw Exception(u"Cancelado por el usuario."); };
    counting->Forget();
    EXPECT_THROW(detail.Reabrir([&] { detail.ParamByName(u"COD_EMPR")->SetAsSmallInt(3); }),
                 Exception);
    EXPECT_EQ(detail.ParamByName(u"COD_EMPR")->Value(), Variant(I16(2)));
    EXPECT_EQ(detail.Data().Rows, held.Rows);
    Follow();
    EXPECT_EQ(counting->Requests(), 0);
}

} // namespace
