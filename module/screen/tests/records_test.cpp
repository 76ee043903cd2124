// The record rules at their edges, through the screen's widgets on the real server object, with the
// database read afterwards: what the user typed is either stored where it belongs or still on the
// screen and pending, never silently gone and never on another company's row.
#include "framework/rdcomconnection.h"
#include "framework/znavegador.h"
#include "module/screen/tests/screentest.h"
#include "platform/data/tests/forwardingserver.h"
#include "platform/ui/menus.h"
#include <QToolButton>
#include <algorithm>

using namespace zsrvtest;

namespace {

// The demo data has convention dates on the first of January, so the tests name such a row by its
// year alone.
TDateTime Jan1(int year) {
    return dt::EncodeDate(year, 1, 1);
}

class Records : public Screen {
protected:
    TZNavegador* Nav(const char* name) const { return W<TZNavegador>(name); }
    // A click on a navigator's button, as the user's.
    // Next with the navigator from the first row until `found` holds.
    template <class F> void MoveWith(const char* navigator, TDataSet* ds, F found) {
        if (Nav(navigator)->Button(TNavigateBtn::nbFirst)->isEnabled())
            Click(navigator, TNavigateBtn::nbFirst);
        for (int i = 0; i < 50 && !found(); ++i)
            Click(navigator, TNavigateBtn::nbNext);
        ASSERT_TRUE(found()) << navigator;
    }
    void MasterTo(int company) {
        MoveWith("ZNvgdrFrm", Master(),
                 [&] { return Master()->FieldByName(u"COD_EMPR")->AsInteger() == company; });
    }
    void DetailTo(TDateTime conv) {
        MoveWith("ZNavegador1", Detail(),
                 [&] { return Detail()->FieldByName(u"FEC_CONV")->AsDateTime() == conv; });
    }
    // The convention date through the grid's ellipsis and its date picker.
    void PickConventionDate(TDateTime date) {
        auto* grid = W<TDBGrid>("DBGDetalle");
        grid->setFocus();
        grid->SetSelectedField(Detail()->FieldByName(u"FEC_CONV"));
        picker.answer = date;
        QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
    }
    // The value of `column` in the server's detail row of that company and date (Empty: no row).
    Variant ServerDetail(int company, TDateTime conv, const char16_t* column) const {
        const DataPacket p = zsrvtest::Detail(*demo->Ana(), company);
        for (const auto& row : p.Rows)
            if (row[static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime() == conv)
                return row[static_cast<std::size_t>(FieldIndex(p, column))];
        return Variant();
    }
    std::size_t ServerYearRanges(int company, TDateTime conv) const {
        return zsrvtest::Subdetail(*demo->Ana(), company, conv).Rows.size();
    }
    // The year ranges the server holds for that company and date, as "year from" texts.
    std::vector<UnicodeString> ServerRanges(int company, TDateTime conv) const {
        const DataPacket p = zsrvtest::Subdetail(*demo->Ana(), company, conv);
        std::vector<UnicodeString> out;
        for (const auto& row : p.Rows)
            out.push_back(
                row[static_cast<std::size_t>(FieldIndex(p, u"ANO_PARA"))].AsString() + u" " +
                ustr::FromUtf8(
                    dt::ToIso(
                        row[static_cast<std::size_t>(FieldIndex(p, u"FEC_INIC"))].AsDateTime()))
                    .substr(0, 10));
        std::sort(out.begin(), out.end());
        return out;
    }
    bool Shown(std::u16string_view part) const {
        for (const UnicodeString& m : dialogs.shown)
            if (m.find(part) != UnicodeString::npos)
                return true;
        return false;
    }
};

TEST_F(Records, ANewChildRowTakesItsParentRowsCompany) {
    ShowDetail();
    // The application's tag is company 2 and the master then goes to company 3. With the two
    // different, a new row that took its company from the tag instead of its parent would show up.
    ASSERT_EQ(Application().Tag(), 2);
    MasterTo(3);
    DetailTo(Jan1(2024));
    Click("ZNavegador2", TNavigateBtn::nbInsert);
    EXPECT_EQ(Subdetail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    Click("ZNavegador2", TNavigateBtn::nbPost);
    // Both companies have this date, so both are counted: the new range makes three under company
    // 3, and the two of company 2 stay as they were.
    EXPECT_EQ(ServerYearRanges(3, Jan1(2024)), 3u);
    EXPECT_EQ(ServerYearRanges(2, Jan1(2024)), 2u);

    const TDateTime conv = dt::EncodeDate(2011, 3, 1);
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    PickConventionDate(conv);
    Click("ZNavegador1", TNavigateBtn::nbPost);
    // The test types only the date; the "F" is a value the new row starts with, so finding it also
    // shows that the starting values were stored.
    EXPECT_EQ(ServerDetail(3, conv, u"TIP_DIAS").AsString(), u"F");
    EXPECT_TRUE(ServerDetail(2, conv, u"TIP_DIAS").IsEmpty());
    EXPECT_FALSE(Shown(u"no se guardaron"));
}

TEST_F(Records, ARefusedNewRowKeepsItsCreationStampUntilItIsApplied) {
    ShowDetail();
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    PickConventionDate(Jan1(2023)); // the company has that date already
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_TRUE(Shown(u"no se guardaron"));
    // The refused row is back in dsEdit, not dsInsert, although the server has no such row yet.
    // The creation stamp must therefore not depend on the dataset being in insert state when the
    // row is sent again.
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"ACT_ESTA")->AsString(), u"A");

    const TDateTime conv = dt::EncodeDate(2010, 5, 1);
    PickConventionDate(conv);
    Click("ZNavegador1", TNavigateBtn::nbPost);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    // Read from the server after the second attempt, with a date that is free: the stamp set at
    // the insert has survived the refusal and been stored.
    EXPECT_EQ(ServerDetail(2, conv, u"ACT_ESTA").AsString(), u"A");
    EXPECT_FALSE(form->HayCambiosPendientes());
}

// ---- a child's pending change when its parent row moves

struct ParentMoveCase {
    // Also the suffix of the test's name, so it must be unique among the cases and made of
    // characters GoogleTest accepts in a name.
    const char* name;
    bool yearRange;   // the pending change is a year range's (else the convention date's)
    bool masterMoves; // the master moves (else the detail)
    TModalResult answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of as raw
// bytes.
void PrintTo(const ParentMoveCase& c, std::ostream* os) {
    *os << c.name;
}

class ParentMove : public Records, public ::testing::WithParamInterface<ParentMoveCase> {};

TEST_P(ParentMove, AsksFirstAndDoesWhatTheUserSays) {
    const ParentMoveCase& c = GetParam();
    ShowDetail();
    DetailTo(Jan1(2023)); // "D", 15 days
    TDataSet* child = c.yearRange ? Subdetail() : Detail();
    if (c.yearRange)
        TypeIntoCell(W<TDBGrid>("DBGSubDetalle"), "ANO_PARA", QStringLiteral("2030"));
    else
        TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("44"));
    TField* typed = child->FieldByName(c.yearRange ? u"ANO_PARA" : u"DIA_PERI");
    ASSERT_EQ(typed->AsInteger(), c.yearRange ? 2030 : 44);
    TDataSet* parent = c.masterMoves ? Master() : Detail();
    const Variant where = parent->FieldByName(c.masterMoves ? u"COD_EMPR" : u"FEC_CONV")->Value();

    dialogs.answer = c.answer;
    Click(c.masterMoves ? "ZNvgdrFrm" : "ZNavegador1", TNavigateBtn::nbNext);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.front(), u"¿Desea guardar los cambios?");
    const bool stored = c.yearRange ? ServerRanges(2, Jan1(2023)).front() == u"2023 2023-07-01" &&
                                          ServerRanges(2, Jan1(2023)).back() == u"2030 2023-01-01"
                                    : ServerDetail(2, Jan1(2023), u"DIA_PERI").AsInteger() == 44;
    const bool moved =
        !(parent->FieldByName(c.masterMoves ? u"COD_EMPR" : u"FEC_CONV")->Value() == where);
    switch (c.answer) {
    case mrYes:
        EXPECT_TRUE(stored);
        EXPECT_TRUE(moved);
        break;
    case mrNo:
        EXPECT_FALSE(stored);
        EXPECT_TRUE(moved);
        break;
    default:
        EXPECT_FALSE(stored);
        EXPECT_FALSE(moved);
        EXPECT_EQ(child->State(), TDataSetState::dsEdit);
        EXPECT_EQ(typed->AsInteger(), c.yearRange ? 2030 : 44);
        break;
    }
    EXPECT_EQ(form->HayCambiosPendientes(), c.answer == mrCancel);
    // A year range saved over a stored one is asked about once more before it is posted.
    const std::size_t questions = c.yearRange && c.answer == mrYes ? 2u : 1u;
    ASSERT_EQ(dialogs.shown.size(), questions) << U8(dialogs.shown.back());
    if (questions == 2u) {
        EXPECT_NE(dialogs.shown.back().find(u"¿Grabar de todos modos?"), UnicodeString::npos);
    }
}

// There is no case with both flags false: child and parent would then be the same dataset, and no
// parent row would be moving above a pending child.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParentMove,
    ::testing::Values(ParentMoveCase{"DaysThenMasterNextYes", false, true, mrYes},
                      ParentMoveCase{"DaysThenMasterNextNo", false, true, mrNo},
                      ParentMoveCase{"DaysThenMasterNextCancel", false, true, mrCancel},
                      ParentMoveCase{"YearThenDetailNextYes", true, false, mrYes},
                      ParentMoveCase{"YearThenDetailNextNo", true, false, mrNo},
                      ParentMoveCase{"YearThenDetailNextCancel", true, false, mrCancel},
                      ParentMoveCase{"YearThenMasterNextYes", true, true, mrYes},
                      ParentMoveCase{"YearThenMasterNextCancel", true, true, mrCancel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Records, ANewQueryOfTheMasterAsksFirstToo) {
    ShowDetail();
    DetailTo(Jan1(2023));
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("44"));
    dialogs.answer = mrCancel;
    form->QuitarFiltro1->Click(); // "Quitar la consulta": the master is read again
    // The whole list is compared, so a second question or an error message would fail here too.
    ASSERT_EQ(dialogs.shown, std::vector<UnicodeString>{u"¿Desea guardar los cambios?"});
    // Reading the master again would reopen its children and lose the edit, so Cancel has to stop
    // the query before it starts.
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 44);
    dialogs.answer = mrYes;
    // The same command with Yes: the edit is stored first, then the master is read again and is
    // open afterwards.
    form->QuitarFiltro1->Click();
    EXPECT_EQ(ServerDetail(2, Jan1(2023), u"DIA_PERI").AsInteger(), 44);
    EXPECT_TRUE(Master()->Active());
    EXPECT_FALSE(form->HayCambiosPendientes());
}

// The counterpart of the cases above: a question may come only from a pending change, not from the
// move itself, whether the detail or the master moves.
TEST_F(Records, AMoveWithNothingPendingAsksNothing) {
    ShowDetail();
    DetailTo(Jan1(2023));
    Click("ZNavegador1", TNavigateBtn::nbNext);
    Click("ZNvgdrFrm", TNavigateBtn::nbNext);
    EXPECT_TRUE(dialogs.shown.empty());
}

// ---- children of a parent not yet stored

TEST_F(Records, AYearRangeInsertedUnderANewConventionDateSavesTheDateFirst) {
    ShowDetail();
    const TDateTime conv = dt::EncodeDate(2012, 2, 1);
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    PickConventionDate(conv);
    // The convention date has not been posted by the test. Inserting the child does it, because a
    // year range needs a stored parent row; the two checks that follow see the parent in browse
    // state and its row in the database.
    Click("ZNavegador2", TNavigateBtn::nbInsert);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ServerDetail(2, conv, u"TIP_DIAS").AsString(), u"F");
    ASSERT_EQ(Subdetail()->State(), TDataSetState::dsInsert);
    // The child takes its date from the parent just saved, so the range lands under the right key
    // without being typed.
    EXPECT_EQ(Subdetail()->FieldByName(u"FEC_CONV")->AsDateTime(), conv);
    Click("ZNavegador2", TNavigateBtn::nbPost);
    EXPECT_EQ(ServerYearRanges(2, conv), 1u);
    EXPECT_FALSE(form->HayCambiosPendientes());
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(dialogs.shown.empty()) << U8(dialogs.shown.front());
}

TEST_F(Records, AYearRangeIsNotInsertedUnderAConventionDateTheServerRefuses) {
    ShowDetail();
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    PickConventionDate(Jan1(2022)); // taken
    // The insert first tries to save the parent. The server refuses the duplicate date, and the
    // child insert must stop there instead of going on under an unsaved row.
    Click("ZNavegador2", TNavigateBtn::nbInsert);
    EXPECT_TRUE(Shown(u"no se guardaron"));
    EXPECT_NE(Subdetail()->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), Jan1(2022));
    // The stored row with the same date keeps its two ranges, so nothing was filed under it by
    // mistake.
    EXPECT_EQ(ServerYearRanges(2, Jan1(2022)), 2u);
}

TEST_F(Records, ARefusedYearRangeStaysPendingWhenItsConventionDateIsSaved) {
    dialogs.answer = mrYes; // the typed ranges overlap a stored one: saved all the same
    ShowDetail();
    DetailTo(Jan1(2023));
    Click("ZNavegador2", TNavigateBtn::nbInsert);
    TypeIntoCell(W<TDBGrid>("DBGSubDetalle"), "ANO_PARA", QStringLiteral("2023"));
    auto* grid = W<TDBGrid>("DBGSubDetalle");
    grid->setFocus();
    grid->SetSelectedField(Subdetail()->FieldByName(u"FEC_INIC"));
    picker.answer = Jan1(2023); // the key of a stored year range
    QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
    Click("ZNavegador2", TNavigateBtn::nbPost);
    ASSERT_TRUE(Shown(u"no se guardaron"));
    dialogs.shown.clear();

    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("20"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    EXPECT_EQ(ServerDetail(2, Jan1(2023), u"DIA_PERI").AsInteger(), 20);
    // The refused year range is still there, as typed, to be corrected.
    ASSERT_TRUE(Subdetail()->Active());
    EXPECT_EQ(Subdetail()->FieldByName(u"FEC_INIC")->AsDateTime(), Jan1(2023));
    EXPECT_TRUE(form->HayCambiosPendientes());
    picker.answer = dt::EncodeDate(2023, 3, 1);
    grid->setFocus();
    grid->SetSelectedField(Subdetail()->FieldByName(u"FEC_INIC"));
    QTest::mouseClick(grid->EditButton(), Qt::LeftButton);
    Click("ZNavegador2", TNavigateBtn::nbPost);
    EXPECT_EQ(
        ServerRanges(2, Jan1(2023)),
        (std::vector<UnicodeString>{u"2023 2023-01-01", u"2023 2023-03-01", u"2023 2023-07-01"}));
    EXPECT_FALSE(form->HayCambiosPendientes());
}

// ---- a failed reopen

TEST_F(Records, AfterAFailedReopenTheChildrenAreClosedUntilTheyFollowTheirParentAgain) {
    auto outage = std::make_shared<Outage>(form->DCOMCnction->AppServer());
    // The wrapper takes the place of the connection's own server object before the detail is
    // shown, so the screen's later calls go through it and can be made to fail.
    form->DCOMCnction->Attach(outage);
    ShowDetail();
    const DataPacket before = zsrvtest::Detail(*demo->Ana(), 2);
    outage->down = true;
    Click("ZNvgdrFrm", TNavigateBtn::nbNext);
    EXPECT_TRUE(Shown(u"No se pudo conectar"));
    // The master does move, since only the reading of its children needs the server here. The
    // screen is thus on company 3 while the rows last read belong to company 2.
    ASSERT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    // The children are closed instead of keeping company 2's rows on view, and their buttons are
    // disabled, so no edit can be made on a row of the wrong company.
    EXPECT_FALSE(Detail()->Active());
    EXPECT_FALSE(Subdetail()->Active());
    EXPECT_FALSE(Nav("ZNavegador1")->Button(TNavigateBtn::nbEdit)->isEnabled());
    EXPECT_FALSE(Nav("ZNavegador2")->Button(TNavigateBtn::nbInsert)->isEnabled());

    outage->down = false;
    // It is a move of the master that reads the children, so the test goes away and comes back to
    // have company 3's rows opened.
    Click("ZNvgdrFrm", TNavigateBtn::nbPrior);
    Click("ZNvgdrFrm", TNavigateBtn::nbNext);
    ASSERT_TRUE(Detail()->Active());
    DetailTo(Jan1(2023));
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("5"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    EXPECT_EQ(ServerDetail(3, Jan1(2023), u"DIA_PERI").AsInteger(), 5);
    // Company 2 also has a row for 1 January 2023, so an edit sent to the wrong company would show
    // as a difference from the rows read before the outage.
    const DataPacket after = zsrvtest::Detail(*demo->Ana(), 2);
    EXPECT_EQ(after.Rows, before.Rows);
}

// ---- a refused row

TEST_F(Records, CancelOnARefusedNewRowTakesItAway) {
    ShowDetail();
    // Counted before the insert, to be compared after the cancel with both the dataset and the
    // server.
    const int rows = Detail()->RecordCount();
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    PickConventionDate(Jan1(2022)); // taken
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_TRUE(Shown(u"no se guardaron"));
    // The row exists only on the screen, so there are no stored values to go back to and Cancel
    // has to remove it.
    Click("ZNavegador1", TNavigateBtn::nbCancel);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Detail()->RecordCount(), rows);
    EXPECT_FALSE(form->HayCambiosPendientes());
    EXPECT_EQ(zsrvtest::Detail(*demo->Ana(), 2).Rows.size(), static_cast<std::size_t>(rows));
}

TEST_F(Records, CancelOnARefusedEditShowsTheServersValues) {
    ShowDetail();
    DetailTo(Jan1(2023));
    // Someone else changes the row first.
    ASSERT_NO_FATAL_FAILURE(OtherDesktopSetsDays(Jan1(2023), 16));
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("27"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_TRUE(Shown(u"no se guardaron"));
    ASSERT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 27);
    Click("ZNavegador1", TNavigateBtn::nbCancel);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), Jan1(2023));
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 16);
    EXPECT_FALSE(form->HayCambiosPendientes());
}

TEST_F(Records, ARefusedEditLeftBehindIsInEditAgainWhenTheUserComesBack) {
    ShowDetail();
    DetailTo(Jan1(2023));
    auto other = demo->Ana(); // someone else changes the row first
    {
        DataPacket p = zsrvtest::Detail(*other, 2);
        Delta d = EmptyDelta(p);
        for (std::size_t r = 0; r < p.Rows.size(); ++r)
            if (p.Rows[r][static_cast<std::size_t>(FieldIndex(p, u"FEC_CONV"))].AsDateTime() ==
                Jan1(2023))
                d.Rows.push_back(ModifyRow(p, r, {{u"DIA_PERI", Variant(std::int16_t(16))}}));
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    }
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("27"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_TRUE(Shown(u"no se guardaron"));
    // Leaving the row does not discard the refused edit; the neighbouring row is simply browsed,
    // with no edit state carried over to it.
    Click("ZNavegador1", TNavigateBtn::nbNext);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    Click("ZNavegador1", TNavigateBtn::nbPrior);
    ASSERT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), Jan1(2023));
    // Back on the row, the edit state returns with the typed 27, so the user can correct it or
    // cancel it as right after the refusal.
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 27);
    Click("ZNavegador1", TNavigateBtn::nbCancel);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 16);
    EXPECT_FALSE(form->HayCambiosPendientes());
}

TEST_F(Records, ARefusedKeyChangeKeepsShowingTheStoredYearRanges) {
    ShowDetail();
    DetailTo(Jan1(2023));
    ASSERT_EQ(Subdetail()->RecordCount(), 2);
    PickConventionDate(Jan1(2025)); // its year ranges hold the row to its date
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_TRUE(Shown(u"no se guardaron"));
    const std::size_t messages = dialogs.shown.size();
    EXPECT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), Jan1(2025));
    ASSERT_TRUE(Subdetail()->Active());
    // The children still belong to the stored date, 2023, although the parent row shows 2025.
    // Looked up by the date on the screen they would seem to be gone, since nothing is stored
    // under 2025.
    EXPECT_EQ(Subdetail()->RecordCount(), 2);
    EXPECT_EQ(Subdetail()->FieldByName(u"FEC_CONV")->AsDateTime(), Jan1(2023));
    EXPECT_EQ(ServerYearRanges(2, Jan1(2023)), 2u);

    // Moving on and back sends nothing again and shows each row's own year ranges.
    Click("ZNavegador1", TNavigateBtn::nbNext);
    EXPECT_EQ(Subdetail()->FieldByName(u"FEC_CONV")->AsDateTime(),
              Detail()->FieldByName(u"FEC_CONV")->AsDateTime());
    Click("ZNavegador1", TNavigateBtn::nbPrior);
    EXPECT_EQ(Subdetail()->RecordCount(), 2);
    EXPECT_EQ(dialogs.shown.size(), messages);
    EXPECT_TRUE(ServerDetail(2, Jan1(2025), u"FEC_CONV").IsEmpty());
}

TEST_F(Records, ARowRefusedEarlierDoesNotHoldBackTheRowsPostedAfterIt) {
    ShowDetail();
    DetailTo(Jan1(2023));
    PickConventionDate(Jan1(2025)); // refused: its year ranges hold it to its date
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_TRUE(Shown(u"no se guardaron"));
    // The walk starts from the first row and leaves the refused one behind, with its change still
    // unsent to the database.
    DetailTo(Jan1(2021)); // "D", 30 days; the refused change stays pending
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("25"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    // The later row is stored on its own merits, even though the dataset still holds an earlier
    // change that the server would refuse.
    EXPECT_EQ(ServerDetail(2, Jan1(2021), u"DIA_PERI").AsInteger(), 25);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 25);
    // Pending is asked of the whole form, not of the current row, so it stays true although the
    // row just posted is settled.
    EXPECT_TRUE(form->HayCambiosPendientes()); // the refused key change, still to be decided
    EXPECT_TRUE(ServerDetail(2, Jan1(2025), u"FEC_CONV").IsEmpty());
}

TEST_F(Records, ARefusedCellShowsTheFieldsValueAndEscapeUndoesTheCellThenTheRow) {
    ShowDetail();
    const int rows = Detail()->RecordCount();
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    auto* grid = W<TDBGrid>("DBGDetalle");
    // A row of type "F" may have no number of days, so the field refuses the 30 at once, before
    // anything is posted to the server.
    TypeIntoCell(grid, "DIA_PERI", QStringLiteral("30")); // the new row is "F"
    ASSERT_EQ(dialogs.shown, std::vector<UnicodeString>{u"Tipo días debe ser nulo."});
    auto* line = qobject_cast<QLineEdit*>(Editor(grid));
    ASSERT_NE(line, nullptr);
    // The editor goes back to the field's own value, which is null and so an empty text. If the 30
    // stayed there, leaving the cell would try it again.
    EXPECT_EQ(line->text(), QString());

    // "Tipo Días" can be reached: the 30 is not sent again.
    const QModelIndex tipo = grid->model()->index(Detail()->RecNo() - 1, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(tipo).center());
    EXPECT_EQ(grid->SelectedField(), Detail()->FieldByName(u"TIP_DIAS"));
    // Still the one message from before: leaving the cell has not set the field a second time.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    ASSERT_EQ(Detail()->State(), TDataSetState::dsInsert);

    // Escape undoes the cell being typed and keeps the new row; a second Escape drops it.
    grid->SetSelectedField(Detail()->FieldByName(u"DIA_PERI"));
    QTest::keyClick(grid, Qt::Key_7);
    ASSERT_NE(Editor(grid), nullptr);
    // The first Escape goes to the open cell editor, which drops the 7 and leaves the row in
    // insert state. The second goes to the grid, where no cell is being typed any more, and
    // cancels the row.
    QTest::keyClick(Editor(grid), Qt::Key_Escape);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsInsert);
    // The unsaved row counts in RecordCount, so one more than at the start means it is still
    // there; after the second Escape the count is back to the first figure.
    EXPECT_EQ(Detail()->RecordCount(), rows + 1);
    EXPECT_TRUE(Detail()->FieldByName(u"DIA_PERI")->IsNull());
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Detail()->RecordCount(), rows);
}

} // namespace
