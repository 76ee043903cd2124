// The query-by-example button: the condition text it writes, and what that text finds on the real
// server object, also for values holding quotes and LIKE wildcards; Zquery replacing conditions;
// the dialog driven as the user would.
#include "appserver/tests/testdb.h"
#include "framework/rclientdataset.h"
#include "framework/zsdbqbe.h"
#include "framework/zsdbqbedialog.h"
#include "platform/core/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combobox.h"
#include "platform/ui/edit.h"
#include "platform/ui/tests/guiapp.h"
#include "platform/core/tests/recordingdialogs.h"
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace {

using Op = TQbeOperator;

// Texts are compared and reported as UTF-8 so that a failure prints them readably.
std::string U8(const UnicodeString& s) {
    return ustr::ToUtf8(s);
}

// These helpers differ only in the field type, which decides how a value is checked and written.
// `v2` is the upper end for Between and stays empty for the other operators.
TQbeCondition Text(const char16_t* field, Op op, UnicodeString v, UnicodeString v2 = {}) {
    return {field, {}, TFieldType::ftString, op, std::move(v), std::move(v2)};
}
// The value is the text as typed, even for a number; BuildCondition converts it, so " 007 " is
// written as 7.
TQbeCondition Number(const char16_t* field, Op op, UnicodeString v, UnicodeString v2 = {}) {
    return {field, {}, TFieldType::ftSmallint, op, std::move(v), std::move(v2)};
}
// A decimal comma is accepted and written as a point: "2,5" becomes 2.5.
TQbeCondition Real(const char16_t* field, Op op, UnicodeString v, UnicodeString v2 = {}) {
    return {field, {}, TFieldType::ftFloat, op, std::move(v), std::move(v2)};
}
// The text is read in the button's date format. The cases that set none expect the day first, so
// 1/2/2023 is 1 February.
TQbeCondition Date(const char16_t* field, Op op, UnicodeString v, UnicodeString v2 = {}) {
    return {field, {}, TFieldType::ftDateTime, op, std::move(v), std::move(v2)};
}

// ---------------------------------------------------------------- the text written

struct TextCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores, and
    // must be unique within the list.
    const char* name;
    std::vector<TQbeCondition> conditions;
    bool upper;
    // Whether the query the condition is added to already has a WHERE, which decides between " AND
    // " and " WHERE " at the start of the text.
    bool baseHasWhere;
    UnicodeString expected;
};
// GoogleTest finds this by argument lookup and prints the name of a failing case instead of the
// raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class QbeConditionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(QbeConditionText, IsWrittenAsQuotedLiteralsAndNumbers) {
    GuiApp();
    const TextCase& c = GetParam();
    TZSDBQbe qbe(nullptr, nullptr);
    qbe.SetSQLUpperCase(c.upper);
    // With this on, the Tag says how the text begins: 1 gives " AND ", 0 gives " WHERE ". It has
    // to be set together with the Tag below.
    qbe.SetWhereFromTag(true);
    qbe.SetTag(c.baseHasWhere ? 1 : 0);
    EXPECT_EQ(U8(qbe.BuildCondition(c.conditions)), U8(c.expected));
}

// In percent_as_range a LIKE would treat the typed % as a wildcard, so the prefix becomes a range:
// from '10%' up to, but not including, '10%' followed by U+10FFFF, the highest code point. The
// empty operator ignores the typed value, and for text it also accepts ''. A date equals its whole
// day, up to the last millisecond. With no conditions the result is empty, without even an AND.
INSTANTIATE_TEST_SUITE_P(
    Cases, QbeConditionText,
    ::testing::Values(TextCase{"none", {}, false, true, u""},
                      TextCase{"equals_quote_doubled",
                               {Text(u"NOM_TNOM", Op::Equals, u"O'Higgins")},
                               false,
                               false,
                               u" WHERE NOM_TNOM = 'O''Higgins'"},
                      TextCase{"starts_with_upper",
                               {Text(u"NOM_TNOM", Op::StartsWith, u"nó")},
                               true,
                               true,
                               u" AND UPPER(NOM_TNOM) LIKE UPPER('nó%')"},
                      TextCase{"percent_as_range",
                               {Text(u"NOM_TNOM", Op::StartsWith, u"10%")},
                               false,
                               false,
                               u" WHERE (NOM_TNOM >= '10%' AND NOM_TNOM < '10%\U0010FFFF')"},
                      TextCase{"number_and_between_joined",
                               {Number(u"COD_TNOM", Op::Equals, u" 007 "),
                                Number(u"COD_EMPR", Op::Between, u"-2", u"3")},
                               true,
                               true,
                               u" AND COD_TNOM = 7 AND COD_EMPR BETWEEN -2 AND 3"},
                      TextCase{"empty_text_and_number",
                               {Text(u"NOM_TNOM", Op::Empty, u"ignored"),
                                Number(u"COD_TNOM", Op::Empty, u"")},
                               false,
                               false,
                               u" WHERE (NOM_TNOM IS NULL OR NOM_TNOM = '') AND COD_TNOM IS NULL"},
                      TextCase{"decimal_comma_and_plain_digits",
                               {Real(u"VAL_X", Op::Between, u"2,5", u"1234567.125")},
                               false,
                               false,
                               u" WHERE VAL_X BETWEEN 2.5 AND 1234567.125"},
                      TextCase{"date_is_the_whole_day",
                               {Date(u"FEC_CONV", Op::Equals, u"1/2/2023")},
                               false,
                               true,
                               u" AND FEC_CONV BETWEEN '2023-02-01 00:00:00.000' AND '2023-02-01 "
                               u"23:59:59.999'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QbeConditionText, ValueThatDoesNotSuitItsColumnIsRefusedNamingIt) {
    GuiApp();
    TZSDBQbe qbe(nullptr, nullptr);
    // In order: SQL typed as a number, a number left blank, a day that does not exist, an operator
    // that does not suit numbers, and a field name that is not a plain identifier.
    const std::vector<std::vector<TQbeCondition>> bad = {
        {Number(u"COD_TNOM", Op::Equals, u"1 OR 1=1")}, {Number(u"COD_TNOM", Op::Equals, u"")},
        {Date(u"FEC_CONV", Op::Equals, u"31/02/2023")}, {Number(u"COD_TNOM", Op::StartsWith, u"1")},
        {Text(u"NOM_TNOM) OR (1", Op::Equals, u"x")},
    };
    // Each entry is built by itself, so one refusal cannot hide another. An exception of a
    // different type is not caught and fails the test.
    for (const auto& conditions : bad) {
        try {
            qbe.BuildCondition(conditions);
            ADD_FAILURE() << "accepted " << U8(conditions[0].Value);
        } catch (const EConvertError& e) {
            // The message must name the field so that the user knows which entry to correct.
            EXPECT_NE(e.Message().find(conditions[0].FieldName), UnicodeString::npos)
                << U8(e.Message());
        }
    }
}

// ---------------------------------------------------------------- against the server

// Payroll classes of company 1 beside the demo ones: a quote, a percent sign and an underscore,
// each with a neighbour that a wildcard would also match.
class QbeOnServer : public ::testing::Test {
protected:
    // Runs once for the plain tests and once more for the QbeFinds suite, which inherits it. The
    // server and session are shared by the tests of a suite, so a test must not change the rows.
    static void SetUpTestSuite() {
        GuiApp();
        demo = new zsrvtest::DemoServer(1, 4);
        auto c = demo->Connect();
        c->BeginWrite();
        // The dialect supplies the placeholders, so the same insert works whichever database the
        // connection uses.
        const std::string sql = "INSERT INTO NM_TNOMI (COD_EMPR, COD_TNOM, NOM_TNOM) VALUES (" +
                                c->Dialect().Placeholder(1) + ", " + c->Dialect().Placeholder(2) +
                                ", " + c->Dialect().Placeholder(3) + ")";
        // Codes 7 and 8 differ only in % against x, 9 and 10 only in _ against B. If "Descuento
        // 10%" were searched with a bare LIKE, it would return 7 and 8 instead of just 7.
        const std::pair<int, const char16_t*> rows[] = {{6, u"O'Higgins Sede"},
                                                        {7, u"Descuento 10% fijo"},
                                                        {8, u"Descuento 10x fijo"},
                                                        {9, u"Plan_A"},
                                                        {10, u"PlanBA"}};
        // The names are bound as parameters, so the quote in O'Higgins needs no doubling here and
        // the rows do not depend on the quoting under test.
        for (const auto& [code, name] : rows)
            zsrv::ExecuteBound(*c, sql,
                               {Variant(std::int16_t{1}), Variant(static_cast<std::int16_t>(code)),
                                Variant(UnicodeString(name))});
        // Committed before the session is opened, so that the session's queries see the new rows.
        c->Commit();
        session = demo->Ana();
    }
    static void TearDownTestSuite() {
        // The session is released before the server that gave it is deleted.
        session.reset();
        delete demo;
        demo = nullptr;
    }
    void SetUp() override {
        // Messages are recorded instead of shown, which would block the test. The service is a
        // member of the fixture, so TearDown has to put the previous one back before the fixture
        // dies.
        previous = Application().SetDialogService(&dialogs);
        cds.SetName(u"CdsQbe");
        cds.SetProviderName(u"DtsPTemporal");
        cds.SetRemoteServer(session);
        // This text already has a WHERE, so conditions added to it begin with " AND ".
        cds.SetCommandText(zsrvtest::LookupText(1));
        qbe.SetName(u"QbePrueba");
        qbe.SetDataset(&cds);
    }
    void TearDown() override { Application().SetDialogService(previous); }

    // Walks the dataset from first to last and leaves it at the end. A set is compared, so the
    // order of the rows does not matter.
    std::set<int> Codes() {
        std::set<int> out;
        for (cds.First(); !cds.Eof(); cds.Next())
            out.insert(cds.FieldByName(u"COD_TNOM")->AsInteger());
        return out;
    }

    static zsrvtest::DemoServer* demo;
    static std::shared_ptr<IAppServer> session;
    RecordingDialogs dialogs;
    IDialogService* previous = nullptr;
    RClientDataSet cds;
    // Declared after `cds` so that it is destroyed first: it refers to that dataset.
    TZSDBQbe qbe{nullptr, nullptr};
};
zsrvtest::DemoServer* QbeOnServer::demo = nullptr;
std::shared_ptr<IAppServer> QbeOnServer::session;

// `codes` are the COD_TNOM values that must be found, no more and no fewer; an empty set means
// that the query runs and finds nothing.
struct FindCase {
    const char* name;
    std::vector<TQbeCondition> conditions;
    bool upper;
    std::set<int> codes;
};
void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

// QbeOnServer already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class QbeFinds : public QbeOnServer, public ::testing::WithParamInterface<FindCase> {};

TEST_P(QbeFinds, TheRowsHoldingWhatWasTyped) {
    const FindCase& c = GetParam();
    qbe.SetSQLUpperCase(c.upper);
    // The false runs the conditions against the whole base query rather than within the current
    // result.
    qbe.RunConditions(c.conditions, false);
    EXPECT_EQ(Codes(), c.codes) << U8(cds.CommandText());
}

// The same rules as in the text cases, checked by the rows they find. The value with OR '1'='1'
// must find nothing: it is compared as a name, and had it reached the SQL as code it would have
// returned rows. "plan" without upper case finds nothing because the stored names begin with
// "Plan".
INSTANTIATE_TEST_SUITE_P(
    Cases, QbeFinds,
    ::testing::Values(
        FindCase{"quote_equals", {Text(u"NOM_TNOM", Op::Equals, u"O'Higgins Sede")}, false, {6}},
        FindCase{
            "quote_starts_with_any_case", {Text(u"NOM_TNOM", Op::StartsWith, u"o'hig")}, true, {6}},
        FindCase{"percent_is_that_character",
                 {Text(u"NOM_TNOM", Op::StartsWith, u"Descuento 10%")},
                 false,
                 {7}},
        FindCase{
            "percent_any_case", {Text(u"NOM_TNOM", Op::StartsWith, u"descuento 10%")}, true, {7}},
        FindCase{"underscore_is_that_character",
                 {Text(u"NOM_TNOM", Op::StartsWith, u"Plan_")},
                 false,
                 {9}},
        FindCase{
            "case_kept_without_upper", {Text(u"NOM_TNOM", Op::StartsWith, u"plan")}, false, {}},
        FindCase{
            "injection_is_a_value", {Text(u"NOM_TNOM", Op::Equals, u"x' OR '1'='1")}, true, {}},
        FindCase{"number_between", {Number(u"COD_TNOM", Op::Between, u"2", u"4")}, true, {2, 3, 4}},
        FindCase{"two_conditions",
                 {Number(u"COD_TNOM", Op::Between, u"1", u"8"),
                  Text(u"NOM_TNOM", Op::StartsWith, u"DESCUENTO")},
                 true,
                 {7, 8}},
        FindCase{"empty_name", {Text(u"NOM_TNOM", Op::Empty, u"")}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QbeOnServer, DatesTypedInTheDateFormatFindTheirRows) {
    // This table has dates, which the lookup query does not offer here.
    cds.SetCommandText(u"SELECT *\r\n  FROM NM_GODTR\r\n WHERE COD_EMPR = 1\r\n");
    qbe.SetDataset(&cds);
    qbe.SetDateFormat(u"dd/MM/yyyy");
    qbe.RunConditions({Date(u"FEC_CONV", Op::Between, u"01/01/2022", u"01/01/2023")}, false);
    EXPECT_EQ(cds.RecordCount(), 2);
    // The new format applies from the next run on the same button. That run also drops the earlier
    // range; joined to it, a date in 2024 could find nothing.
    qbe.SetDateFormat(u"yyyy-MM-dd");
    qbe.RunConditions({Date(u"FEC_CONV", Op::Equals, u"2024-01-01")}, false);
    // Stops here if no row came back, because the next line reads the current record.
    ASSERT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(dt::YearOf(cds.FieldByName(u"FEC_CONV")->AsDateTime()), 2024);
}

TEST_F(QbeOnServer, ZqueryReplacesTheEarlierConditionAndFollowsANewBase) {
    const UnicodeString base = cds.CommandText();
    // A condition that is false for every row: the dataset must still open, with no records.
    qbe.Zquery(u" AND 1=0");
    EXPECT_TRUE(cds.Active());
    EXPECT_EQ(cds.RecordCount(), 0);
    qbe.Zquery(u" AND COD_TNOM = 2");
    // The text is the base plus the new condition only. If Zquery added to what was there, 1=0
    // would remain and hide every row.
    EXPECT_EQ(U8(cds.CommandText()), U8(base + u" AND COD_TNOM = 2"));
    qbe.Zquery(u"");
    EXPECT_EQ(U8(cds.CommandText()), U8(base));
    // The five rows added by SetUpTestSuite and five of the demo data.
    EXPECT_EQ(cds.RecordCount(), 10);

    // Someone else points the dataset at another query: that becomes the base.
    cds.Close();
    // The text no longer matches what the button last wrote, so it is taken as a new base. Codes
    // below 3 and above 1 leave just 2; with the old base, the higher codes would appear too.
    cds.SetCommandText(zsrvtest::LookupText(1) + u" AND COD_TNOM < 3");
    qbe.Zquery(u" AND COD_TNOM > 1");
    EXPECT_EQ(Codes(), (std::set<int>{2}));
}

TEST_F(QbeOnServer, ARefusedQueryReachesTheCallerAndLeavesTheDatasetClosed) {
    // The column does not exist, so the server refuses the query. The error must reach the caller
    // rather than be swallowed.
    EXPECT_THROW(qbe.Zquery(u" AND NO_COLUMNA = 1"), EServerError);
    EXPECT_FALSE(cds.Active());
    // A button without a dataset raises its own error, even when the condition is empty.
    EXPECT_THROW(TZSDBQbe(nullptr, nullptr).Zquery(u""), EDatabaseError);
}

TEST_F(QbeOnServer, WithinTheResultJoinsTheEarlierConditionsOnlyWhenFilteringIsAllowed) {
    // The two conditions overlap in one row: codes 1 to 7 and the names of 7 and 8 share only 7.
    // That tells joining, which gives {7}, from replacing, which gives {7, 8}.
    const std::vector<TQbeCondition> low = {Number(u"COD_TNOM", Op::Between, u"1", u"7")};
    const std::vector<TQbeCondition> descuento = {Text(u"NOM_TNOM", Op::StartsWith, u"Desc")};
    qbe.RunConditions(low, false);
    qbe.RunConditions(descuento, true);
    EXPECT_EQ(Codes(), (std::set<int>{7, 8})) << "without PermiteFiltro the conditions replace";
    // From here the true in RunConditions takes effect; before, it was ignored.
    qbe.SetPermiteFiltro(true);
    qbe.RunConditions(low, false);
    qbe.RunConditions(descuento, true);
    EXPECT_EQ(Codes(), (std::set<int>{7}));
    // A direct Zquery starts afresh.
    qbe.Zquery(u"");
    // Asks to search within the result again, but the direct Zquery has cleared the remembered
    // conditions, so 8 is back.
    qbe.RunConditions(descuento, true);
    EXPECT_EQ(Codes(), (std::set<int>{7, 8}));
}

TEST_F(QbeOnServer, WithoutRefrescarAClosedDatasetOnlyGetsTheCondition) {
    // With this off, a closed dataset receives the text and stays closed until someone opens it.
    qbe.SetRefrescar(false);
    qbe.RunConditions({Number(u"COD_TNOM", Op::Equals, u"9")}, false);
    EXPECT_FALSE(cds.Active());
    EXPECT_EQ(U8(cds.CommandText()), U8(zsrvtest::LookupText(1) + u" AND COD_TNOM = 9"));
    cds.Open();
    EXPECT_EQ(Codes(), (std::set<int>{9}));
    // The dataset is open by now, so the new condition has to show at once although Refrescar is
    // still off.
    qbe.RunConditions({Number(u"COD_TNOM", Op::Equals, u"10")}, false);
    EXPECT_EQ(Codes(), (std::set<int>{10})) << "an open dataset is opened again";
}

// The dialog as the user fills it.
void InQbeDialog(std::function<void(QWidget*)> act) {
    // Has to be called before the click that opens the dialog, because that click does not return
    // until the dialog closes.
    WhenModal([act](QWidget* w) {
        // On a mismatch this returns from the lambda, so `act` does not touch some other window.
        ASSERT_EQ(w->objectName(), QStringLiteral("QbeDialog"));
        act(w);
    });
}

// Finds a control by object name, which joins the kind of control and the field, as in
// EdtValorNOM_TNOM. A wrong name or type is reported with that name.
template <class T> T* Child(QWidget* w, const char* name) {
    T* t = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(t, nullptr) << name;
    return t;
}

TEST_F(QbeOnServer, DialogRunsTheTypedConditionsAndRemembersThem) {
    qbe.SetSQLUpperCase(true);
    // Opens the dataset with the bare base query before the dialog is used.
    qbe.Zquery(u"");
    InQbeDialog([](QWidget* w) {
        auto* value = Child<TEdit>(w, "EdtValorNOM_TNOM");
        // Lower case and a quote in one value: it finds O'Higgins only if the search ignores case
        // and the quote is doubled.
        QTest::keyClicks(value, QStringLiteral("o'h"));
        // Typing a text value chooses "starts with" by itself.
        EXPECT_EQ(Child<TComboBox>(w, "CmbOperadorNOM_TNOM")->ItemIndex(),
                  TZSDBQbeDialog::OperatorIndex(Op::StartsWith));
        QTest::mouseClick(Child<TBitBtn>(w, "BtnAceptar"), Qt::LeftButton);
    });
    // Returns once the dialog has closed, so the checks after it see the finished query.
    qbe.Click();
    EXPECT_EQ(Codes(), (std::set<int>{6}));
    ASSERT_EQ(qbe.LastConditions().size(), 1u);

    // Next time the dialog shows the same entries; a bad number keeps it open with a message.
    InQbeDialog([this](QWidget* w) {
        EXPECT_EQ(Child<TEdit>(w, "EdtValorNOM_TNOM")->Text(), u"o'h");
        // Not a number, so accepting must be refused. The name typed last time is still there
        // beside it.
        QTest::keyClicks(Child<TEdit>(w, "EdtValorCOD_TNOM"), QStringLiteral("x"));
        QTest::mouseClick(Child<TBitBtn>(w, "BtnAceptar"), Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        // Exactly one message in the whole test, which also shows that the first, accepted run
        // gave none.
        EXPECT_EQ(dialogs.shown.size(), 1u);
        // The dialog is still open after the refusal and must be closed here, or Click() would
        // never return.
        QTest::mouseClick(Child<TBitBtn>(w, "BtnCancelar"), Qt::LeftButton);
    });
    qbe.Click();
    // Cancelling leaves the rows of the earlier search as they were.
    EXPECT_EQ(Codes(), (std::set<int>{6}));
}

} // namespace
