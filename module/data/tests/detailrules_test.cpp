// The detail and subdetail rules, driven as the screen drives the two grids, observed on what the
// server receives and what it holds afterwards. Demo detail of each company: 2024-01-01 "F",
// 2023-01-01 "D" 15, 2022-01-01 "F", 2021-01-01 "D" 30, ...; two year ranges under each.
#include "framework/dtmgnlibre.h"
#include "framework/loginglobals.h"
#include "framework/tests/recordingreconciledialog.h"
#include "module/data/tests/dmtestsupport.h"
#include "platform/core/application.h"

using namespace zsrvtest;

namespace {

// Adds nothing to the base fixture. Googletest builds a new object for each test, so each one
// starts with its own demo server, recording session and data module, current company 1 and user
// ANA.
class DetailRules : public DataModuleTest {};

// The defaults are already in the row right after Insert, before any Post, and so is the subdetail
// fetch. The second half posts and applies the untouched row, to show that the defaults alone are
// enough for the server to store it.
TEST_F(DetailRules, ANewRowHasTheDefaultsAndShowsTheSubdetailOfToday) {
    OpenMasterAt(1);
    Application().SetTag(2); // the master row's company, not the current one, goes into new rows
    // Opening and locating the master has already caused fetches. Dropping them here means the
    // count of one below belongs to the insert alone.
    server->Forget();
    // Read before the insert, so ACT_HORA can be checked as equal or later. Its date part is the
    // expected FEC_CONV, and later the key that finds the stored row.
    const TDateTime before = dt::Now();
    dm->QryNmGodtr->Insert();
    EXPECT_EQ(dm->QryNmGodtrCOD_EMPR->AsInteger(), 1);
    EXPECT_EQ(dm->QryNmGodtrFEC_CONV->AsDateTime(), dt::DateOf(before));
    EXPECT_EQ(dm->QryNmGodtrTIP_DIAS->AsString(), u"F");
    EXPECT_TRUE(dm->QryNmGodtrDIA_PERI->IsNull());
    EXPECT_EQ(dm->QryNmGodtrACT_ESTA->AsString(), u"A");
    EXPECT_EQ(dm->QryNmGodtrACT_USUA->AsString(), u"ANA");
    EXPECT_GE(dm->QryNmGodtrACT_HORA->AsDateTime(), before);
    auto sub = server->FetchesOf(u"DtsPNmGostr");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].Param(u"COD_EMPR")->Value, Variant(I16(1)));
    EXPECT_EQ(sub[0].Param(u"FEC_CONV")->Value, Variant(dt::DateOf(before)));

    dm->QryNmGodtr->Post();
    ASSERT_EQ(dm->QryNmGodtr->ApplyUpdates(0), 0);
    const DataPacket d = ServerDetail(1);
    const Variant today(dt::DateOf(before));
    EXPECT_EQ(ValueOf(d, u"FEC_CONV", today, u"TIP_DIAS").AsString(), u"F");
    EXPECT_TRUE(ValueOf(d, u"FEC_CONV", today, u"DIA_PERI").IsNull());
    EXPECT_EQ(ValueOf(d, u"FEC_CONV", today, u"ACT_ESTA").AsString(), u"A");
}

TEST_F(DetailRules, EditingStampsTheRowAsModified) {
    OpenMasterAt(1);
    LocateDetail(Jan1(2022));
    // The user changes after the row was loaded, so finding LUCIA rather than ANA proves that the
    // stamp is taken from the global at Edit and not when the module or dataset was opened.
    gStCodiUsua = u"LUCIA";
    dm->QryNmGodtr->Edit();
    EXPECT_EQ(dm->QryNmGodtrACT_ESTA->AsString(), u"M");
    EXPECT_EQ(dm->QryNmGodtrACT_USUA->AsString(), u"LUCIA");
    dm->QryNmGodtr->Post();
    ASSERT_EQ(dm->QryNmGodtr->ApplyUpdates(0), 0);
    const Variant conv(Jan1(2022));
    EXPECT_EQ(ValueOf(ServerDetail(1), u"FEC_CONV", conv, u"ACT_USUA").AsString(), u"LUCIA");
    EXPECT_EQ(ValueOf(ServerDetail(1), u"FEC_CONV", conv, u"ACT_ESTA").AsString(), u"M");
}

// One change of day type on a demo row. When daysKept is true, DIA_PERI must equal whatever it
// held before, which may itself be null: the 2024 row starts as "F" without days, and choosing
// "Días del Período" stores "D" and leaves the days null.
struct DayTypeCase {
    const char* name;
    int year;              // the demo row to start from
    const char16_t* typed; // written into TIP_DIAS as the screen's choice writes it
    const char16_t* stored;
    bool daysKept; // DIA_PERI as it was, else null
};

// Googletest finds this overload through the type's namespace and prints the case name when a
// parameter is reported, instead of the bytes of the struct.
void PrintTo(const DayTypeCase& c, std::ostream* os) {
    *os << c.name;
}

class DayTypeChange : public DataModuleTest, public ::testing::WithParamInterface<DayTypeCase> {};

// The stored code decides, not the text written. From the 2023 row ("D", 15), "Fijo" is stored as
// "F" and the 15 becomes null, while a lower-case "f" is stored as it is and the 15 stays.
TEST_P(DayTypeChange, OnlyAnFClearsTheNumberOfDays) {
    const DayTypeCase& c = GetParam();
    OpenMasterAt(1);
    LocateDetail(Jan1(c.year));
    const Variant days = dm->QryNmGodtrDIA_PERI->Value();
    dm->QryNmGodtr->Edit();
    dm->QryNmGodtrTIP_DIAS->SetAsString(c.typed);
    EXPECT_EQ(dm->QryNmGodtrTIP_DIAS->AsString(), c.stored);
    EXPECT_EQ(dm->QryNmGodtrDIA_PERI->Value(), c.daysKept ? days : Variant::Null());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DayTypeChange,
    ::testing::Values(DayTypeCase{"FijoFromD", 2023, u"Fijo", u"F", false},
                      DayTypeCase{"DiasDelPeriodoFromD", 2023, u"Días del Período", u"D", true},
                      DayTypeCase{"DiasDelPeriodoFromF", 2024, u"Días del Período", u"D", true},
                      DayTypeCase{"CodeFFromD", 2021, u"F", u"F", false},
                      DayTypeCase{"LowerCaseFFromD", 2023, u"f", u"f", true},
                      DayTypeCase{"EmptiedFromD", 2023, u"", u"", true}),
    [](const auto& info) { return std::string(info.param.name); });

// One attempt to enter a number of days under a given day type. An accepted case must show the
// same text back; a refused one must raise the message and leave the row as it was.
struct DaysCase {
    const char* name;
    const char16_t* dayType;
    const char16_t* daysText; // as typed; empty clears
    bool accepted;
};

void PrintTo(const DaysCase& c, std::ostream* os) {
    *os << c.name;
}

class NumberOfDays : public DataModuleTest, public ::testing::WithParamInterface<DaysCase> {};

// Starting from the demo row of 2023 ("D", 15), with the day type set first.
TEST_P(NumberOfDays, AValueOnlyWithDayTypeD) {
    const DaysCase& c = GetParam();
    OpenMasterAt(1);
    LocateDetail(Jan1(2023));
    dm->QryNmGodtr->Edit();
    dm->QryNmGodtrTIP_DIAS->SetAsString(c.dayType);
    // Read after the day type is set, because that step can change the days itself: with "F" the
    // 15 is already null here, with "d" or an empty type it is still 15. A refused entry must
    // leave this value and not the one the row was loaded with.
    const Variant before = dm->QryNmGodtrDIA_PERI->Value();
    if (c.accepted) {
        dm->QryNmGodtrDIA_PERI->SetText(c.daysText);
        EXPECT_EQ(dm->QryNmGodtrDIA_PERI->Text(), c.daysText);
    } else {
        // Caught by hand rather than with EXPECT_THROW because the message matters too. FAIL ends
        // the test if the entry gets through.
        try {
            dm->QryNmGodtrDIA_PERI->SetText(c.daysText);
            FAIL() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"Tipo días debe ser nulo.");
        }
        EXPECT_EQ(dm->QryNmGodtrDIA_PERI->Value(), before);
        // The refusal concerns the one field: the dataset stays in edit, so the user can correct
        // the entry without losing the rest of the row.
        EXPECT_EQ(dm->QryNmGodtr->State(), TDataSetState::dsEdit);
    }
}

// Only the exact "D" lets a number in, but emptying the field is accepted under other types too.
// "ClearingWithLowerCaseD" starts with 15 still present, so it shows that a row in that state can
// be put right by clearing the days.
INSTANTIATE_TEST_SUITE_P(Cases, NumberOfDays,
                         ::testing::Values(DaysCase{"ThirtyWithD", u"D", u"30", true},
                                           DaysCase{"ThirtyWithF", u"F", u"30", false},
                                           DaysCase{"ThirtyWithLowerCaseD", u"d", u"30", false},
                                           DaysCase{"ThirtyWithEmptyType", u"", u"30", false},
                                           DaysCase{"ClearingWithF", u"F", u"", true},
                                           DaysCase{"ClearingWithLowerCaseD", u"d", u"", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter is the day type left in the row. None of the values is "F", so none of them clears
// the days when set.
class PostCheck : public DataModuleTest, public ::testing::WithParamInterface<const char16_t*> {};

// The day type changed to something other than "F" or "D" after a number of days was entered.
TEST_P(PostCheck, ARowWithDaysAndAnotherDayTypeIsNotPostedNorSent) {
    OpenMasterAt(1);
    LocateDetail(Jan1(2023));
    dm->QryNmGodtr->Edit();
    dm->QryNmGodtrTIP_DIAS->SetAsString(GetParam());
    // Precondition of the case: the 15 must survive the change of type. If it were cleared here,
    // the row would be valid and Post would have nothing to refuse.
    ASSERT_EQ(dm->QryNmGodtrDIA_PERI->AsInteger(), 15);
    try {
        dm->QryNmGodtr->Post();
        FAIL() << "posted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Tipo días debe ser nulo.");
    }
    EXPECT_EQ(dm->QryNmGodtr->State(), TDataSetState::dsEdit);
    EXPECT_EQ(dm->QryNmGodtrTIP_DIAS->AsString(), GetParam());
    EXPECT_EQ(dm->QryNmGodtrDIA_PERI->AsInteger(), 15);
    // The refused Post leaves the edit open, so it is cancelled before counting. A count of zero
    // then shows that neither the attempt nor the cancel left a change that a later apply would
    // send.
    dm->QryNmGodtr->Cancel();
    EXPECT_EQ(dm->QryNmGodtr->ChangeCount(), 0);
    EXPECT_TRUE(server->Applies.empty());
    EXPECT_EQ(ValueOf(ServerDetail(1), u"FEC_CONV", Variant(Jan1(2023)), u"TIP_DIAS").AsString(),
              u"D");
}

INSTANTIATE_TEST_SUITE_P(DayTypes, PostCheck, ::testing::Values(u"", u"d", u"X"),
                         [](const auto& info) {
                             // Googletest needs a non-empty name for each case, and the first
                             // value is the empty string. The index is tied to the order of the
                             // list above: the empty value has to stay first.
                             return info.index == 0 ? std::string("Emptied")
                                                    : ustr::ToUtf8(info.param);
                         });

// The way from "F" to "D" through both steps of the screen: the choice first, then the number. The
// order matters, since a number is refused while the type is still "F".
TEST_F(DetailRules, NumberOfDaysWithDayTypeDReachesTheServer) {
    OpenMasterAt(1);
    LocateDetail(Jan1(2024));
    dm->QryNmGodtr->Edit();
    dm->QryNmGodtrTIP_DIAS->SetAsString(u"Días del Período");
    EXPECT_TRUE(dm->QryNmGodtrDIA_PERI->IsNull()); // until the user enters a number
    dm->QryNmGodtrDIA_PERI->SetAsInteger(30);
    dm->QryNmGodtr->Post();
    ASSERT_EQ(dm->QryNmGodtr->ApplyUpdates(0), 0);
    const DataPacket d = ServerDetail(1);
    EXPECT_EQ(ValueOf(d, u"FEC_CONV", Variant(Jan1(2024)), u"TIP_DIAS").AsString(), u"D");
    EXPECT_EQ(ValueOf(d, u"FEC_CONV", Variant(Jan1(2024)), u"DIA_PERI"), Variant(I16(30)));
}

TEST_F(DetailRules, MovingReopensTheSubdetailOfTheRowTimeOfDayIncluded) {
    // A convention date with a time of day. The subdetail is found by this key, so a parameter cut
    // to the date would not match the row inserted below, and its count would be 0 instead of 1.
    const TDateTime withTime = dt::EncodeDateTime(2018, 6, 1, 10, 30, 0, 0);
    Exec("INSERT INTO NM_GODTR (COD_EMPR, FEC_CONV, TIP_DIAS) VALUES (1, ?, 'F')",
         {Variant(withTime)});
    Exec("INSERT INTO NM_GOSTR (COD_EMPR, FEC_CONV, ANO_PARA, FEC_INIC) VALUES (1, ?, 2018, ?)",
         {Variant(withTime), Variant(withTime)});
    OpenMasterAt(1);
    // Forgotten between the open and the move, so that the single subdetail fetch counted is the
    // one made by moving to the 2018 row.
    server->Forget();
    LocateDetail(withTime);
    auto sub = server->FetchesOf(u"DtsPNmGostr");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].Param(u"COD_EMPR")->Value, Variant(I16(1)));
    EXPECT_EQ(sub[0].Param(u"FEC_CONV")->Value, Variant(withTime));
    ASSERT_EQ(dm->QryNmGostr->RecordCount(), 1);
    EXPECT_EQ(dm->QryNmGostrANO_PARA->AsInteger(), 2018);

    LocateDetail(Jan1(2021));
    EXPECT_EQ(dm->QryNmGostr->RecordCount(), 2);
    EXPECT_EQ(dm->QryNmGostrFEC_CONV->AsDateTime(), Jan1(2021));
}

TEST_F(DetailRules, AfterAnApplyTheSubdetailIsReadAgainAsTheServerNowHoldsIt) {
    OpenMasterAt(1);
    LocateDetail(Jan1(2023));
    ASSERT_EQ(dm->QryNmGostr->RecordCount(), 2);
    // Someone else removes one of its year ranges meanwhile.
    Exec("DELETE FROM NM_GOSTR WHERE COD_EMPR = 1 AND FEC_CONV = ? AND FEC_INIC = ?",
         {Variant(Jan1(2023)), Variant(Jan1(2023))});
    dm->QryNmGodtr->Edit();
    dm->QryNmGodtrDIA_PERI->SetAsInteger(20);
    dm->QryNmGodtr->Post();
    // Placed after Post and just before the apply: the one fetch seen afterwards is the reread
    // that the apply causes. The count going from 2 to 1 proves the rows come from the server and
    // not from those already loaded.
    server->Forget();
    ASSERT_EQ(dm->QryNmGodtr->ApplyUpdates(0), 0);
    auto sub = server->FetchesOf(u"DtsPNmGostr");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].Param(u"FEC_CONV")->Value, Variant(Jan1(2023)));
    EXPECT_TRUE(dm->QryNmGostr->Active());
    EXPECT_EQ(dm->QryNmGostr->RecordCount(), 1);
}

TEST_F(DetailRules, AFailingSubdetailReopenAfterAnApplyReachesTheCallerAndLeavesItClosed) {
    OpenMasterAt(1);
    LocateDetail(Jan1(2023));
    dm->QryNmGodtr->Edit();
    dm->QryNmGodtrDIA_PERI->SetAsInteger(20);
    dm->QryNmGodtr->Post();
    // Set only now, because moving to the row above needs a working subdetail fetch. From here the
    // apply itself succeeds and only the reread fails, so an exception from ApplyUpdates does not
    // mean that nothing was stored.
    server->FailFetchesOf.insert(u"DtsPNmGostr");
    EXPECT_THROW(dm->QryNmGodtr->ApplyUpdates(0), EServerError);
    EXPECT_FALSE(dm->QryNmGostr->Active());
    // The change itself went through before the reopen.
    EXPECT_EQ(ValueOf(ServerDetail(1), u"FEC_CONV", Variant(Jan1(2023)), u"DIA_PERI"),
              Variant(I16(20)));
}

// The refusal happens in the dataset before anything is logged: same row count, same current row,
// subdetail still loaded, no pending change. Once the subdetail rows are gone and applied, the
// same Delete goes through.
TEST_F(DetailRules, ARowWithSubdetailRowsIsNotDeletedUntilTheyAreGone) {
    OpenMasterAt(1);
    LocateDetail(Jan1(2022));
    const int rows = dm->QryNmGodtr->RecordCount();
    try {
        dm->QryNmGodtr->Delete();
        FAIL() << "deleted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Existen datos en el Subdetalle. No se puede eliminar.");
    }
    EXPECT_EQ(dm->QryNmGodtr->RecordCount(), rows);
    EXPECT_EQ(dm->QryNmGodtrFEC_CONV->AsDateTime(), Jan1(2022));
    EXPECT_EQ(dm->QryNmGostr->RecordCount(), 2);
    EXPECT_EQ(dm->QryNmGodtr->ChangeCount(), 0);

    // Each Delete removes the current row and leaves the dataset on the remaining one, so two
    // calls empty the pair of year ranges. They are applied before the parent row is deleted.
    dm->QryNmGostr->Delete();
    dm->QryNmGostr->Delete();
    ASSERT_EQ(dm->QryNmGostr->ApplyUpdates(0), 0);
    dm->QryNmGodtr->Delete();
    ASSERT_EQ(dm->QryNmGodtr->ApplyUpdates(0), 0);
    // Empty, unlike null, means that no row has the key, so this checks that the row itself is
    // gone from the server.
    EXPECT_TRUE(ValueOf(ServerDetail(1), u"FEC_CONV", Variant(Jan1(2022)), u"FEC_CONV").IsEmpty());
    EXPECT_EQ(ServerDetail(1).Rows.size(), static_cast<std::size_t>(rows - 1));
}

TEST_F(DetailRules, ANewSubdetailRowTakesTheOldConventionDateAndTodaysYearAndDates) {
    // A fixed past date, so that the value taken from the detail row cannot be confused with the
    // dates taken from today. The row is inserted without year ranges, which leaves the new
    // subdetail row as the only one to check on the server.
    const TDateTime conv = dt::EncodeDate(2019, 3, 1);
    Exec("INSERT INTO NM_GODTR (COD_EMPR, FEC_CONV, TIP_DIAS) VALUES (1, ?, 'F')", {Variant(conv)});
    OpenMasterAt(1);
    LocateDetail(conv);
    EXPECT_EQ(dm->QryNmGostr->RecordCount(), 0);
    const TDateTime today = dt::Date();
    dm->QryNmGostr->Insert();
    EXPECT_EQ(dm->QryNmGostrCOD_EMPR->AsInteger(), 1);
    EXPECT_EQ(dm->QryNmGostrFEC_CONV->AsDateTime(), conv);
    EXPECT_EQ(dm->QryNmGostrANO_PARA->AsInteger(), DtmGnLibre->Year(today));
    EXPECT_EQ(dm->QryNmGostrANO_PARA->AsInteger(), dt::YearOf(today));
    EXPECT_EQ(dm->QryNmGostrFEC_INIC->AsDateTime(), today);
    EXPECT_EQ(dm->QryNmGostrFEC_FINA->AsDateTime(), today);
    EXPECT_EQ(dm->QryNmGostrACT_ESTA->AsString(), u"A");
    EXPECT_EQ(dm->QryNmGostrACT_USUA->AsString(), u"ANA");
    dm->QryNmGostr->Post();
    ASSERT_EQ(dm->QryNmGostr->ApplyUpdates(0), 0);

    const DataPacket s = ServerSubdetail(1, conv);
    ASSERT_EQ(s.Rows.size(), 1u);
    EXPECT_EQ(s.Rows[0][static_cast<std::size_t>(FieldIndex(s, u"ANO_PARA"))],
              Variant(I16(dt::YearOf(today))));
    EXPECT_EQ(s.Rows[0][static_cast<std::size_t>(FieldIndex(s, u"FEC_INIC"))], Variant(today));

    // Same row, different user: the insert stamped "A" and ANA, the later edit must replace both
    // with "M" and PEDRO.
    gStCodiUsua = u"PEDRO";
    dm->QryNmGostr->Edit();
    EXPECT_EQ(dm->QryNmGostrACT_ESTA->AsString(), u"M");
    EXPECT_EQ(dm->QryNmGostrACT_USUA->AsString(), u"PEDRO");
}

TEST_F(DetailRules, ARowTheServerRefusesGoesToTheFrameworksReconcileDialog) {
    OpenMasterAt(1);
    LocateDetail(Jan1(2024));
    // A second session changes the 2024 row after the module has loaded it. The module still holds
    // "F" while the server holds "D", which is the conflict the apply below runs into.
    auto other = demo.Ana();
    DataPacket p = Detail(*other, 1);
    Delta d = EmptyDelta(p);
    // Builds a delta with the single row of that date, taking the packet just read as its old
    // values.
    for (std::size_t i = 0; i < p.Rows.size(); ++i)
        if (p.Rows[i][static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))] == Variant(Jan1(2024)))
            d.Rows.push_back(ModifyRow(p, i, {{u"TIP_DIAS", Variant(UnicodeString(u"D"))}}));
    ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);

    RecordingReconcileDialog dialog;
    dialog.Default = RecordingReconcileDialog::Choose(TReconcileAction::raCancel);
    dm->QryNmGodtr->Edit();
    // Any change will do to have something to send. It also replaces the user name that Edit has
    // just stamped.
    dm->QryNmGodtrACT_USUA->SetAsString(u"X");
    dm->QryNmGodtr->Post();
    EXPECT_EQ(dm->QryNmGodtr->ApplyUpdates(0), 1);
    ASSERT_EQ(dialog.Requests.size(), 1u);
    EXPECT_EQ(dialog.Requests[0].DataSetName, u"QryNmGodtr");
    // Cancelling in the dialog discards the local change: nothing is left pending, the field is
    // back to the user name it had before the edit, and the other session's "D" stays on the
    // server.
    EXPECT_EQ(dm->QryNmGodtr->ChangeCount(), 0);
    EXPECT_EQ(dm->QryNmGodtrACT_USUA->AsString(), u"SISTEMA");
    EXPECT_EQ(ValueOf(ServerDetail(1), u"FEC_CONV", Variant(Jan1(2024)), u"TIP_DIAS").AsString(),
              u"D");
}

} // namespace
