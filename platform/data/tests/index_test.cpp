// Indexes of the client dataset: the order they give the rows, and that they give nothing else
// (the current row, the events, the change log and the applied rows stay what they were).
#include "fixture.h"
#include <map>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

namespace {

// Items with the given names (null for nullptr) and quantities, COD 1, 2, ...
void SetRows(Items& it, const std::vector<std::pair<const char16_t*, double>>& rows) {
    it.Table().Data.Rows.clear();
    std::int16_t cod = 1;
    for (const auto& [name, qty] : rows)
        it.Table().Data.Rows.push_back({Variant(cod++),
                                        name ? Variant(UnicodeString(name)) : Variant::Null(),
                                        Variant(u"F"), Variant::Null(), Variant(qty)});
}

std::vector<int> Cods(Items& it) {
    std::vector<int> out;
    for (int i = 1; i <= it.ds.RecordCount(); ++i) {
        TRecordView v = it.ds.ViewRecord(i, false);
        out.push_back(it.cod->AsInteger());
    }
    return out;
}

struct OrderCase {
    const char* name;
    std::function<void(TClientDataSet&)> order;
    std::vector<int> cods;
};
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

// 1 beta 3, 2 Álvaro 1, 3 null 2, 4 Alfa 3, 5 Ñu 1, 6 Nube 2, 7 alfa 1
const OrderCase kOrders[] = {
    {"NoIndexKeepsTheOrderRowsCameIn", [](TClientDataSet&) {}, {1, 2, 3, 4, 5, 6, 7}},
    {"FieldNamesAscendingByCharacterCode",
     [](TClientDataSet& ds) { ds.SetIndexFieldNames(u"NAME"); },
     {3, 4, 6, 7, 1, 2, 5}},
    {"CaseInsensitiveIgnoresAccentsEnyeAfterN",
     [](TClientDataSet& ds) {
         ds.AddIndex(u"ByName", u"NAME", ixCaseInsensitive);
         ds.SetIndexName(u"ByName");
     },
     {3, 4, 7, 2, 1, 6, 5}},
    {"DescendingPutsNullsLastEqualKeysKeepTheirOrder",
     [](TClientDataSet& ds) {
         ds.AddIndex(u"ByName", u"NAME", ixCaseInsensitive | ixDescending);
         ds.SetIndexName(u"ByName");
     },
     {5, 6, 1, 2, 4, 7, 3}},
    {"TwoKeysOneDescending",
     [](TClientDataSet& ds) {
         ds.AddIndex(u"QtyName", u"QTY;NAME", ixCaseInsensitive, u"QTY");
         ds.SetIndexName(u"QtyName");
     },
     {4, 1, 3, 6, 7, 2, 5}},
    {"BackToNoIndex",
     [](TClientDataSet& ds) {
         ds.SetIndexFieldNames(u"QTY");
         ds.SetIndexFieldNames(u"");
     },
     {1, 2, 3, 4, 5, 6, 7}},
};

class IndexOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(IndexOrder, OrdersTheRows) {
    Items it;
    SetRows(it, {{u"beta", 3},
                 {u"Álvaro", 1},
                 {nullptr, 2},
                 {u"Alfa", 3},
                 {u"Ñu", 1},
                 {u"Nube", 2},
                 {u"alfa", 1}});
    it.ds.Open();
    GetParam().order(it.ds);
    EXPECT_EQ(Cods(it), GetParam().cods);
    // The same order when set before the open, and after a close and an open.
    it.ds.Close();
    it.ds.Open();
    EXPECT_EQ(Cods(it), GetParam().cods);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexOrder, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Index, SortingKeepsTheCurrentRowItsEditAndTheLogWithoutScrollEvents) {
    Items it(5); // Alfa Beta Gamma Delta Epsilon
    Recorder rec;
    TDataSource src;
    src.SetDataSet(&it.ds);
    it.ds.Open();
    it.ds.Next(); // Beta
    it.ds.Edit();
    it.name->SetAsString(u"Zeta");
    it.ds.Post();
    it.ds.Last(); // Epsilon
    it.ds.Delete();
    it.ds.First(); // Alfa
    it.ds.Edit();
    it.qty->SetAsFloat(9);
    const Delta before = it.ds.GetDelta();
    rec.Watch(it.ds);
    rec.Watch(src);
    it.ds.SetIndexFieldNames(u"QTY"); // the row in edit stays in edit, placed by its new values
    EXPECT_EQ(rec.Take(), std::vector<std::string>{"Data"});
    EXPECT_EQ(it.ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Zeta", u"Gamma", u"Delta", u"Alfa"}));
    EXPECT_EQ(it.name->AsString(), u"Alfa");
    EXPECT_EQ(it.ds.RecNo(), 4);
    EXPECT_EQ(it.ds.ChangeCount(), 2);
    // Cancelled, the row goes back to the place of the values it had.
    it.ds.Cancel();
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Alfa", u"Zeta", u"Gamma", u"Delta"}));
    EXPECT_EQ(it.name->AsString(), u"Alfa");
    it.ds.Last();
    rec.Take();
    it.ds.SetIndexFieldNames(u"NAME");
    EXPECT_EQ(rec.Take(), std::vector<std::string>{"Data"});
    EXPECT_EQ(it.name->AsString(), u"Delta");
    EXPECT_EQ(it.ds.RecNo(), 2);
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Alfa", u"Delta", u"Gamma", u"Zeta"}));
    // The log is what it was, in the order of the changes.
    const Delta after = it.ds.GetDelta();
    ASSERT_EQ(after.Rows.size(), before.Rows.size());
    for (std::size_t i = 0; i < after.Rows.size(); ++i) {
        EXPECT_EQ(after.Rows[i].OldValues, before.Rows[i].OldValues);
        EXPECT_EQ(after.Rows[i].NewValues, before.Rows[i].NewValues);
    }
}

TEST(Index, APostedRowTakesItsPlaceAnInsertedOneStaysUntilPosted) {
    Items it(3); // Alfa Beta Gamma
    it.ds.Open();
    it.ds.SetIndexFieldNames(u"NAME");
    it.ds.Next(); // Beta
    it.ds.Insert();
    it.cod->SetAsInteger(9);
    it.name->SetAsString(u"Zulu");
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Alfa", u"Zulu", u"Beta", u"Gamma"}));
    it.ds.Post();
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Alfa", u"Beta", u"Gamma", u"Zulu"}));
    EXPECT_EQ(it.ds.RecNo(), 4);
    it.ds.First();
    it.ds.Edit();
    it.name->SetAsString(u"Omega");
    it.ds.Post();
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Beta", u"Gamma", u"Omega", u"Zulu"}));
    EXPECT_EQ(it.name->AsString(), u"Omega");
    // Undone changes go back to their places.
    it.ds.CancelUpdates();
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Alfa", u"Beta", u"Gamma"}));
    EXPECT_EQ(it.name->AsString(), u"Alfa");
}

TEST(Index, RefusesWhatItCannotOrderBy) {
    Items it(3);
    it.ds.Open();
    EXPECT_THROW(it.ds.SetIndexFieldNames(u"NOPE"), EDatabaseError);
    EXPECT_THROW(it.ds.SetIndexName(u"Nope"), EDatabaseError);
    EXPECT_TRUE(it.ds.IndexKeys().empty());
    EXPECT_EQ(it.Names(), (std::vector<UnicodeString>{u"Alfa", u"Beta", u"Gamma"}));
}

// ---- At random: one dataset sorted as the steps say, its twin never; both take the same
// changes, addressed by key. The sorted one must hold the same rows, the same current row and
// the same change log as its twin, and apply the same rows, its rows always in its order.

const char16_t* const kNames[] = {nullptr, u"Alfa", u"alfa", u"Álvaro",
                                  u"Beta", u"Nube", u"Ñu",   u"Zeta"};
// kNames' order when case and accents do not count (equal ranks are equal keys)
const int kRank[] = {0, 1, 1, 2, 3, 4, 5, 6};

int RankOf(const Variant& v) {
    if (v.IsNullOrEmpty())
        return 0;
    for (std::size_t i = 1; i < std::size(kNames); ++i)
        if (v.AsString() == kNames[i])
            return kRank[i];
    return -1;
}

struct Twins {
    Items sorted{0}, plain{0};
    std::vector<TIndexKey> keys;
    int nextCod = 0;

    void Both(const std::function<void(Items&)>& f) {
        f(sorted);
        f(plain);
    }
    bool Locate(int cod) {
        bool a = sorted.ds.Locate(u"COD", Variant(static_cast<std::int16_t>(cod)), 0);
        bool b = plain.ds.Locate(u"COD", Variant(static_cast<std::int16_t>(cod)), 0);
        RC_ASSERT(a == b);
        return a;
    }

    // `ordered`: the rows must stand in the order (a row in edit waits for its post).
    void Check(bool ordered) {
        RC_ASSERT(sorted.ds.RecordCount() == plain.ds.RecordCount());
        std::map<int, PacketRow> a, b;
        for (const PacketRow& r : sorted.ds.Data().Rows)
            a[r[0].AsInteger()] = r;
        for (const PacketRow& r : plain.ds.Data().Rows)
            b[r[0].AsInteger()] = r;
        RC_ASSERT(a == b);
        if (!plain.ds.IsEmpty())
            RC_ASSERT(sorted.cod->AsInteger() == plain.cod->AsInteger());
        const Delta da = sorted.ds.GetDelta(), db = plain.ds.GetDelta();
        RC_ASSERT(da.Rows.size() == db.Rows.size());
        for (std::size_t i = 0; i < da.Rows.size(); ++i) {
            RC_ASSERT(da.Rows[i].Kind == db.Rows[i].Kind);
            RC_ASSERT(da.Rows[i].OldValues == db.Rows[i].OldValues);
            RC_ASSERT(da.Rows[i].NewValues == db.Rows[i].NewValues);
            RC_ASSERT(da.Rows[i].Changed == db.Rows[i].Changed);
        }
        RC_ASSERT(sorted.Table().Data.Rows.size() == plain.Table().Data.Rows.size());
        if (!ordered)
            return;
        // In order: each neighbour pair compares as its first differing key says.
        const std::vector<PacketRow> rows = sorted.ds.Data().Rows;
        for (std::size_t i = 1; i < rows.size(); ++i)
            for (const TIndexKey& k : keys) {
                const int col = k.FieldName == u"NAME" ? 1 : 4;
                const double x = col == 1 ? RankOf(rows[i - 1][1]) : rows[i - 1][4].AsDouble();
                const double y = col == 1 ? RankOf(rows[i][1]) : rows[i][4].AsDouble();
                if (x == y)
                    continue;
                RC_ASSERT((k.Descending ? x > y : x < y));
                break;
            }
    }
};

RC_GTEST_PROP(Index, OrderChangesNothingButTheOrder, ()) {
    Twins t;
    const int start = *rc::gen::inRange(0, 8);
    for (Items* it : {&t.sorted, &t.plain}) {
        std::vector<std::pair<const char16_t*, double>> rows;
        for (int i = 0; i < start; ++i)
            rows.push_back({kNames[i % std::size(kNames)], static_cast<double>(i % 3)});
        SetRows(*it, rows);
        it->ds.Open();
    }
    t.nextCod = start + 1;
    const int steps = *rc::gen::inRange(1, 30);
    for (int s = 0; s < steps; ++s) {
        switch (*rc::gen::inRange(0, 8)) {
        case 0: { // a title click, or an index of two keys
            const bool byName = *rc::gen::arbitrary<bool>();
            const bool desc = *rc::gen::arbitrary<bool>();
            const bool two = *rc::gen::arbitrary<bool>();
            const UnicodeString first = byName ? u"NAME" : u"QTY";
            const UnicodeString second = byName ? u"QTY" : u"NAME";
            t.sorted.ds.AddIndex(u"Orden", two ? first + u";" + second : first, ixCaseInsensitive,
                                 desc ? first : UnicodeString());
            t.sorted.ds.SetIndexName(u"Orden");
            t.keys = {{first, desc}};
            if (two)
                t.keys.push_back({second, false});
            RC_ASSERT(t.sorted.ds.IndexKeys() == t.keys);
            break;
        }
        case 1:
            t.sorted.ds.SetIndexFieldNames(u"");
            t.keys.clear();
            break;
        case 2:
            t.Locate(*rc::gen::inRange(1, t.nextCod));
            break;
        case 3:
        case 4: { // a change of the current row, posted or left in edit
            if (t.plain.ds.IsEmpty())
                break;
            const auto name = kNames[*rc::gen::inRange<std::size_t>(0, std::size(kNames))];
            const double qty = *rc::gen::inRange(0, 3);
            const bool post = *rc::gen::arbitrary<bool>();
            t.Both([&](Items& it) {
                it.ds.Edit();
                if (name)
                    it.name->SetAsString(name);
                else
                    it.name->Clear();
                it.qty->SetAsFloat(qty);
                if (post)
                    it.ds.Post();
            });
            break;
        }
        case 5: { // a new row
            const auto name = kNames[*rc::gen::inRange<std::size_t>(0, std::size(kNames))];
            const int cod = t.nextCod++;
            t.Both([&](Items& it) {
                it.ds.Insert();
                it.cod->SetAsInteger(cod);
                if (name)
                    it.name->SetAsString(name);
                it.qty->SetAsFloat(cod % 3);
                it.ds.Post();
            });
            break;
        }
        case 6:
            if (!t.plain.ds.IsEmpty())
                t.Both([](Items& it) { it.ds.Delete(); });
            break;
        case 7: {
            const int what = *rc::gen::inRange(0, 3);
            t.Both([&](Items& it) {
                if (what == 0)
                    it.ds.ApplyUpdates(-1);
                else if (what == 1)
                    it.ds.CancelUpdates();
                else
                    it.ds.RevertRecord();
            });
            break;
        }
        }
        // A row that went away leaves the cursor at a place, which differs between the two.
        if (t.sorted.ds.State() == TDataSetState::dsBrowse && !t.plain.ds.IsEmpty() &&
            t.plain.ds.State() == TDataSetState::dsBrowse)
            t.sorted.ds.Locate(u"COD", t.plain.cod->Value(), 0);
        RC_ASSERT(t.sorted.ds.State() == t.plain.ds.State());
        t.Check(t.sorted.ds.State() == TDataSetState::dsBrowse);
    }
    t.Both([](Items& it) { it.ds.CheckBrowseMode(); });
    t.Check(true);
}

} // namespace
