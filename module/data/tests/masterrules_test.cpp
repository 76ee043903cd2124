// The master rules, driven as the screen and the framework drive the master dataset, observed on
// what the server receives and what it holds afterwards.
#include "framework/loginglobals.h"
#include "framework/tests/recordingreconciledialog.h"
#include "module/data/tests/dmtestsupport.h"
#include "platform/core/application.h"

using namespace zsrvtest;

namespace {

class MasterRules : public DataModuleTest {};

TEST_F(MasterRules, OpeningTheMasterSendsTheExactTextsAndEachChildFollowsItsParent) {
    OpenMasterAt(1);
    const auto& f = server->Fetches;
    // f refers to the log itself, not to a copy, so it must not be used after the Forget further
    // down, which empties it.
    ASSERT_GE(f.size(), 4u);
    // The master, the names of its first row, the detail of that row's company, the subdetail of
    // the detail's first row.
    EXPECT_EQ(f[0].Provider, u"DtsPNmGotra");
    EXPECT_EQ(f[0].Text, u"SELECT *\r\n  FROM NM_GOTRA\r\n");
    // The sizes count each line break as two characters: 10 for the first line and 17 for the
    // second make 27.
    EXPECT_EQ(f[0].Text.size(), 27u);
    EXPECT_TRUE(f[0].Params.empty());

    auto names = server->FetchesOf(u"DtsPNmTNomi");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0].Text,
              u"SELECT NOM_TNOM\r\n  FROM NM_TNOMI\r\n WHERE COD_EMPR = :PSMCOD_EMPR "
              u"AND COD_TNOM = :PSMCOD_TNOM\r\n");
    EXPECT_EQ(names[0].Text.size(), 94u);
    ASSERT_EQ(names[0].Params.size(), 2u);
    EXPECT_EQ(names[0].Params[0].Name, u"PSMCOD_EMPR");
    EXPECT_EQ(names[0].Params[0].DataType, TFieldType::ftSmallint);
    EXPECT_EQ(names[0].Params[0].Value, Variant(I16(1)));
    EXPECT_EQ(names[0].Params[1].Name, u"PSMCOD_TNOM");

    auto detail = server->FetchesOf(u"DtsPNmGodtr");
    ASSERT_FALSE(detail.empty());
    // The last fetch is the one whose rows the detail holds now, so it is the one compared.
    EXPECT_EQ(detail.back().Text,
              u"SELECT *\r\n  FROM NM_GODTR\r\n WHERE COD_EMPR = :COD_EMPR\r\n");
    EXPECT_EQ(detail.back().Text.size(), 56u);
    ASSERT_EQ(detail.back().Params.size(), 1u);
    EXPECT_EQ(detail.back().Params[0].Name, u"COD_EMPR");
    EXPECT_EQ(detail.back().Params[0].DataType, TFieldType::ftSmallint);
    EXPECT_EQ(detail.back().Params[0].Value, Variant(I16(1)));
    EXPECT_EQ(dm->QryNmGodtr->RecordCount(), 6);

    auto sub = server->FetchesOf(u"DtsPNmGostr");
    ASSERT_FALSE(sub.empty());
    EXPECT_EQ(sub.back().Text, u"SELECT *\r\n  FROM NM_GOSTR\r\n WHERE COD_EMPR = :COD_EMPR AND "
                               u"FEC_CONV = :FEC_CONV\r\n");
    EXPECT_EQ(sub.back().Text.size(), 81u);
    ASSERT_EQ(sub.back().Params.size(), 2u);
    EXPECT_EQ(sub.back().Params[1].Name, u"FEC_CONV");
    EXPECT_EQ(sub.back().Params[1].DataType, TFieldType::ftDateTime);
    // The expected date is read from the detail's current row instead of being written out, which
    // ties the subdetail to its parent whichever detail row comes first.
    EXPECT_EQ(sub.back().Params[1].Value, Variant(dm->QryNmGodtrFEC_CONV->AsDateTime()));
    // Two year ranges of one year, told apart by their start dates.
    EXPECT_EQ(dm->QryNmGostr->RecordCount(), 2);

    // The company row: no text, only its parameter.
    server->Forget();
    dm->QryGnEmpre->ParamByName(u"PSM_COD_EMPR")->SetAsSmallInt(1);
    dm->QryGnEmpre->Open();
    ASSERT_EQ(server->Fetches.size(), 1u);
    EXPECT_EQ(server->Fetches[0].Provider, u"DtsGnEmpre");
    EXPECT_EQ(server->Fetches[0].Text, u"");
    ASSERT_EQ(server->Fetches[0].Params.size(), 1u);
    EXPECT_EQ(server->Fetches[0].Params[0].Name, u"PSM_COD_EMPR");
    EXPECT_EQ(server->Fetches[0].Params[0].ParamType, TParamType::ptInput);
    EXPECT_EQ(dm->QryGnEmpreNOM_EMPR->AsString(), u"Industrias Andinas S.A.");
}

TEST_F(MasterRules, MovingReopensTheDetailWithTheRowsCompanyEvenWhenItIsTheSame) {
    OpenMasterAt(1);
    server->Forget();
    ASSERT_TRUE(dm->QryNmGotra->Locate(u"COD_EMPR", Variant(I16(2)), 0));
    auto detail = server->FetchesOf(u"DtsPNmGodtr");
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0].Params[0].Value, Variant(I16(2)));
    EXPECT_EQ(dm->QryNmGodtr->RecordCount(), static_cast<int>(ServerDetail(2).Rows.size()));
    EXPECT_EQ(dm->QryNmGodtrCOD_EMPR->AsInteger(), 2);
    // The subdetail followed too.
    EXPECT_EQ(dm->QryNmGostrCOD_EMPR->AsInteger(), 2);

    server->Forget();
    // The cursor already stands on company 2, so this Locate moves nothing in the master. The
    // detail is fetched again all the same: an equal company is no reason to skip the reopening.
    ASSERT_TRUE(dm->QryNmGotra->Locate(u"COD_EMPR", Variant(I16(2)), 0));
    detail = server->FetchesOf(u"DtsPNmGodtr");
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0].Params[0].Value, Variant(I16(2)));
}

TEST_F(MasterRules, ANewRowHasTheDefaultsAndReachesTheServerAsCreated) {
    // Company 3's row is removed first, so that the row created here is the only one the server
    // checks below can find under that code.
    Exec("DELETE FROM NM_GOTRA WHERE COD_EMPR = 3");
    OpenMasterAt(1);
    // The application's tag is the current company. COD_EMPR of the new row comes from it and not
    // from the row of company 1, where the cursor stood.
    Application().SetTag(3);
    server->Forget();
    // The two readings of the clock bracket the stamp: ACT_HORA must fall between them, while
    // FEC_MINI keeps just the day.
    const TDateTime before = dt::Now();
    dm->QryNmGotra->Insert();
    const TDateTime after = dt::Now();
    EXPECT_EQ(dm->QryNmGotraCOD_EMPR->AsInteger(), 3);
    EXPECT_EQ(dm->QryNmGotraFEC_MINI->AsDateTime(), dt::DateOf(before));
    EXPECT_EQ(dm->QryNmGotraNUM_CONF->Value(), Variant(I16(0)));
    EXPECT_EQ(dm->QryNmGotraACT_ESTA->AsString(), u"A");
    EXPECT_EQ(dm->QryNmGotraACT_USUA->AsString(), u"ANA");
    EXPECT_GE(dm->QryNmGotraACT_HORA->AsDateTime(), before);
    EXPECT_LE(dm->QryNmGotraACT_HORA->AsDateTime(), after);
    for (TSmallintField* f : {dm->QryNmGotraCOD_TNO1, dm->QryNmGotraCOD_TNO2,
                              dm->QryNmGotraCOD_TNO3, dm->QryNmGotraCOD_TADM})
        EXPECT_TRUE(f->IsNull()) << ustr::ToUtf8(f->FieldName());
    for (TStringField* f : {dm->QryNmGotraDtfNmbTNomi1, dm->QryNmGotraDtfNmbTNomi2,
                            dm->QryNmGotraDtfNmbTNomi3, dm->QryNmGotraDtfNmbTNomiAdmin})
        EXPECT_EQ(f->AsString(), u"");
    // The four class codes are null, so computing the names of the new row asks the server
    // nothing.
    EXPECT_TRUE(server->FetchesOf(u"DtsPNmTNomi").empty());
    // The detail follows the new row: the current company.
    auto detail = server->FetchesOf(u"DtsPNmGodtr");
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0].Params[0].Value, Variant(I16(3)));

    dm->QryNmGotra->Post();
    // Post keeps the row among the dataset's pending changes; ApplyUpdates sends it and returns
    // the number of errors. The checks after it read what the server holds, through ServerMaster,
    // and not the dataset's own copy.
    EXPECT_EQ(dm->QryNmGotra->ApplyUpdates(0), 0);
    const DataPacket m = ServerMaster();
    EXPECT_EQ(ValueOf(m, u"COD_EMPR", Variant(I16(3)), u"ACT_ESTA").AsString(), u"A");
    EXPECT_EQ(ValueOf(m, u"COD_EMPR", Variant(I16(3)), u"ACT_USUA").AsString(), u"ANA");
    EXPECT_EQ(ValueOf(m, u"COD_EMPR", Variant(I16(3)), u"FEC_MINI").AsDateTime(),
              dt::DateOf(before));
    EXPECT_TRUE(ValueOf(m, u"COD_EMPR", Variant(I16(3)), u"COD_TNO1").IsNull());
}

TEST_F(MasterRules, EnteringEditStampsAllThreeWithTheUserCodeOfThatMomentCutToEight) {
    OpenMasterAt(2);
    gStCodiUsua = u"ADMINISTRADOR"; // longer than the column
    const TDateTime before = dt::Now();
    dm->QryNmGotra->Edit();
    EXPECT_EQ(dm->QryNmGotraACT_ESTA->AsString(), u"M");
    EXPECT_EQ(dm->QryNmGotraACT_USUA->AsString(), u"ADMINIST");
    EXPECT_GE(dm->QryNmGotraACT_HORA->AsDateTime(), before);
    // The stamps set by Edit are themselves changes, so this Post leaves a row to send.
    dm->QryNmGotra->Post(); // nothing else changed
    ASSERT_EQ(dm->QryNmGotra->ApplyUpdates(0), 0);
    const DataPacket m = ServerMaster();
    const Variant two(I16(2));
    EXPECT_EQ(ValueOf(m, u"COD_EMPR", two, u"ACT_ESTA").AsString(), u"M");
    EXPECT_EQ(ValueOf(m, u"COD_EMPR", two, u"ACT_USUA").AsString(), u"ADMINIST");
    EXPECT_GE(ValueOf(m, u"COD_EMPR", two, u"ACT_HORA").AsDateTime(), before);

    // A cancelled edit takes its stamp with it; the next one reads the user code again.
    gStCodiUsua = u"PEDRO";
    dm->QryNmGotra->Edit();
    EXPECT_EQ(dm->QryNmGotraACT_USUA->AsString(), u"PEDRO");
    dm->QryNmGotra->Cancel();
    // Cancel goes back to the row as it was last applied, so ADMINIST returns and not the value
    // read at opening.
    EXPECT_EQ(dm->QryNmGotraACT_USUA->AsString(), u"ADMINIST");
    EXPECT_EQ(dm->QryNmGotra->ChangeCount(), 0);
}

TEST_F(MasterRules, TheUserCodeIsReadThroughTheReaderHandedIn) {
    OpenMasterAt(2);
    gStCodiUsua = u"ANA";
    // The global and the reader hold different codes, so a stamp of PEDRO can only have come from
    // the reader.
    UnicodeString shown = u"PEDRO"; // what the main form's CodiUsua would say at that moment
    // The lambda holds a reference to shown, so a new value is seen at the next call. The reader
    // is taken away again before shown goes out of scope.
    dm->SetUserCode([&] { return shown; });
    dm->QryNmGotra->Edit();
    EXPECT_EQ(dm->QryNmGotraACT_USUA->AsString(), u"PEDRO");
    dm->QryNmGotra->Cancel();
    Variant listed;
    shown = u"LUIS";
    // The report's request for the user code goes through the same reader, and the second argument
    // receives the value.
    dm->frxRNmGotraGetValue(u"gStCodUsua", listed);
    EXPECT_EQ(listed.AsString(), u"LUIS");
    dm->SetUserCode({}); // none: the login global
    dm->QryNmGotra->Edit();
    EXPECT_EQ(dm->QryNmGotraACT_USUA->AsString(), u"ANA");
    dm->QryNmGotra->Cancel();
}

TEST_F(MasterRules, ARowWhoseCompanyHasDetailRowsIsNotDeleted) {
    OpenMasterAt(1);
    const int rows = dm->QryNmGotra->RecordCount();
    try {
        // The refusal is an exception that leaves the row count, the current row, the detail and
        // the pending changes as they were.
        dm->QryNmGotra->Delete();
        FAIL() << "deleted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Existen datos en el detalle. No se puede eliminar.");
    }
    EXPECT_EQ(dm->QryNmGotra->RecordCount(), rows);
    EXPECT_EQ(dm->QryNmGotraCOD_EMPR->AsInteger(), 1);
    EXPECT_EQ(dm->QryNmGodtr->RecordCount(), 6);
    EXPECT_EQ(dm->QryNmGotra->ChangeCount(), 0);
    // With no pending changes, ApplyUpdates returns 0 without sending anything, so Applies stays
    // empty.
    EXPECT_EQ(dm->QryNmGotra->ApplyUpdates(0), 0);
    EXPECT_TRUE(server->Applies.empty());
    // ValueOf gives an empty value when no row has the key, so asking for the key column itself
    // tells whether the row still exists.
    EXPECT_FALSE(ValueOf(ServerMaster(), u"COD_EMPR", Variant(I16(1)), u"COD_EMPR").IsEmpty());
}

TEST_F(MasterRules, ARowWhoseCompanyHasNoDetailRowsIsDeletedOnTheServer) {
    // The subdetail rows go before the detail rows that own them, so none is left without its
    // parent in between.
    Exec("DELETE FROM NM_GOSTR WHERE COD_EMPR = 2");
    Exec("DELETE FROM NM_GODTR WHERE COD_EMPR = 2");
    OpenMasterAt(2);
    EXPECT_EQ(dm->QryNmGodtr->RecordCount(), 0);
    EXPECT_FALSE(dm->QryNmGostr->Active()); // no detail row owns a subdetail
    dm->QryNmGotra->Delete();
    EXPECT_EQ(dm->QryNmGotra->ApplyUpdates(0), 0);
    EXPECT_TRUE(ValueOf(ServerMaster(), u"COD_EMPR", Variant(I16(2)), u"COD_EMPR").IsEmpty());
}

TEST_F(MasterRules, ADetailLeftClosedByAFailureIsAskedAgainBeforeADelete) {
    OpenMasterAt(1);
    server->FailFetchesOf.insert(u"DtsPNmGodtr");
    // The move is made before the detail is asked for, so the cursor is on company 2 even though
    // Locate threw. The delete below is therefore aimed at company 2.
    EXPECT_THROW(dm->QryNmGotra->Locate(u"COD_EMPR", Variant(I16(2)), 0), EServerError);
    EXPECT_FALSE(dm->QryNmGodtr->Active());
    server->FailFetchesOf.clear();
    try {
        // A closed detail is not taken for an empty one. Delete opens it first, finds the rows of
        // company 2 and refuses; counting it as empty would remove a master row that still has
        // details.
        dm->QryNmGotra->Delete();
        FAIL() << "deleted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Existen datos en el detalle. No se puede eliminar.");
    }
    EXPECT_TRUE(dm->QryNmGodtr->Active());
    EXPECT_EQ(dm->QryNmGodtrCOD_EMPR->AsInteger(), 2);
    EXPECT_EQ(dm->QryNmGotra->ChangeCount(), 0);
}

// Demo row of company 1: classes 1, 2, 3 and 4.
TEST_F(MasterRules, ANullClassSendsNoQueryAndLeavesItsNameEmpty) {
    Exec("UPDATE NM_GOTRA SET COD_TNO2 = NULL WHERE COD_EMPR = 1");
    OpenMasterAt(1); // its first row: one calculation
    {
        auto names = server->FetchesOf(u"DtsPNmTNomi");
        // Of the four codes one is null: 1, 3 and 4 are asked for, in the order of the name
        // fields, and the second is left out.
        ASSERT_EQ(names.size(), 3u);
        const int codes[] = {1, 3, 4};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(names[i].Param(u"PSMCOD_EMPR")->Value, Variant(I16(1)));
            EXPECT_EQ(names[i].Param(u"PSMCOD_TNOM")->Value, Variant(I16(codes[i])));
        }
        EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi1->AsString(), u"Nómina Quincenal");
        EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi2->AsString(), u"");
        EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi3->AsString(), u"Nómina Semanal");
        EXPECT_EQ(dm->QryNmGotraDtfNmbTNomiAdmin->AsString(), u"Nómina Administrativa");
    }
    // The query stays open on the last code asked for; a code already asked for under this
    // company is not asked again.
    EXPECT_TRUE(dm->QryNmTNomi->Active());
    EXPECT_EQ(dm->QryNmTNomiNOM_TNOM->AsString(), u"Nómina Administrativa");
    dm->QryNmGotra->Edit();
    server->Forget();
    // The row's codes are now 1, null, 99 and 4. The names of 1 and 4 are already known, so one
    // query goes out; it finds no class and that name turns empty.
    dm->QryNmGotraCOD_TNO3->SetAsInteger(99); // no such class; the write computes the row again
    auto asked = server->FetchesOf(u"DtsPNmTNomi");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Param(u"PSMCOD_EMPR")->Value, Variant(I16(1)));
    EXPECT_EQ(asked[0].Param(u"PSMCOD_TNOM")->Value, Variant(I16(99)));
    EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi3->AsString(), u"");
    EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi1->AsString(), u"Nómina Quincenal");
    EXPECT_EQ(dm->QryNmGotraDtfNmbTNomiAdmin->AsString(), u"Nómina Administrativa");
}

// A class renamed on the server after the names were read: the same rows of the same company
// show the names they were read with; rows fetched again, or another company and back, ask again.
enum class Between { Nothing, MasterRefreshed, MasterReopened, CompanyChangedAndBack };

struct NamesAgainCase {
    const char* name;
    Between between;
    std::size_t fetches; // of company 1's names after the rename
    const char16_t* name1;
};

// DataModuleTest is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class NamesAgain : public DataModuleTest, public ::testing::WithParamInterface<NamesAgainCase> {};

TEST_P(NamesAgain, AreAskedOfTheServerOnlyWhenTheRowsOrTheCompanyChanged) {
    const NamesAgainCase& c = GetParam();
    OpenMasterAt(1);
    EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi1->AsString(), u"Nómina Quincenal");
    Exec("UPDATE NM_TNOMI SET NOM_TNOM = 'Quincenal Nueva' WHERE COD_EMPR = 1 AND COD_TNOM = 1");
    server->Forget();
    switch (c.between) {
    case Between::Nothing:
        break;
    case Between::MasterRefreshed:
        dm->QryNmGotra->Refresh();
        break;
    case Between::MasterReopened:
        dm->QryNmGotra->Close();
        OpenMasterAt(1);
        break;
    case Between::CompanyChangedAndBack: {
        // Showing the row under company 2 drops the names held for company 1, so coming back has
        // to ask for them again.
        Application().SetTag(2);
        auto other = dm->QryNmGotra->ViewRecord(dm->QryNmGotra->RecNo());
        // The rename touched company 1 alone, and class 1 of company 2 bears the same old name.
        EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi1->AsString(), u"Nómina Quincenal");
        Application().SetTag(1);
        break;
    }
    }
    auto shown = dm->QryNmGotra->ViewRecord(dm->QryNmGotra->RecNo());
    EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi1->AsString(), c.name1);
    std::size_t fetches = 0;
    // Each comparison adds 1 or 0. In CompanyChangedAndBack the log also holds the fetches made
    // for company 2, which must not count.
    for (const auto& f : server->FetchesOf(u"DtsPNmTNomi"))
        fetches += f.Param(u"PSMCOD_EMPR")->Value == Variant(I16(1));
    EXPECT_EQ(fetches, c.fetches);
}

// The counts are either 0 or 4 because the names are kept or dropped together: the row has four
// class codes, and each is asked for once when they are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesAgain,
    ::testing::Values(
        NamesAgainCase{"SameRowsSameCompany", Between::Nothing, 0, u"Nómina Quincenal"},
        NamesAgainCase{"MasterRefreshed", Between::MasterRefreshed, 4, u"Quincenal Nueva"},
        NamesAgainCase{"MasterReopened", Between::MasterReopened, 4, u"Quincenal Nueva"},
        NamesAgainCase{"CompanyChangedAndBack", Between::CompanyChangedAndBack, 4,
                       u"Quincenal Nueva"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MasterRules, NamesAreThoseOfTheCurrentCompanyNotOfTheRows) {
    // Both companies start with the same name for class 1, so one has to be changed before the
    // test can tell whose name is shown.
    Exec("UPDATE NM_TNOMI SET NOM_TNOM = 'Quincenal de Comercializadora' "
         "WHERE COD_EMPR = 2 AND COD_TNOM = 1");
    OpenMasterAt(1);
    EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi1->AsString(), u"Nómina Quincenal");
    Application().SetTag(2);
    server->Forget();
    auto shown = dm->QryNmGotra->ViewRecord(dm->QryNmGotra->RecNo());
    EXPECT_EQ(dm->QryNmGotraCOD_EMPR->AsInteger(), 1);
    EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi1->AsString(), u"Quincenal de Comercializadora");
    EXPECT_EQ(dm->QryNmGotraDtfNmbTNomi2->AsString(), u"Nómina Mensual");
    auto names = server->FetchesOf(u"DtsPNmTNomi");
    EXPECT_EQ(names.size(), 4u);
    for (const auto& f : names)
        EXPECT_EQ(f.Param(u"PSMCOD_EMPR")->Value, Variant(I16(2)));
}

TEST_F(MasterRules, TheCompanyNameComesFromTheCompanyRowWhenItIsOpen) {
    OpenMasterAt(1);
    EXPECT_EQ(dm->QryNmGotraDtfNmbEmpresa->AsString(), u"");
    // Company 2 is opened while the master stands on company 1, so the name expected below can
    // only come from the open company row and not from the master's own code.
    dm->QryGnEmpre->ParamByName(u"PSM_COD_EMPR")->SetAsSmallInt(2);
    dm->QryGnEmpre->Open();
    auto shown = dm->QryNmGotra->ViewRecord(dm->QryNmGotra->RecNo());
    EXPECT_EQ(dm->QryNmGotraDtfNmbEmpresa->AsString(), u"Comercializadora del Valle Ltda.");
}

struct ChildFailureCase {
    const char* name;
    const char16_t* provider;
    // This is a pointer to a member of the data module: applied to dm it gives the dataset that
    // must end up closed, so one test body serves the three cases.
    RClientDataSet* TDtmNmGotra::*closed;
};

// GoogleTest finds this function by argument lookup and prints the case's name in a failure;
// without it the parameter would be shown as raw bytes.
void PrintTo(const ChildFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ChildReopenFailure : public DataModuleTest,
                           public ::testing::WithParamInterface<ChildFailureCase> {};

TEST_P(ChildReopenFailure, ReachesTheMoveThatCausedItAndLeavesTheChildClosed) {
    OpenMasterAt(1);
    // Under another company the names of the row moved to are not known yet: the move asks.
    Application().SetTag(2);
    server->FailFetchesOf.insert(GetParam().provider);
    try {
        dm->QryNmGotra->Locate(u"COD_EMPR", Variant(I16(2)), 0);
        FAIL() << "the move did not fail";
    } catch (const EServerError& e) {
        EXPECT_EQ(e.Message(), kLostConnection);
    }
    EXPECT_FALSE((dm->*GetParam().closed)->Active());
    EXPECT_EQ(dm->QryNmGotraCOD_EMPR->AsInteger(), 2); // the move itself is done
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildReopenFailure,
    ::testing::Values(ChildFailureCase{"Detail", u"DtsPNmGodtr", &TDtmNmGotra::QryNmGodtr},
                      ChildFailureCase{"Subdetail", u"DtsPNmGostr", &TDtmNmGotra::QryNmGostr},
                      ChildFailureCase{"ClassName", u"DtsPNmTNomi", &TDtmNmGotra::QryNmTNomi}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MasterRules, ARowTheServerRefusesGoesToTheFrameworksReconcileDialog) {
    OpenMasterAt(1);
    auto other = demo.Ana();
    // A second session reads company 1's row and sets its NUM_CONF to 9 before the edit below is
    // sent. The dataset read that row earlier, so the values it holds are out of date by then.
    DataPacket p = other->AS_GetRecords(u"DtsPNmGotra", kGotraText, {});
    Delta d = EmptyDelta(p);
    for (std::size_t i = 0; i < p.Rows.size(); ++i)
        if (p.Rows[i][static_cast<std::size_t>(FieldIndex(p, u"COD_EMPR"))] == Variant(I16(1)))
            d.Rows.push_back(ModifyRow(p, i, {{u"NUM_CONF", Variant(I16(9))}}));
    ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGotra", d, 0).ErrorCount, 0);

    // The recorder has to exist before ApplyUpdates, which turns to it for the refused row and
    // gets the answer to refresh.
    RecordingReconcileDialog dialog;
    dialog.Default = RecordingReconcileDialog::Choose(TReconcileAction::raRefresh);
    dm->QryNmGotra->Edit();
    dm->QryNmGotraCOD_TNO1->SetAsInteger(5);
    dm->QryNmGotra->Post();
    EXPECT_EQ(dm->QryNmGotra->ApplyUpdates(0), 1);
    ASSERT_EQ(dialog.Requests.size(), 1u);
    EXPECT_EQ(dialog.Requests[0].DataSetName, u"QryNmGotra");
    EXPECT_EQ(dialog.Requests[0].UpdateKind, TUpdateKind::ukModify);
    // Refreshing takes the server's row and gives up the pending change: NUM_CONF is 9, COD_TNO1
    // goes back from 5 to 1, and nothing is left to send.
    EXPECT_EQ(dm->QryNmGotraNUM_CONF->AsInteger(), 9);
    EXPECT_EQ(dm->QryNmGotraCOD_TNO1->AsInteger(), 1);
    EXPECT_EQ(dm->QryNmGotra->ChangeCount(), 0);
}

} // namespace
