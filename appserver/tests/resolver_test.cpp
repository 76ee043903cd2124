// Change sets: one transaction each, rows found by their original values, refusals with the
// server's current row, MaxErrors, constraint violations and rights.
#include "appserver/errors.h"
#include "appserver/tests/storeparam.h"
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zsrvtest;

namespace {


// Detail field positions.
constexpr std::size_t kUsua = 0, kHora = 1, kEsta = 2, kConv = 4, kTipo = 5, kDias = 6;

// A fresh demo database on the parameter's store for every case.
template <class Param> class ResolverTest : public ::testing::TestWithParam<Param> {
protected:
    // The parameter is a bare store in some suites and a pair of store and case in others, so each
    // derived fixture tells SetUp which store it means.
    virtual StoreKind Kind() const = 0;
    void SetUp() override {
        ZV_REQUIRE_STORE(Kind());
        // Two companies with four detail rows each, the 8 rows that Details() counts; several
        // tests rely on these numbers.
        demo_ = std::make_unique<DemoServer>(Kind(), 2, 4);
    }
    std::int64_t Details() const { return demo_->Count("SELECT COUNT(*) FROM NM_GODTR"); }
    std::unique_ptr<DemoServer> demo_;
};

class Resolver : public ResolverTest<StoreKind> {
protected:
    StoreKind Kind() const override { return GetParam(); }
};

// A table of cases crossed with the stores.
template <class Case> class ResolverCases : public ResolverTest<std::tuple<StoreKind, Case>> {
protected:
    StoreKind Kind() const override { return std::get<0>(this->GetParam()); }
    // The reference points into the test's parameter, which lives as long as the test does.
    const Case& TheCase() const { return std::get<1>(this->GetParam()); }
};

TEST_P(Resolver, SecondEditOfTheSameRowIsRefusedWithTheServersValues) {
    auto first = demo_->Ana();
    auto second = demo_->Luis();
    // Both sessions read before either writes, so both change sets carry the same original values
    // and the second one is out of date once the first is applied.
    DataPacket a = Detail(*first, 1), b = Detail(*second, 1);
    ASSERT_EQ(a.Rows, b.Rows);
    const std::size_t row = 1; // a "D" row
    Delta da = EmptyDelta(a);
    da.Rows.push_back(ModifyRow(a, row, {{u"DIA_PERI", S(10)}, {u"ACT_USUA", T(u"ANA")}}));
    ApplyResult ra = first->AS_ApplyUpdates(u"DtsPNmGodtr", da, 0);
    EXPECT_EQ(ra.ErrorCount, 0);
    EXPECT_TRUE(ra.Committed);

    Delta db = EmptyDelta(b);
    // The last argument is the row's id, which comes back in the refusal and lets the client match
    // it to its own row.
    db.Rows.push_back(ModifyRow(b, row, {{u"DIA_PERI", S(20)}, {u"ACT_USUA", T(u"LUIS")}}, 7));
    ApplyResult rb = second->AS_ApplyUpdates(u"DtsPNmGodtr", db, 0);
    ASSERT_EQ(rb.ErrorCount, 1);
    ASSERT_EQ(rb.Refused.size(), 1u);
    const RefusedRow& r = rb.Refused[0];
    EXPECT_EQ(r.Id, 7);
    EXPECT_EQ(r.Kind, TUpdateKind::ukModify);
    EXPECT_EQ(r.ErrorCode, zsrv::kErrChanged);
    EXPECT_EQ(r.Message, u"El registro fue modificado o eliminado por otro usuario.");
    // The current row has a value for each field of the packet, in the same order, so the field
    // positions above work on it too.
    ASSERT_EQ(r.CurrentValues.size(), b.Fields.size());
    // These are the first session's 10 and ANA, not the 20 and LUIS that were refused.
    EXPECT_EQ(r.CurrentValues[kDias].AsInteger(), 10);
    EXPECT_EQ(r.CurrentValues[kUsua].AsString(), u"ANA");

    DataPacket now = Detail(*second, 1);
    EXPECT_EQ(now.Rows[row][kDias].AsInteger(), 10);
    EXPECT_EQ(now.Rows[row][kUsua].AsString(), u"ANA");

    // Deleting what someone else changed is refused the same way and deletes nothing.
    Delta del = EmptyDelta(b);
    del.Rows.push_back(DeleteRow(b, 0, 8));
    del.Rows.push_back(DeleteRow(b, row, 9));
    // A limit of -1 sets no maximum, so both refusals are gathered, in the order of the change
    // set, instead of the first one ending it.
    ApplyResult rd = second->AS_ApplyUpdates(u"DtsPNmGodtr", del, -1);
    // Row 0 has subdetail rows (refused by the reference), row 1 was changed.
    ASSERT_EQ(rd.ErrorCount, 2);
    EXPECT_EQ(rd.Refused[0].ErrorCode, zsrv::kErrReference);
    EXPECT_EQ(rd.Refused[0].Message,
              u"La fecha de convención 01/01/2021 tiene años registrados: elimínelos antes.");
    EXPECT_EQ(rd.Refused[1].ErrorCode, zsrv::kErrChanged);
    EXPECT_EQ(Detail(*second, 1).Rows.size(), 4u);
}

TEST_P(Resolver, OriginalsWithNoiseBelowAMillisecondStillFindTheirRow) {
    auto s = demo_->Ana();
    DataPacket p = Detail(*s, 2);
    Delta d = EmptyDelta(p);
    DeltaRow r = ModifyRow(p, 0, {{u"TIP_DIAS", T(u"D")}, {u"DIA_PERI", S(30)}});
    // Date values count days, so 2e-9 is about 0.17 milliseconds (2e-9 x 86,400,000). A search by
    // exact equality would miss the row and report it as changed by someone else.
    r.OldValues[kHora] = Variant(TDateTime(r.OldValues[kHora].AsDateTime().Val + 2e-9));
    d.Rows.push_back(r);
    ApplyResult res = s->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0);
    EXPECT_EQ(res.ErrorCount, 0);
    EXPECT_EQ(Detail(*s, 2).Rows[0][kDias].AsInteger(), 30);
}

TEST_P(Resolver, DuplicateKeyIsRefusedWithTheExistingRow) {
    auto s = demo_->Ana();
    DataPacket p = Detail(*s, 1);
    Delta d = EmptyDelta(p);
    // The date is taken from the third row of the same company, so the new row collides with it on
    // company and date.
    d.Rows.push_back(InsertRow(p,
                               {{u"COD_EMPR", S(1)},
                                {u"FEC_CONV", p.Rows[2][kConv]},
                                {u"TIP_DIAS", T(u"F")},
                                {u"ACT_USUA", T(u"ANA")}},
                               3));
    ApplyResult r = s->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0);
    ASSERT_EQ(r.ErrorCount, 1);
    EXPECT_FALSE(r.Committed);
    EXPECT_EQ(r.Refused[0].ErrorCode, zsrv::kErrDuplicate);
    EXPECT_EQ(r.Refused[0].Kind, TUpdateKind::ukInsert);
    EXPECT_EQ(r.Refused[0].Message,
              u"Ya existe una fecha de convención 01/01/2023 para esta empresa.");
    // For an insert there is no original row to look up; what comes back is the stored row that
    // already has the key.
    EXPECT_EQ(r.Refused[0].CurrentValues, p.Rows[2]);
    EXPECT_EQ(Details(), 8);
}

// A change set is kept while its refused rows do not exceed the limit: one bad row under a limit
// of 0 undoes everything, two under a limit of 2 do not, and -1 never undoes it.
struct MaxErrorsCase {
    const char* Label;
    std::int32_t MaxErrors;
    // One or two; the second bad row joins the change set only when this is above 1.
    int BadRows;
    bool Committed;
};

using MaxErrors = ResolverCases<MaxErrorsCase>;

TEST_P(MaxErrors, PastTheLimitNothingIsKept) {
    const MaxErrorsCase& c = TheCase();
    auto s = demo_->Ana();
    DataPacket p = Detail(*s, 1);
    Delta d = EmptyDelta(p);
    // good insert, bad, good update, [bad], good delete of a row without subdetail
    d.Rows.push_back(InsertRow(p,
                               {{u"COD_EMPR", S(1)},
                                {u"FEC_CONV", Variant(dt::EncodeDate(2030, 1, 1))},
                                {u"TIP_DIAS", T(u"F")}},
                               1));
    // Bad because row 0 already has this date for the company.
    d.Rows.push_back(InsertRow(p, {{u"COD_EMPR", S(1)}, {u"FEC_CONV", p.Rows[0][kConv]}}, 2));
    d.Rows.push_back(ModifyRow(p, 1, {{u"DIA_PERI", S(11)}}, 3));
    // The value goes in as a 32-bit integer and is too large for the field, which refuses even
    // 40000 in the violations table below.
    if (c.BadRows > 1)
        d.Rows.push_back(
            ModifyRow(p, 2, {{u"DIA_PERI", Variant(static_cast<std::int32_t>(99999))}}, 4));
    ApplyResult r = s->AS_ApplyUpdates(u"DtsPNmGodtr", d, c.MaxErrors);
    EXPECT_EQ(r.Committed, c.Committed);
    DataPacket after = Detail(*s, 1);
    if (c.Committed) {
        EXPECT_EQ(r.ErrorCount, c.BadRows);
        // The four rows there were and the good insert; the duplicate adds none.
        EXPECT_EQ(after.Rows.size(), 5u);
        EXPECT_EQ(after.Rows[1][kDias].AsInteger(), 11);
    } else {
        // The good insert and the good update came before or between the bad rows, and they must
        // be undone with the rest.
        EXPECT_EQ(after.Rows, p.Rows);
        // Only a lower bound: once past the limit the count need not cover each bad row.
        EXPECT_GE(r.ErrorCount, 1);
    }
    // Id 2 is the duplicate insert, which precedes the other bad row, so it is the first refusal
    // in all the cases.
    EXPECT_EQ(r.Refused[0].Id, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, MaxErrors,
    ::testing::Combine(Stores(),
                       ::testing::Values(MaxErrorsCase{"zero_one_bad", 0, 1, false},
                                         MaxErrorsCase{"one_one_bad", 1, 1, true},
                                         MaxErrorsCase{"one_two_bad", 1, 2, false},
                                         MaxErrorsCase{"two_two_bad", 2, 2, true},
                                         MaxErrorsCase{"unlimited_two_bad", -1, 2, true})),
    StoreCaseName<MaxErrorsCase>);

// One insert that must be refused, with the error code and the exact message it must give. The
// provider decides which table is written and so whose wording applies.
struct ViolationCase {
    const char* Label;
    const char16_t* Provider;
    // Only the fields a case sets; "required_null" relies on this by leaving out the convention
    // date.
    std::map<UnicodeString, Variant> Values;
    std::int32_t Code;
    const char16_t* Message; // in the words of the table's screen
};

using Violations = ResolverCases<ViolationCase>;

TEST_P(Violations, AreRefusedRowsWithAClearMessageAndWriteNothing) {
    const ViolationCase& c = TheCase();
    auto s = demo_->Ana();
    // Wrapped in a view so that the comparisons below look at the text and not at the pointers.
    const std::u16string_view provider = c.Provider;
    // The rows read here matter only for their field list, which the new row must follow; each
    // provider has its own.
    DataPacket p = provider == u"DtsPNmGostr"   ? Subdetail(*s, 1, dt::EncodeDate(2024, 1, 1))
                   : provider == u"DtsPNmGotra" ? s->AS_GetRecords(u"DtsPNmGotra", kGotraText, {})
                                                : Detail(*s, 1);
    // All three tables are counted whichever is written, so a row that landed in another one would
    // show as well.
    const std::int64_t masters = demo_->Count("SELECT COUNT(*) FROM NM_GOTRA");
    const std::int64_t details = Details();
    const std::int64_t subdetails = demo_->Count("SELECT COUNT(*) FROM NM_GOSTR");
    Delta d = EmptyDelta(p);
    d.Rows.push_back(InsertRow(p, c.Values));
    // No error limit, so a good row would be committed: that nothing is written is due to the
    // refusal itself and not to a rollback past the limit.
    ApplyResult r = s->AS_ApplyUpdates(c.Provider, d, -1);
    ASSERT_EQ(r.ErrorCount, 1);
    EXPECT_EQ(r.Refused[0].ErrorCode, c.Code);
    EXPECT_EQ(r.Refused[0].Message, c.Message);
    // Guards against a message assembled from parts that ends up with two full stops in a row.
    EXPECT_EQ(r.Refused[0].Message.find(u".."), UnicodeString::npos);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM NM_GOTRA"), masters);
    EXPECT_EQ(Details(), details);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM NM_GOSTR"), subdetails);
}

// Matches no convention date of the demo data: "missing_parent" needs it to have no stored parent,
// and the other cases need it not to collide with a stored row before the fault they are about.
const TDateTime kNewDate = dt::EncodeDate(2031, 3, 1);

// Each case breaks one rule and meets the others, so the code it gets cannot come from a different
// check. The duplicate year range reuses the start 01/07/2024 of a stored one, and the duplicate
// parameters reuse company 2, which already has its row. In the date order case the end,
// 29/02/2024, is just one day before the start, 01/03/2024, as 2024 is a leap year.
INSTANTIATE_TEST_SUITE_P(
    Constraints, Violations,
    ::testing::Combine(
        Stores(),
        ::testing::Values(
            ViolationCase{"required_null",
                          u"DtsPNmGodtr",
                          {{u"COD_EMPR", S(1)}},
                          zsrv::kErrRequired,
                          u"El campo 'Fecha de Convención' debe tener un valor."},
            ViolationCase{
                "text_too_long",
                u"DtsPNmGodtr",
                {{u"COD_EMPR", S(1)}, {u"FEC_CONV", Variant(kNewDate)}, {u"TIP_DIAS", T(u"FD")}},
                zsrv::kErrTooLong,
                u"El valor del campo 'Tipo Días' es más largo de lo que el campo admite."},
            ViolationCase{"audit_user_too_long",
                          u"DtsPNmGodtr",
                          {{u"COD_EMPR", S(1)},
                           {u"FEC_CONV", Variant(kNewDate)},
                           {u"ACT_USUA", T(u"USUARIO_LARGO")}},
                          zsrv::kErrTooLong,
                          u"El valor del campo 'Usuario' es más largo de lo que el campo admite."},
            ViolationCase{"out_of_range",
                          u"DtsPNmGodtr",
                          {{u"COD_EMPR", S(1)},
                           {u"FEC_CONV", Variant(kNewDate)},
                           {u"DIA_PERI", Variant(static_cast<std::int32_t>(40000))}},
                          zsrv::kErrOutOfRange,
                          u"El valor del campo 'Días Período' está fuera del rango permitido."},
            ViolationCase{
                "not_a_number",
                u"DtsPNmGodtr",
                {{u"COD_EMPR", S(1)}, {u"FEC_CONV", Variant(kNewDate)}, {u"DIA_PERI", T(u"diez")}},
                zsrv::kErrInvalid,
                u"El valor del campo 'Días Período' no es válido para su tipo."},
            ViolationCase{"not_a_date",
                          u"DtsPNmGodtr",
                          {{u"COD_EMPR", S(1)}, {u"FEC_CONV", T(u"mañana")}},
                          zsrv::kErrInvalid,
                          u"El valor del campo 'Fecha de Convención' no es válido para su tipo."},
            ViolationCase{"missing_parent",
                          u"DtsPNmGostr",
                          {{u"COD_EMPR", S(1)},
                           {u"FEC_CONV", Variant(kNewDate)},
                           {u"ANO_PARA", S(2031)},
                           {u"FEC_INIC", Variant(kNewDate)}},
                          zsrv::kErrReference,
                          u"La fecha de convención 01/03/2031 todavía no está guardada para esta "
                          u"empresa: grábela antes de sus años."},
            ViolationCase{
                "duplicate_year_range",
                u"DtsPNmGostr",
                {{u"COD_EMPR", S(1)},
                 {u"FEC_CONV", Variant(dt::EncodeDate(2024, 1, 1))},
                 {u"ANO_PARA", S(2024)},
                 {u"FEC_INIC", Variant(dt::EncodeDate(2024, 7, 1))}},
                zsrv::kErrDuplicate,
                u"Ya existe un período del año 2024 con fecha inicial 01/07/2024 para la fecha "
                u"de convención 01/01/2024."},
            ViolationCase{"year_range_ends_before_it_starts",
                          u"DtsPNmGostr",
                          {{u"COD_EMPR", S(1)},
                           {u"FEC_CONV", Variant(dt::EncodeDate(2024, 1, 1))},
                           {u"ANO_PARA", S(2024)},
                           {u"FEC_INIC", Variant(dt::EncodeDate(2024, 3, 1))},
                           {u"FEC_FINA", Variant(dt::EncodeDate(2024, 2, 29))}},
                          zsrv::kErrDateOrder,
                          u"La Fecha Inicial 01/03/2024 es posterior a la Fecha Final 29/02/2024."},
            ViolationCase{"duplicate_parameters",
                          u"DtsPNmGotra",
                          {{u"COD_EMPR", S(2)}, {u"FEC_MINI", Variant(kNewDate)}},
                          zsrv::kErrDuplicate,
                          u"Ya existen parámetros de prima de antigüedad para esta empresa."},
            ViolationCase{
                "parameters_class_out_of_range",
                u"DtsPNmGotra",
                {{u"COD_EMPR", S(2)}, {u"COD_TADM", Variant(static_cast<std::int32_t>(70000))}},
                zsrv::kErrOutOfRange,
                u"El valor del campo 'Clase Nómina Administrativos' está fuera del rango "
                u"permitido."})),
    StoreCaseName<ViolationCase>);

// A change set answers with the rows it wrote as the database holds them after it, read in the
// same transaction, so a value the store set itself shows; a refused or deleted row brings none,
// nor does a change set rolled back.
TEST_P(Resolver, AppliedRowsComeBackAsTheDatabaseHoldsThem) {
    // From here on the store itself sets a value in the detail rows it writes, so what was sent
    // and what is stored differ and an echo of the client's values would be noticed.
    demo_->StoreMarksDetails();
    auto s = demo_->Ana();
    DataPacket p = Detail(*s, 1);
    Delta d = EmptyDelta(p);
    d.Rows.push_back(InsertRow(p,
                               {{u"COD_EMPR", S(1)},
                                {u"FEC_CONV", Variant(kNewDate)},
                                {u"TIP_DIAS", T(u"F")},
                                {u"ACT_USUA", T(u"ANA")},
                                {u"ACT_ESTA", T(u"A")}},
                               1));
    d.Rows.push_back(ModifyRow(p, 1, {{u"DIA_PERI", S(10)}}, 2));
    // Only the original user is altered, to one the stored row does not have, which makes the row
    // look changed by someone else in the meantime.
    DeltaRow stale = ModifyRow(p, 3, {{u"DIA_PERI", S(20)}}, 3);
    stale.OldValues[kUsua] = T(u"OTRO");
    d.Rows.push_back(stale);
    d.Rows.push_back(DeleteRow(p, 0, 4)); // refused: it has year ranges
    ApplyResult r = s->AS_ApplyUpdates(u"DtsPNmGodtr", d, -1);
    ASSERT_TRUE(r.Committed);
    // The stale update and the delete are refused, while the insert and the update are kept
    // because there is no limit.
    ASSERT_EQ(r.ErrorCount, 2);

    DataPacket now = Detail(*s, 1);
    // Finds a row by its convention date, unique within a company. If there is none it returns an
    // empty row, which makes the comparison fail instead of reading out of bounds.
    auto stored = [&](const Variant& conv) {
        for (const PacketRow& row : now.Rows)
            if (row[kConv] == conv)
                return row;
        return PacketRow{};
    };
    ASSERT_EQ(r.Applied.size(), 2u);
    EXPECT_EQ(r.Applied[0].Id, 1);
    EXPECT_EQ(r.Applied[0].Values, stored(Variant(kNewDate)));
    // The insert sent A here, so an S can only have come from reading the row back.
    EXPECT_EQ(r.Applied[0].Values[kEsta].AsString(), u"S");
    EXPECT_EQ(r.Applied[1].Id, 2);
    EXPECT_EQ(r.Applied[1].Values, stored(p.Rows[1][kConv]));
    EXPECT_EQ(r.Applied[1].Values[kDias].AsInteger(), 10);
    // The update did not send this field at all, and the mark set by the store still comes back.
    EXPECT_EQ(r.Applied[1].Values[kEsta].AsString(), u"S");

    // Built on the rows just read, so its first change is good; the stale row added next is what
    // passes the limit of 0 and undoes both.
    Delta undone = EmptyDelta(now);
    undone.Rows.push_back(ModifyRow(now, 1, {{u"DIA_PERI", S(11)}}, 1));
    undone.Rows.push_back(stale);
    r = s->AS_ApplyUpdates(u"DtsPNmGodtr", undone, 0);
    EXPECT_FALSE(r.Committed);
    // The good row was written before the rollback, but reporting it would make the client keep
    // values the database no longer has.
    EXPECT_TRUE(r.Applied.empty());

    // The inserted row is looked up by date, since its position in the new packet is not assumed.
    Delta gone = EmptyDelta(now);
    for (std::size_t i = 0; i < now.Rows.size(); ++i)
        if (now.Rows[i][kConv] == Variant(kNewDate))
            gone.Rows.push_back(DeleteRow(now, i, 1));
    ASSERT_EQ(gone.Rows.size(), 1u);
    r = s->AS_ApplyUpdates(u"DtsPNmGodtr", gone, 0);
    EXPECT_EQ(r.ErrorCount, 0);
    // The delete succeeded, and there is no stored row left to report.
    EXPECT_TRUE(r.Applied.empty());
}

TEST_P(Resolver, AConventionDateWithYearsKeepsItsDateAndSaysWhy) {
    auto s = demo_->Ana();
    DataPacket p = Detail(*s, 1);
    Delta d = EmptyDelta(p);
    // The date is part of the key that the year ranges refer to, so changing it would leave them
    // without their parent; the refusal is the same as for deleting the row.
    d.Rows.push_back(ModifyRow(p, 0, {{u"FEC_CONV", Variant(kNewDate)}}));
    ApplyResult r = s->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0);
    ASSERT_EQ(r.ErrorCount, 1);
    EXPECT_EQ(r.Refused[0].ErrorCode, zsrv::kErrReference);
    EXPECT_EQ(r.Refused[0].Message,
              u"La fecha de convención 01/01/2021 tiene años registrados: elimínelos antes.");
    EXPECT_EQ(Detail(*s, 1).Rows, p.Rows);
}

// Only the end date is sent as changed: the start it is checked against is the stored one. A
// range of one day, and one without an end, are taken.
TEST_P(Resolver, AYearRangeEndMovedBeforeItsStoredStartIsRefused) {
    auto s = demo_->Ana();
    const TDateTime conv = dt::EncodeDate(2024, 1, 1);
    DataPacket p = Subdetail(*s, 1, conv);
    ASSERT_EQ(p.Rows.size(), 2u);
    const std::size_t second = 1; // 01/07/2024 - 31/12/2024
    Delta d = EmptyDelta(p);
    // The change set marks only the end as changed. 30/06/2024 lies one day before the stored
    // start 01/07/2024, so the order can be judged only by both dates together.
    d.Rows.push_back(ModifyRow(p, second, {{u"FEC_FINA", Variant(dt::EncodeDate(2024, 6, 30))}}));
    ApplyResult r = s->AS_ApplyUpdates(u"DtsPNmGostr", d, 0);
    ASSERT_EQ(r.ErrorCount, 1);
    EXPECT_EQ(r.Refused[0].ErrorCode, zsrv::kErrDateOrder);
    EXPECT_EQ(r.Refused[0].Message,
              u"La Fecha Inicial 01/07/2024 es posterior a la Fecha Final 30/06/2024.");
    EXPECT_EQ(Subdetail(*s, 1, conv).Rows, p.Rows);

    // First an end equal to the start, a range of one day, then no end at all.
    for (const Variant& end : {Variant(dt::EncodeDate(2024, 7, 1)), Variant::Null()}) {
        // Read again on each turn, because the turn before changed the end date and older original
        // values would be refused as out of date.
        DataPacket now = Subdetail(*s, 1, conv);
        Delta ok = EmptyDelta(now);
        ok.Rows.push_back(ModifyRow(now, second, {{u"FEC_FINA", end}}));
        ApplyResult taken = s->AS_ApplyUpdates(u"DtsPNmGostr", ok, 0);
        EXPECT_EQ(taken.ErrorCount, 0);
        // Position 7 is the end date; only whether it is null is compared.
        EXPECT_EQ(Subdetail(*s, 1, conv).Rows[second][7].IsNull(), end.IsNull());
    }
}

TEST_P(Resolver, RowsOfCompaniesWithoutRightsAreNeitherServedNorChanged) {
    auto ana = demo_->Ana();
    auto luis = demo_->Luis();
    EXPECT_EQ(luis->AS_GetRecords(u"DtsPNmGotra", kGotraText, {}).Rows.size(), 1u);
    EXPECT_EQ(ana->AS_GetRecords(u"DtsPNmGotra", kGotraText, {}).Rows.size(), 2u);
    // Reading a company without rights gives no rows and no error.
    EXPECT_TRUE(Detail(*luis, 2).Rows.empty());
    EXPECT_TRUE(luis->AS_GetRecords(u"DtsPTemporal", LookupText(2), {}).Rows.empty());
    // The added OR makes the client's condition true for each row, yet only five come back, one
    // company's classes: the limit by rights is applied around the client's text and not as one
    // more term inside it.
    EXPECT_EQ(luis->AS_GetRecords(u"DtsPTemporal", LookupText(2) + u" OR 1=1", {}).Rows.size(), 5u);
    EXPECT_TRUE(
        luis->AS_GetRecords(u"DtsGnEmpre", u"", {Param(u"PSM_COD_EMPR", S(2))}).Rows.empty());
    EXPECT_EQ(luis->AS_GetRecords(u"DtsPGnUempr", u"", {}).Rows.size(), 1u);

    // Read through Ana's session, since Luis is not served these rows; his change set then carries
    // correct original values and can fail only for lack of rights.
    DataPacket other = Detail(*ana, 2);
    DataPacket own = Detail(*luis, 1);
    Delta d = EmptyDelta(other);
    d.Rows.push_back(ModifyRow(other, 1, {{u"DIA_PERI", S(1)}}, 1));
    d.Rows.push_back(DeleteRow(other, 3, 2));
    d.Rows.push_back(InsertRow(other, {{u"COD_EMPR", S(2)}, {u"FEC_CONV", Variant(kNewDate)}}, 3));
    // The row belongs to company 1, where Luis has rights, and its new value names company 2, so
    // the rights must hold for the values before and after the change.
    d.Rows.push_back(ModifyRow(own, 3, {{u"COD_EMPR", S(2)}}, 4)); // moving a row away
    ApplyResult r = luis->AS_ApplyUpdates(u"DtsPNmGodtr", d, -1);
    ASSERT_EQ(r.ErrorCount, 4);
    for (const auto& refused : r.Refused) {
        EXPECT_EQ(refused.ErrorCode, zsrv::kErrNoRights);
        EXPECT_EQ(refused.Message, u"No tiene derechos sobre la empresa 2.");
    }
    EXPECT_TRUE(r.Refused[0].CurrentValues.empty()); // another company's row is not shown
    // Both companies are read again: neither the other company's rows nor the row to be moved may
    // have changed.
    EXPECT_EQ(Detail(*ana, 2).Rows, other.Rows);
    EXPECT_EQ(Detail(*ana, 1).Rows, own.Rows);
}

TEST_P(Resolver, NotesAreWrittenOnlyAsTheSessionsUser) {
    auto s = demo_->Ana();
    DataPacket p = s->AS_GetRecords(u"DtsPGnNotas", u"", {});
    Delta d = EmptyDelta(p);
    // The same note is sent twice, first under the session's user and then under another one, so
    // the user code is the only difference that can explain the refusal.
    std::map<UnicodeString, Variant> note = {{u"COD_EMPR", S(1)},
                                             {u"NOM_FORM", T(u"FrmNmGotra")},
                                             {u"NOM_CAMP", T(u"NUM_CONF")},
                                             {u"LLA_REGI", T(u"1")},
                                             {u"COD_USUA", T(u"ANA")},
                                             {u"FEC_NOTA", Variant(dt::Now())},
                                             {u"TEX_NOTA", T(u"Revisar la configuración")}};
    d.Rows.push_back(InsertRow(p, note, 1));
    note[u"COD_USUA"] = T(u"LUIS");
    d.Rows.push_back(InsertRow(p, note, 2));
    // Without a limit the note of the session's own user is kept although the other is refused, as
    // the single row read afterwards shows.
    ApplyResult r = s->AS_ApplyUpdates(u"DtsPGnNotas", d, -1);
    ASSERT_EQ(r.ErrorCount, 1);
    EXPECT_EQ(r.Refused[0].Id, 2);
    EXPECT_EQ(r.Refused[0].ErrorCode, zsrv::kErrOwnNotes);
    DataPacket after = s->AS_GetRecords(u"DtsPGnNotas", u"", {});
    ASSERT_EQ(after.Rows.size(), 1u);
    EXPECT_EQ(after.Rows[0][static_cast<std::size_t>(FieldIndex(after, u"TEX_NOTA"))].AsString(),
              u"Revisar la configuración");
}

TEST_P(Resolver, BadDeltasAndReadOnlyProvidersRaiseAndWriteNothing) {
    auto s = demo_->Ana();
    DataPacket p = Detail(*s, 1);
    // Covers faults in the change set or the provider as a whole, which raise an error, unlike a
    // bad row, which comes back in the list of refusals. Reaching the line after the call means
    // nothing was raised.
    auto raises = [&](const char16_t* provider, const Delta& d, const char16_t* fragment) {
        try {
            s->AS_ApplyUpdates(provider, d, -1);
            ADD_FAILURE() << "applied";
        } catch (const EServerError& e) {
            EXPECT_NE(e.Message().find(fragment), UnicodeString::npos) << e.what();
        }
    };
    Delta good = EmptyDelta(p);
    good.Rows.push_back(ModifyRow(p, 1, {{u"DIA_PERI", S(3)}}));
    raises(u"DtsPNmTNomi", good, u"solo lectura");
    raises(u"DtsPNoExiste", good, u"no existe");

    Delta shortRow = good;
    // The malformed row follows a good one, and the call has to raise for the whole change set,
    // not refuse this row alone.
    shortRow.Rows.push_back(ModifyRow(p, 2, {{u"DIA_PERI", S(3)}}, 2));
    shortRow.Rows.back().NewValues.pop_back();
    raises(u"DtsPNmGodtr", shortRow, u"no tiene un valor por cada campo");

    Delta unknown = good;
    // A column of the users table and not a field of this provider; the error names it.
    unknown.Fields[kTipo].Name = u"HAS_CLAV";
    raises(u"DtsPNmGodtr", unknown, u"'HAS_CLAV' no existe");

    // A client that drops the key from the WHERE still changes one row only.
    Delta noWhere = good;
    // Leaves just the update flag, so no field is marked for finding the row any more. The server
    // has to go by the key it knows itself.
    for (auto& f : noWhere.Fields)
        f.ProviderFlags = pfInUpdate;
    ApplyResult r = s->AS_ApplyUpdates(u"DtsPNmGodtr", noWhere, 0);
    EXPECT_EQ(r.ErrorCount, 0);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM NM_GODTR WHERE DIA_PERI = 3"), 1);

    // The field is taken out of the field list and out of the three lists of each row at the same
    // position. Were one left longer, the error would be about the number of values and not about
    // the missing key.
    Delta missingKey = good;
    missingKey.Fields.erase(missingKey.Fields.begin() + kConv);
    for (auto& row : missingKey.Rows) {
        row.OldValues.erase(row.OldValues.begin() + kConv);
        row.NewValues.erase(row.NewValues.begin() + kConv);
        row.Changed.erase(row.Changed.begin() + kConv);
    }
    raises(u"DtsPNmGodtr", missingKey, u"falta el campo llave 'FEC_CONV'");
}

// Another writer holding the rows (the whole database, on SQLite) makes an apply wait; past the
// busy timeout the apply is refused as a whole with a clear message and writes nothing.
TEST_P(Resolver, ApplyWaitsForAnotherWriterUpToTheBusyTimeout) {
    zsrv::StoreOptions quick;
    quick.BusyTimeoutMs = 300;
    // A second server on the same database that gives up after 300 ms; the demo's own server keeps
    // its own timeout, which must be longer for the last part of the test.
    ZNmGotraDmr impatient(zsrv::OpenStore(demo_->Uri, quick));
    auto patient = demo_->Ana();
    // Both sessions are opened and the rows read before the other writer starts, so only the
    // applies meet the lock.
    auto hurried = impatient.Login(u"ana", demo_->AnaPassword);
    DataPacket p = Detail(*patient, 1);
    Delta d = EmptyDelta(p);
    d.Rows.push_back(ModifyRow(p, 1, {{u"DIA_PERI", S(5)}}));

    auto other = demo_->Connect();
    other->BeginWrite();
    // Setting the field to itself holds the rows without altering a value, so the original values
    // read above still match once the lock is gone.
    zsrv::ExecuteBound(*other, "UPDATE NM_GODTR SET DIA_PERI = DIA_PERI WHERE COD_EMPR = 1", {});
    try {
        // The wait ends in a raised error, not in a refused row: no row was at fault.
        hurried->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0);
        ADD_FAILURE() << "applied while another writer held the database";
    } catch (const EServerError& e) {
        EXPECT_NE(e.Message().find(u"ocupada"), UnicodeString::npos) << e.what();
    }
    // Frees the rows while the main thread is waiting inside its apply, which has to go on by
    // itself and succeed. From here until the join only this thread uses the other connection.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other->Commit();
    });
    ApplyResult r = patient->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0);
    release.join();
    EXPECT_EQ(r.ErrorCount, 0);
    EXPECT_EQ(Detail(*patient, 1).Rows[1][kDias].AsInteger(), 5);
}

// A process killed while it holds the transaction leaves the database as it was. The apply
// stops for good once its rows are written and before it commits (the history clock is read
// there), and tells the test, which kills it then.
TEST_P(Resolver, KilledProcessInTheMiddleOfAnApplyLeavesNothingBehind) {
    // The child and the parent talk over a pipe, one letter for each outcome: m for rows written
    // and not committed, d for an apply that returned, e for an exception. Only m lets the test go
    // on to its checks.
    const std::int64_t before = demo_->Count("SELECT COUNT(*) FROM NM_GOSTR");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        auto say = [&](const char* what) {
            // The child leaves with _exit here and at its end, so the clean-up of the test program
            // it was copied from, such as that of the demo database, does not run in it.
            if (::write(fds[1], what, 1) != 1)
                ::_exit(1);
        };
        try {
            // The child opens its own store, as a database connection must not be carried across a
            // fork.
            ZNmGotraDmr server(zsrv::OpenStore(demo_->Uri));
            // The clock serves as the stopping point: the apply calls it inside its transaction,
            // and this one never returns.
            server.SetClock([&]() -> TDateTime {
                say("m"); // rows written, nothing committed
                // pause returns after a handled signal, so it is repeated.
                for (;;)
                    ::pause();
            });
            auto s = server.Login(u"ana", demo_->AnaPassword);
            DataPacket p = Subdetail(*s, 1, dt::EncodeDate(2024, 1, 1));
            Delta d = EmptyDelta(p);
            // The years run from 1000 to 1499 with the same start date, so no two rows share a key
            // and none matches a stored range.
            for (int i = 0; i < 500; ++i)
                d.Rows.push_back(InsertRow(p,
                                           {{u"COD_EMPR", S(1)},
                                            {u"FEC_CONV", Variant(dt::EncodeDate(2024, 1, 1))},
                                            {u"ANO_PARA", S(1000 + i)},
                                            {u"FEC_INIC", Variant(dt::EncodeDate(2000, 1, 1))}},
                                           i));
            s->AS_ApplyUpdates(u"DtsPNmGostr", d, 0);
            say("d");
        } catch (...) {
            // Also keeps the parent from waiting for an answer that would not come.
            say("e");
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    char c = 0;
    // Blocks until the child reports. The parent has closed its own writing end, so if the child
    // died without a word the read would return 0 instead of hanging.
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so no rollback code runs in the child. Waiting for its end makes
    // sure the process is gone before the database is looked at.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    // Checked only after the child has been killed and waited for, because a failed assertion
    // leaves the test at once.
    ASSERT_EQ(c, 'm') << "the apply ended before it was killed";
    // Ended by the signal and not by an exit of its own.
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM NM_GOSTR"), before);
    // SQLite's own check of the database file, which gives a single row with "ok" when it finds
    // nothing wrong.
    if (Kind() == StoreKind::Sqlite) {
        auto conn = demo_->Connect();
        auto st = conn->Prepare("PRAGMA integrity_check");
        ASSERT_TRUE(st->Step());
        EXPECT_EQ(st->Column(0, zsrv::ColKind::VarChar).AsString(), u"ok");
    }
    // Nothing stays locked: the next apply goes through.
    auto s = demo_->Ana();
    DataPacket p = Detail(*s, 1);
    Delta d = EmptyDelta(p);
    d.Rows.push_back(ModifyRow(p, 1, {{u"DIA_PERI", S(12)}}));
    // A lock or an open transaction left by the dead process would make this apply fail or wait
    // until its timeout.
    EXPECT_EQ(s->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
}

// These tests need the store alone as their parameter; the two suites with case tables were
// crossed with the stores above.
INSTANTIATE_TEST_SUITE_P(Stores, Resolver, Stores(), StoreOnlyName);

} // namespace
