// The change log, applying it with a limit of errors, and reconciling refused rows.
#include "fixture.h"

namespace {

// "M old=2,Beta new=2,B2 changed=NAME": kind, COD and NAME before and after, fields changed.
std::vector<std::string> Summary(const Delta& d) {
    std::vector<std::string> out;
    for (const DeltaRow& r : d.Rows) {
        std::string s = r.Kind == TUpdateKind::ukModify   ? "M"
                        : r.Kind == TUpdateKind::ukInsert ? "I"
                                                          : "D";
        // Reads values by position, so COD must be field 0 and NAME field 1 of the delta.
        auto pair = [](const PacketRow& v) { return U8(v[0].AsString() + u"," + v[1].AsString()); };
        // An insert has no old values and a delete no new ones; pair would index an empty row
        // without these checks.
        if (!r.OldValues.empty())
            s += " old=" + pair(r.OldValues);
        if (!r.NewValues.empty())
            s += " new=" + pair(r.NewValues);
        std::string changed;
        // Names come out in field order, whatever order the fields were written in.
        for (std::size_t k = 0; k < r.Changed.size(); ++k)
            if (r.Changed[k])
                changed += (changed.empty() ? "" : ",") + U8(d.Fields[k].Name);
        if (!changed.empty())
            s += " changed=" + changed;
        out.push_back(s);
    }
    return out;
}

// One scenario: the steps run on a freshly opened dataset standing on Alfa, and delta is the log
// they must leave, one Summary string per entry. The name becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct LogCase {
    const char* name;
    std::function<void(Items&)> steps;
    std::vector<std::string> delta;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of the bytes of the struct.
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

// A whole edit of the current row. The Post matters: until then the new name is only pending and
// has no entry in the log.
void EditName(Items& it, const char16_t* v) {
    it.ds.Edit();
    it.name->SetAsString(v);
    it.ds.Post();
}

const LogCase kLogCases[] = {
    {"EditAndPost",
     [](Items& it) {
         // The cursor starts on Alfa (COD 1), so one step reaches Beta (COD 2).
         it.ds.Next();
         EditName(it, u"B2");
     },
     {"M old=2,Beta new=2,B2 changed=NAME"}},
    {"EditAgainKeepsTheFirstOriginals",
     [](Items& it) {
         // Two posts on one row give one entry: its old name is Beta, not the intermediate B2, and
         // its changed fields are the union of both edits, NAME from the first and QTY from the
         // second.
         it.ds.Next();
         EditName(it, u"B2");
         it.ds.Edit();
         it.name->SetAsString(u"B3");
         it.qty->SetAsFloat(9);
         it.ds.Post();
     },
     {"M old=2,Beta new=2,B3 changed=NAME,QTY"}},
    {"EditPostedUntouchedLogsNothing",
     [](Items& it) {
         // No field is written between Edit and Post, so there is nothing to log.
         it.ds.Edit();
         it.ds.Post();
     },
     {}},
    {"InsertAndPost",
     [](Items& it) {
         // Only COD and NAME are written, yet all five fields count as changed, as for any insert.
         it.ds.Append();
         it.cod->SetAsInteger(9);
         it.name->SetAsString(u"Nuevo");
         it.ds.Post();
     },
     {"I new=9,Nuevo changed=COD,NAME,KIND,WHEN,QTY"}},
    {"InsertThenDeleteLeavesNothing",
     [](Items& it) {
         // The server never had this row, so deleting it removes its entry, including the later
         // edit, rather than logging a delete.
         it.ds.Append();
         it.cod->SetAsInteger(9);
         it.ds.Post();
         EditName(it, u"Otro");
         it.ds.Delete();
     },
     {}},
    {"ModifyThenDeleteKeepsTheOriginals",
     [](Items& it) {
         // The modify entry turns into a delete that carries Beta, the name read from the server,
         // not the local B2.
         it.ds.Next();
         EditName(it, u"B2");
         it.ds.Delete();
     },
     {"D old=2,Beta"}},
    {"DeleteWhileEditingDropsThePendingValues",
     [](Items& it) {
         // Otro is never posted; Delete discards it and logs the row as it was read.
         it.ds.Edit();
         it.name->SetAsString(u"Otro");
         it.ds.Delete();
     },
     {"D old=1,Alfa"}},
    {"EntriesInTheOrderTheyEnteredTheLog",
     [](Items& it) {
         // Gamma is edited first, so it leads the delta although it is the last row. The order
         // also matters to the server: the delete of COD 1 comes before the insert that uses COD 1
         // again.
         it.ds.Last();
         EditName(it, u"G2");
         it.ds.First();
         it.ds.Delete();
         it.ds.Append();
         it.cod->SetAsInteger(1);
         it.name->SetAsString(u"Alfa bis");
         it.ds.Post();
     },
     {"M old=3,Gamma new=3,G2 changed=NAME", "D old=1,Alfa",
      "I new=1,Alfa bis changed=COD,NAME,KIND,WHEN,QTY"}},
};

class ChangeLog : public ::testing::TestWithParam<LogCase> {};

// Checks each scenario twice, once as the dataset reports its log and once as the server receives
// it.
TEST_P(ChangeLog, GivesTheDelta) {
    Items it;
    it.ds.Open();
    GetParam().steps(it);
    // Taken before the apply, which empties the log.
    Delta d = it.ds.GetDelta();
    EXPECT_EQ(Summary(d), GetParam().delta);
    EXPECT_EQ(it.ds.ChangeCount(), static_cast<int>(d.Rows.size()));
    // the server receives exactly this
    if (!d.Rows.empty()) {
        // With no limit of errors a refusal would not undo the rest, but it would leave its row
        // logged; the zero count below therefore shows that every entry was accepted.
        it.ds.ApplyUpdates(-1);
        EXPECT_EQ(Summary(it.server->LastDelta), GetParam().delta);
        EXPECT_EQ(it.ds.ChangeCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ChangeLog, ::testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeLog, DeltaCarriesTheFieldsWithTheirFlagsAndNoCalculatedOnes) {
    Items it;
    // Added before Open, this would be a sixth field; the count of five below shows that the delta
    // leaves it out.
    it.ds.AddField<TStringField>(u"SHOWN", TFieldKind::fkCalculated);
    it.ds.Open();
    Delta d = it.ds.GetDelta();
    ASSERT_EQ(d.Fields.size(), 5u);
    EXPECT_EQ(d.Fields[0].Name, u"COD");
    // The key field has the default bits plus pfInKey: 1 | 2 | 4 = 7, against 3 for NAME.
    EXPECT_EQ(d.Fields[0].ProviderFlags, pfInUpdate | pfInWhere | pfInKey);
    EXPECT_TRUE(d.Fields[0].Required);
    EXPECT_EQ(d.Fields[1].ProviderFlags, kDefaultProviderFlags);
    EXPECT_EQ(d.Fields[2].DataType, TFieldType::ftFixedChar);
}

TEST(ChangeLog, CancelUpdatesPutsEveryRowBack) {
    // Five rows leave enough of them for two deletes, an insert and a pending edit in one log.
    Items it(5);
    it.ds.Open();
    std::vector<UnicodeString> before = it.Names();
    it.ds.SetRecNo(2);
    EditName(it, u"B2");
    it.ds.Delete();
    // After the first Delete the cursor stands on the next row, so this one removes Gamma.
    it.ds.Delete();
    it.ds.Append();
    it.cod->SetAsInteger(9);
    it.ds.Post();
    it.ds.SetRecNo(2);
    TBookmark here = it.ds.GetBookmark(); // Delta
    // Left unposted on purpose: CancelUpdates must drop the pending edit as well as the log, and
    // end in browse state.
    it.ds.Edit();
    it.name->SetAsString(u"pendiente");
    it.ds.CancelUpdates();
    EXPECT_EQ(it.Names(), before);
    EXPECT_EQ(it.ds.ChangeCount(), 0);
    EXPECT_EQ(it.ds.State(), TDataSetState::dsBrowse);
    // The bookmark follows the row and not its place: Delta was record 2 while Beta and Gamma were
    // deleted and is record 4 again now.
    EXPECT_EQ(it.ds.GetBookmark(), here);
    EXPECT_EQ(it.ds.UpdateStatus(), TUpdateStatus::usUnmodified);
}

// RevertRecord puts back the current row alone; the rest of the log stays.
TEST(ChangeLog, RevertRecordPutsBackTheCurrentRowOnly) {
    Items it(3);
    it.ds.Open();
    EditName(it, u"A2");
    it.ds.Next();
    EditName(it, u"B2");
    int scrolls = 0;
    // Attached only after the moves above, so it counts what RevertRecord alone fires.
    it.ds.AfterScroll = [&](TDataSet*) { ++scrolls; };
    it.ds.RevertRecord();
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"A2", u"Beta", u"Gamma"}));
    EXPECT_EQ(it.ds.UpdateStatus(), TUpdateStatus::usUnmodified);
    // The log held A2 and B2; only Beta's entry is gone.
    EXPECT_EQ(it.ds.ChangeCount(), 1);
    // Undoing a modification leaves the cursor on the same row, so no scroll is announced.
    EXPECT_EQ(scrolls, 0);

    it.ds.Last();
    it.ds.Append();
    it.cod->SetAsInteger(9);
    it.name->SetAsString(u"Nuevo");
    it.ds.Post();
    it.ds.Edit(); // a pending edit of the new row is dropped with it
    it.name->SetAsString(u"Nuevo2");
    // Clears what Last and Append may have counted, so that only the revert is measured.
    scrolls = 0;
    it.ds.RevertRecord();
    // Reverting an inserted row removes it. It was the last one, so the cursor falls back to
    // Gamma.
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"A2", u"Beta", u"Gamma"}));
    EXPECT_EQ(it.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(it.ds.ChangeCount(), 1);
    EXPECT_EQ(it.name->AsString(), u"Gamma");
    EXPECT_EQ(scrolls, 1); // the current row changed

    it.ds.RevertRecord(); // nothing logged for Gamma: nothing happens
    EXPECT_EQ(it.ds.ChangeCount(), 1);
}

// ---- applying

// Three modified rows; the server refuses names that start with "X".
struct Refusing : Items {
    // Both handlers write here, so the log also shows their order: AfterApplyUpdates first, then
    // one Reconcile line for each refused row handled.
    std::vector<std::string> log;
    Refusing() {
        // The server asks this for a row of the delta: a message refuses the row, an empty string
        // lets it through.
        Table().Refuse = [](const DeltaRow& r) -> UnicodeString {
            // A delete has no NewValues, so the size is checked before the name at index 1 is
            // read.
            if (!r.NewValues.empty() && r.NewValues[1].AsString().starts_with(u"X"))
                return u"Nombre no permitido.";
            return {};
        };
        ds.Open();
        EditName(*this, u"XAlfa");
        ds.Next();
        EditName(*this, u"Bueno");
        ds.Next();
        EditName(*this, u"XGamma");
        ds.AfterApplyUpdates = [this](TClientDataSet*, Variant&) {
            // Reads the middle row on the server at the moment of the call: Bueno when the delta
            // was kept, Beta when it was rolled back. This shows that the outcome is settled
            // before the handler runs.
            log.push_back("AfterApplyUpdates server=" + U8(Table().Data.Rows[1][1].AsString()));
        };
        ds.OnReconcileError = [this](TClientDataSet*, EReconcileError* e, TUpdateKind kind,
                                     TReconcileAction& action) {
            // During the handler the fields give the values of the refused row, wherever the
            // cursor was before. The action is logged as it arrives, raSkip, and left alone, so
            // refused rows stay in the log.
            log.push_back("Reconcile " + U8(name->NewValue().AsString()) + " " + U8(e->Message()) +
                          (kind == TUpdateKind::ukModify ? " modify" : " ?") +
                          (action == TReconcileAction::raSkip ? " skip" : " ?"));
        };
    }
};

// One limit with its outcome: refused is the count ApplyUpdates returns, and log the handler calls
// expected, in order.
struct MaxErrorsCase {
    int maxErrors;
    int refused;
    bool kept; // the server kept the delta
    std::vector<std::string> log;
};
void PrintTo(const MaxErrorsCase& c, std::ostream* os) {
    *os << "maxErrors " << c.maxErrors;
}

class ApplyUpdates : public ::testing::TestWithParam<MaxErrorsCase> {};

TEST_P(ApplyUpdates, HonoursTheLimitOfErrors) {
    const MaxErrorsCase& c = GetParam();
    Refusing it;
    EXPECT_EQ(it.ds.ApplyUpdates(c.maxErrors), c.refused);
    // The limit reaches the server unchanged; the server decides what to roll back.
    EXPECT_EQ(it.server->LastMaxErrors, c.maxErrors);
    EXPECT_EQ(it.log, c.log);
    EXPECT_EQ(it.Table().Data.Rows[1][1].AsString(), c.kept ? u"Bueno" : u"Beta");
    // refused rows stay; the row that went through leaves only when the delta was kept
    EXPECT_EQ(it.ds.ChangeCount(), c.kept ? 2 : 3);
    // The client's rows keep their edits in every case, even when the server undid the whole
    // delta.
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"XAlfa", u"Bueno", u"XGamma"}));
}

const std::string kAfterKept = "AfterApplyUpdates server=Bueno";
const std::string kAfterUndone = "AfterApplyUpdates server=Beta";
const std::string kAlfa = "Reconcile XAlfa Nombre no permitido. modify skip";
const std::string kGamma = "Reconcile XGamma Nombre no permitido. modify skip";

// Of the three rows XAlfa and XGamma are refused. Limit 0 stops at XAlfa, so one refusal is
// reported. Limit 1 goes on to XGamma, and 2 refusals exceed 1, so Bueno is undone too. With limit
// 2 the count is not past the limit and Bueno is kept, as with -1.
INSTANTIATE_TEST_SUITE_P(Limits, ApplyUpdates,
                         ::testing::Values(MaxErrorsCase{0, 1, false, {kAfterUndone, kAlfa}},
                                           MaxErrorsCase{
                                               1, 2, false, {kAfterUndone, kAlfa, kGamma}},
                                           MaxErrorsCase{2, 2, true, {kAfterKept, kAlfa, kGamma}},
                                           MaxErrorsCase{-1, 2, true, {kAfterKept, kAlfa, kGamma}}),
                         [](const auto& info) {
                             // A minus sign is not allowed in a GoogleTest name, so -1 gets a
                             // word.
                             return info.param.maxErrors < 0
                                        ? std::string("NoLimit")
                                        : "Max" + std::to_string(info.param.maxErrors);
                         });

TEST(ApplyUpdates, NothingToApplyCallsNothing) {
    Items it;
    it.ds.Open();
    bool fired = false;
    it.ds.AfterApplyUpdates = [&](TClientDataSet*, Variant&) { fired = true; };
    EXPECT_EQ(it.ds.ApplyUpdates(0), 0);
    EXPECT_FALSE(fired);
    // Still empty, so no delta was sent to the server.
    EXPECT_TRUE(it.server->LastDelta.Rows.empty());
}

TEST(ApplyUpdates, PostsAPendingEditFirstAndAServerErrorKeepsTheLog) {
    Items it;
    it.ds.Open();
    // The edit is left open: ApplyUpdates must post it before it calls the server, which is why
    // the state is dsBrowse and one change is logged even though the call raises.
    it.ds.Edit();
    it.name->SetAsString(u"A2");
    it.ds.SetProviderName(u"DtsPGone");
    EXPECT_THROW(it.ds.ApplyUpdates(0), EServerError);
    EXPECT_EQ(it.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(it.ds.ChangeCount(), 1);
    it.ds.SetProviderName(u"DtsPItems");
    // With the provider restored the same log goes through; nothing has to be typed again.
    EXPECT_EQ(it.ds.ApplyUpdates(0), 0);
    EXPECT_EQ(it.Table().Data.Rows[0][1].AsString(), u"A2");
    EXPECT_EQ(it.ds.UpdateStatus(), TUpdateStatus::usUnmodified);
}

TEST(ApplyUpdates, AFailingAfterApplyHandlerLeavesNoAppliedRowInTheLog) {
    Items it;
    it.ds.Open();
    EditName(it, u"A2");
    // Raises once the server has already taken the row, as a handler that reopens a dataset could.
    it.ds.AfterApplyUpdates = [](TClientDataSet*, Variant&) {
        throw EDatabaseError(u"reapertura fallida");
    };
    EXPECT_THROW(it.ds.ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(it.Table().Data.Rows[0][1].AsString(), u"A2");
    // the server kept the row: it must not be sent again
    EXPECT_EQ(it.ds.ChangeCount(), 0);
}

// ---- reconciling: Beta edited here while someone else changed its QTY on the server

struct Concurrent : Items {
    // The order makes the conflict: the row is read with QTY 3, NAME is edited here, and only then
    // is QTY (field 4) set to 99 directly in the server's table. The old values in the delta no
    // longer match, so the server refuses the row.
    Concurrent() {
        ds.Open();
        ds.Next();
        EditName(*this, u"Bx");
        Table().Data.Rows[1][4] = Variant(99.0);
    }
};

// What an action must leave behind: the name and QTY the row shows after reconciling, and whether
// its edit is still logged (1) or dropped (0).
struct ActionCase {
    const char* name;
    TReconcileAction action;
    const char16_t* nameAfter;
    double qtyAfter;
    int changeCount;
};
void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.name;
}

class Reconcile : public ::testing::TestWithParam<ActionCase> {};

TEST_P(Reconcile, ActionLeavesTheRowAsDocumented) {
    const ActionCase& c = GetParam();
    Concurrent it;
    int calls = 0;
    it.ds.OnReconcileError = [&](TClientDataSet* ds, EReconcileError* e, TUpdateKind kind,
                                 TReconcileAction& action) {
        ++calls;
        EXPECT_EQ(ds, &it.ds);
        EXPECT_EQ(e->Message(), MemoryServer::kChangedByOther);
        EXPECT_EQ(kind, TUpdateKind::ukModify);
        // The three views of a refused row: OldValue is what was read (3), CurValue what the
        // server holds now (99), and NewValue what was typed here (Bx for NAME).
        EXPECT_DOUBLE_EQ(it.qty->OldValue().AsDouble(), 3.0);
        EXPECT_DOUBLE_EQ(it.qty->CurValue().AsDouble(), 99.0);
        EXPECT_EQ(it.name->NewValue().AsString(), u"Bx");
        EXPECT_EQ(it.name->CurValue().AsString(), u"Beta");
        // raCorrect is the one action that takes a value from the handler, so Bc must be set
        // before it returns.
        if (c.action == TReconcileAction::raCorrect)
            it.name->SetNewValue(u"Bc");
        action = c.action;
    };
    EXPECT_EQ(it.ds.ApplyUpdates(-1), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(it.ds.RecNo(), 2);
    EXPECT_EQ(it.name->AsString(), c.nameAfter);
    // QTY is 99 after every action: it was not written here, so the server's value takes its place
    // even when the NAME edit is kept.
    EXPECT_DOUBLE_EQ(it.qty->AsFloat(), c.qtyAfter);
    EXPECT_EQ(it.ds.ChangeCount(), c.changeCount);
    EXPECT_EQ(it.ds.UpdateStatus(),
              c.changeCount ? TUpdateStatus::usModified : TUpdateStatus::usUnmodified);
    // Without a handler a second refusal could only show in the returned count, checked below.
    it.ds.OnReconcileError = nullptr;
    // After Cancel and Refresh the log is empty and there is nothing to send; after the other
    // three the kept NAME edit goes out again.
    int again = it.ds.ApplyUpdates(-1);
    // Whatever the answer, the server's row is now the original: the next apply of what was kept
    // goes through, with the other user's QTY.
    EXPECT_EQ(again, 0);
    EXPECT_EQ(it.Table().Data.Rows[1][1].AsString(), c.nameAfter);
    EXPECT_DOUBLE_EQ(it.Table().Data.Rows[1][4].AsDouble(), 99.0);
    EXPECT_EQ(it.ds.ChangeCount(), 0);
}

// Skip, Merge and Correct keep the edit on top of the server's row; Cancel and Refresh give up the
// edit and show Beta.
INSTANTIATE_TEST_SUITE_P(
    Actions, Reconcile,
    ::testing::Values(ActionCase{"Skip", TReconcileAction::raSkip, u"Bx", 99.0, 1},
                      ActionCase{"Merge", TReconcileAction::raMerge, u"Bx", 99.0, 1},
                      ActionCase{"Correct", TReconcileAction::raCorrect, u"Bc", 99.0, 1},
                      ActionCase{"Cancel", TReconcileAction::raCancel, u"Beta", 99.0, 0},
                      ActionCase{"Refresh", TReconcileAction::raRefresh, u"Beta", 99.0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reconcile, AbortStopsAtTheFirstAndKeepsTheRest) {
    Refusing it;
    std::vector<UnicodeString> seen;
    // Replaces the handler that Refusing installed, so the fixture's log gets no Reconcile lines
    // here.
    it.ds.OnReconcileError = [&](TClientDataSet*, EReconcileError*, TUpdateKind,
                                 TReconcileAction& action) {
        seen.push_back(it.name->NewValue().AsString());
        action = TReconcileAction::raAbort;
    };
    // Both refusals are counted, although the handler is asked only about XAlfa.
    EXPECT_EQ(it.ds.ApplyUpdates(-1), 2);
    EXPECT_EQ(seen, std::vector<UnicodeString>{u"XAlfa"});
    // XAlfa and XGamma stay logged; Bueno went through and has left the log.
    EXPECT_EQ(it.ds.ChangeCount(), 2);
}

TEST(Reconcile, CancelAndRefreshOfRefusedInsertsAndDeletes) {
    Items it;
    it.ds.Open();
    it.ds.Append(); // refused: the key exists
    // COD 3 is Gamma's key.
    it.cod->SetAsInteger(3);
    it.name->SetAsString(u"Repetido");
    it.ds.Post();
    it.ds.SetRecNo(2);
    it.ds.Delete(); // refused: gone on the server already
    it.ds.First();
    it.ds.Delete(); // refused: changed on the server
    // The server's table changes only after the local deletes, so both deletes carry outdated
    // originals. Index 1 is Beta; Alfa stays at 0 for the next line.
    it.Table().Data.Rows.erase(it.Table().Data.Rows.begin() + 1);
    it.Table().Data.Rows[0][1] = Variant(u"Alfa!");
    // Keyed by name because one handler answers for all three rows; at() throws for a row not
    // listed here.
    std::map<UnicodeString, TReconcileAction> actions = {{u"Repetido", TReconcileAction::raCancel},
                                                         {u"Beta", TReconcileAction::raRefresh},
                                                         {u"Alfa", TReconcileAction::raRefresh}};
    it.ds.OnReconcileError = [&](TClientDataSet*, EReconcileError*, TUpdateKind kind,
                                 TReconcileAction& action) {
        // An insert has no old values and a delete no new ones, so the kind decides which side
        // holds the name.
        UnicodeString key = kind == TUpdateKind::ukInsert ? it.name->NewValue().AsString()
                                                          : it.name->OldValue().AsString();
        action = actions.at(key);
    };
    EXPECT_EQ(it.ds.ApplyUpdates(-1), 3);
    // the insert is gone, Beta stays deleted (the server has no such row), Alfa is back with
    // the server's values
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Alfa!", u"Gamma"}));
    EXPECT_EQ(it.ds.ChangeCount(), 0);
}

TEST(Reconcile, CancelOfARefusedDeleteBringsTheRowBackWhereItWas) {
    Items it(4);
    it.ds.Open();
    it.ds.SetRecNo(2);
    it.ds.Delete();
    // A different QTY on the server makes Beta's delete a conflict.
    it.Table().Data.Rows[1][4] = Variant(0.0);
    it.ds.OnReconcileError = [](TClientDataSet*, EReconcileError*, TUpdateKind,
                                TReconcileAction& action) { action = TReconcileAction::raCancel; };
    EXPECT_EQ(it.ds.ApplyUpdates(0), 1);
    // Beta returns between Alfa and Gamma and not at the end, which moves Gamma from record 2 to
    // record 3.
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Alfa", u"Beta", u"Gamma", u"Delta"}));
    EXPECT_EQ(it.ds.ChangeCount(), 0);
    EXPECT_EQ(it.name->AsString(), u"Gamma"); // the cursor stays on its row
}

// ---- refreshing

TEST(Refresh, KeepsTheCurrentRowWhereItStillExists) {
    Items it(4);
    it.ds.Open();
    it.ds.SetRecNo(3);
    TDataSource src(&it.ds);
    Recorder rec;
    // The dataset and its data source write to one recorder, so the order of their events can be
    // compared.
    rec.Watch(it.ds);
    rec.Watch(src);
    // A reference to the server's own rows: changes made through it stay invisible to the dataset
    // until Refresh.
    auto& rows = it.Table().Data.Rows;
    rows.erase(rows.begin()); // Alfa gone
    // After the erase Beta is at index 0.
    rows[0][1] = Variant(u"Beta!");
    it.ds.Refresh();
    // No AfterScroll: Gamma is still the current row, although its record number drops from 3 to
    // 2.
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"BeforeRefresh", "Data", "AfterRefresh"}));
    EXPECT_EQ(it.name->AsString(), u"Gamma");
    EXPECT_EQ(it.ds.RecNo(), 2);
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Beta!", u"Gamma", u"Delta"}));
    // the current row gone: the cursor stays at its place and the row change is announced
    rows.erase(rows.begin() + 1);
    it.ds.Refresh();
    EXPECT_EQ(rec.Take(),
              (std::vector<std::string>{"BeforeRefresh", "Data", "AfterRefresh", "AfterScroll"}));
    // Gamma was record 2; Delta has moved up into that place and becomes current.
    EXPECT_EQ(it.name->AsString(), u"Delta");
}

TEST(Refresh, RefusedWithPendingChanges) {
    Items it;
    it.ds.Open();
    // The edit is not even posted, and it already blocks the refresh.
    it.ds.Edit();
    it.name->SetAsString(u"A2");
    try {
        it.ds.Refresh();
        // Reached only if Refresh did not raise; the try block is used so that the message can be
        // checked too.
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(U8(e.Message()),
                  "QryItems: Debe aplicar o cancelar los cambios antes de refrescar.");
    }
    EXPECT_EQ(it.name->AsString(), u"A2");
    // The one fetch is that of Open, so the refusal comes before anything is asked of the server.
    EXPECT_EQ(it.server->Fetches, 1);
}

} // namespace
