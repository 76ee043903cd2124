// Client command texts: the module's texts and query-by-example conditions are accepted; anything
// outside the SELECT subset, or reaching beyond what a provider grants, is refused with a message
// that names the provider; random input never gets further than a refusal.
#include "appserver/sql/sqlparser.h"
#include "appserver/tests/storeparam.h"
#include "appserver/tests/testdb.h"
#include <chrono>
#include <gtest/gtest.h>
#include <random>

using namespace zsrvtest;

namespace {

// Each suite built on this fixture gets one server, made before its first test and deleted after
// its last. The tests of a suite therefore share one database: a test that changed rows would
// break the fixed counts the others compare with, 10 in NM_TNOMI and 2 in GN_USUAR.
class ClientText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { demo_ = new DemoServer(2, 4); }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }
    // Derived fixtures use this same pointer. That works because suites run one after another,
    // each setting it anew after the previous one cleared it.
    static DemoServer* demo_;
};
DemoServer* ClientText::demo_ = nullptr;

// One text to refuse. Label becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct Hostile {
    const char* Label;
    UnicodeString Text;
    // Piece of the expected message, compared exactly, accents and case included. It ties the
    // refusal to its reason: the union case must fail for its UNION, not for the table named after
    // it.
    const char16_t* Fragment;
};

// ClientText is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class HostileText : public ClientText, public ::testing::WithParamInterface<Hostile> {};

// Passes only on EServerError; an exception of another type leaves the body and fails the test.
// The counts at the end show that a statement stacked behind the SELECT, such as the DELETE on
// GN_USUAR, did not run before the refusal.
TEST_P(HostileText, IsRefusedNamingTheProvider) {
    const Hostile& h = GetParam();
    auto s = demo_->Ana();
    try {
        // The same parameter list goes with each text. It holds only P, which is why the case
        // asking for :OTRO is refused.
        s->AS_GetRecords(u"DtsPTemporal", h.Text, {Param(u"P", Variant(UnicodeString(u"x")))});
        ADD_FAILURE() << "accepted: " << ustr::ToUtf8(h.Text);
    } catch (const EServerError& e) {
        // With start position 0, rfind can match only at the beginning, so this checks a prefix
        // without searching the rest of the message.
        EXPECT_EQ(e.Message().rfind(u"DtsPTemporal: ", 0), 0u) << e.what();
        EXPECT_NE(e.Message().find(h.Fragment), UnicodeString::npos) << e.what();
    }
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM NM_TNOMI"), 10);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_USUAR"), 2);
}

// Ends inside its WHERE condition, so a case can append AND and a further condition, or another
// clause such as LIMIT. The argument is the number compared with: LookupText(-12) below parses to
// a comparison whose second operand is -12.
const UnicodeString kLookup = LookupText(1);

// In quote_escape_to_comment the literal closes after x, so OR 1=1 stands outside it and the last
// quote falls behind the comment mark. The control character is built with a count of 1 because a
// NUL inside a plain literal would end the text there.
INSTANTIATE_TEST_SUITE_P(
    Refused, HostileText,
    ::testing::Values(
        Hostile{"stacked", kLookup + u"; DROP TABLE NM_TNOMI", u"más de una sentencia"},
        Hostile{"stacked_after_literal", kLookup + u" AND NOM_TNOM = 'x'; DELETE FROM GN_USUAR",
                u"más de una sentencia"},
        Hostile{"line_comment", kLookup + u" -- AND 1=0", u"comentarios"},
        Hostile{"block_comment", u"SELECT * /* */ FROM NM_TNOMI", u"comentarios"},
        Hostile{"quote_escape_to_comment", kLookup + u" AND NOM_TNOM = 'x' OR 1=1 --'",
                u"comentarios"},
        Hostile{"unclosed_literal", kLookup + u" AND NOM_TNOM = 'x", u"sin cerrar"},
        Hostile{"other_table", u"SELECT * FROM GN_USUAR", u"'GN_USUAR' no está permitida"},
        Hostile{"catalogue", u"SELECT * FROM sqlite_master", u"no está permitida"},
        Hostile{"schema_prefix", u"SELECT * FROM main.NM_TNOMI", u"esquema"},
        Hostile{"union", kLookup + u" UNION SELECT COD_USUA, HAS_CLAV FROM GN_USUAR", u"UNION"},
        Hostile{"subquery_in", kLookup + u" AND COD_TNOM IN (SELECT 1 FROM GN_USUAR)",
                u"subconsultas"},
        Hostile{"subquery_exists", kLookup + u" AND EXISTS (SELECT 1)", u"subconsultas"},
        Hostile{"subquery_operand", kLookup + u" AND COD_TNOM = (SELECT 1)", u"subconsultas"},
        Hostile{"two_tables", u"SELECT * FROM NM_TNOMI, GN_USUAR", u"una tabla"},
        Hostile{"join", u"SELECT * FROM NM_TNOMI JOIN GN_USUAR ON 1=1", u"una tabla"},
        Hostile{"function", kLookup + u" AND LOAD_EXTENSION('x') = 1", u"'LOAD_EXTENSION'"},
        Hostile{"function_in_list", u"SELECT UPPER(NOM_TNOM) FROM NM_TNOMI",
                u"nombres de columnas"},
        Hostile{"upper_on_number", kLookup + u" AND UPPER(COD_TNOM) = '1'", u"UPPER"},
        Hostile{"unknown_column", u"SELECT HAS_CLAV FROM NM_TNOMI", u"'HAS_CLAV' no existe"},
        Hostile{"column_of_another_table", kLookup + u" AND GN_USUAR.COD_USUA = 'ANA'",
                u"'GN_USUAR' no está en la consulta"},
        Hostile{"hidden_column", u"SELECT BMP_REPO FROM GN_EMPRE", u"no está permitida"},
        Hostile{"quoted_name", u"SELECT * FROM \"GN_USUAR\"", u"comillas"},
        Hostile{"bracket_name", u"SELECT * FROM [GN_USUAR]", u"corchetes"},
        Hostile{"delete", u"DELETE FROM NM_TNOMI", u"solo se aceptan consultas SELECT"},
        Hostile{"pragma", u"PRAGMA writable_schema=1", u"solo se aceptan consultas SELECT"},
        Hostile{"limit", kLookup + u" LIMIT 1", u"LIMIT"},
        Hostile{"concatenation", kLookup + u" AND NOM_TNOM = 'a' || 'b'", u"'|'"},
        Hostile{"arithmetic", kLookup + u" AND COD_TNOM = 1 + 1", u"'+'"},
        Hostile{"wrong_type", kLookup + u" AND COD_TNOM = 'uno'", u"no es válido para la columna"},
        Hostile{"null_compare", kLookup + u" AND NOM_TNOM = NULL", u"IS NULL"},
        Hostile{"like_on_number", kLookup + u" AND COD_TNOM LIKE '1%'", u"LIKE"},
        Hostile{"like_escape", kLookup + u" AND NOM_TNOM LIKE 'a' ESCAPE 'b'", u"ESCAPE"},
        Hostile{"control_character", kLookup + UnicodeString(1, u'\0') + u" OR 1=1", u"carácter"},
        Hostile{"blank_text", u"   ", u"falta el texto"},
        Hostile{"missing_parameter", kLookup + u" AND COD_TNOM = :OTRO", u":OTRO"},
        Hostile{"deep_nesting",
                kLookup + u" AND " + UnicodeString(200, u'(') + u"1=1" + UnicodeString(200, u')'),
                u"anidada"},
        Hostile{"too_long", kLookup + u" AND NOM_TNOM = '" + UnicodeString(30000, u'x') + u"'",
                u"demasiado larga"}),
    [](const auto& info) { return std::string(info.param.Label); });

// A long chain of conditions is as deep as a long nesting: past the limit both stores refuse it
// with the parser's one message (SQLite's own parser would give up with a message of its own);
// within it both answer.
using ConditionDepth = EachStore;

// Starts its own server for each kind of store instead of using the shared one, so the same limits
// and the same message are required of each.
TEST_P(ConditionDepth, IsBoundedAlikeOnEveryStore) {
    DemoServer demo(Kind(), 2, 4);
    auto s = demo.Ana();
    // chain(2, u"AND") gives the lookup text followed by " AND 1=1 AND 1=1": no parentheses, so
    // the depth comes from the links alone.
    auto chain = [](int links, const char16_t* op) {
        UnicodeString t = kLookup;
        for (int i = 0; i < links; ++i)
            t += UnicodeString(u" ") + op + u" 1=1";
        return t;
    };
    for (const char16_t* op : {u"AND", u"OR"}) {
        // The limit itself is not pinned, only that 40 links are within it and 1300 beyond.
        EXPECT_NO_THROW(s->AS_GetRecords(u"DtsPTemporal", chain(40, op), {})) << ustr::ToUtf8(op);
        try {
            // 1300 links of " AND 1=1" add 10400 characters. The text has to stay below the length
            // limit, or it would be refused as too long and the message check below would fail.
            s->AS_GetRecords(u"DtsPTemporal", chain(1300, op), {});
            ADD_FAILURE() << "1300 links accepted";
        } catch (const EServerError& e) {
            EXPECT_EQ(e.Message().rfind(u"DtsPTemporal: ", 0), 0u) << e.what();
            EXPECT_NE(e.Message().find(u"la condición está anidada demasiado"), UnicodeString::npos)
                << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, ConditionDepth, Stores(), StoreOnlyName);

// A doubled quote stands for one quote within the literal, so the second text compares with the
// single value Nómina Mensual' OR '1'='1. Were the quotes to end the literal, the OR would be true
// and rows would come back.
TEST_F(ClientText, QuotesInsideALiteralStayInsideIt) {
    auto s = demo_->Ana();
    const UnicodeString texts[] = {
        kLookup + u" AND NOM_TNOM = 'x''; DROP TABLE NM_TNOMI; --'",
        kLookup + u" AND NOM_TNOM = 'Nómina Mensual'' OR ''1''=''1'",
        kLookup + u" AND NOM_TNOM = :P",
    };
    // P is sent with all the texts though only the last names it; a parameter the text does not
    // use is no reason to refuse.
    for (const auto& t : texts) {
        DataPacket p = s->AS_GetRecords(
            u"DtsPTemporal", t,
            {Param(u"P", Variant(UnicodeString(u"x' OR '1'='1")), TFieldType::ftString)});
        EXPECT_TRUE(p.Rows.empty()) << ustr::ToUtf8(t);
    }
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM NM_TNOMI"), 10);
    // Counterpart to the empty results above: without a literal that does match, a comparison that
    // never matched anything would pass as well.
    DataPacket match =
        s->AS_GetRecords(u"DtsPTemporal", kLookup + u" AND NOM_TNOM = 'Nómina Mensual'", {});
    EXPECT_EQ(match.Rows.size(), 1u);
}

// The number 1 finds the same four rows as a small integer, as text or as a floating value. What
// cannot be converted, a word or an array, is an error and not an empty result.
TEST_F(ClientText, ParametersAreConvertedToTheirColumnsType) {
    auto s = demo_->Ana();
    auto rows = [&](Variant company) {
        return s
            ->AS_GetRecords(u"DtsPNmGodtr", kGodtrText, {Param(u"cod_empr", std::move(company))})
            .Rows.size();
    };
    EXPECT_EQ(rows(Variant(static_cast<std::int16_t>(1))), 4u);
    EXPECT_EQ(rows(Variant(UnicodeString(u"1"))), 4u);
    EXPECT_EQ(rows(Variant(1.0)), 4u);
    // Null is a legal value but equals nothing in SQL, hence no rows and no exception.
    EXPECT_EQ(rows(Variant::Null()), 0u);
    EXPECT_THROW(rows(Variant(UnicodeString(u"uno"))), EServerError);
    EXPECT_THROW(rows(Variant::CreateArray(0, 1)), EServerError);
}

TEST(SqlParser, BuildsTheTreeOfAModuleText) {
    zsrv::SqlSelect q = zsrv::ParseSelect(kGostrText);
    EXPECT_TRUE(q.star);
    EXPECT_EQ(q.table, u"NM_GOSTR");
    // ASSERT, not EXPECT: the lines below dereference the condition, so the test must stop here if
    // there is none.
    ASSERT_TRUE(q.where);
    ASSERT_EQ(q.where->kind, zsrv::SqlCondition::Kind::And);
    const auto& l = *q.where->left;
    EXPECT_EQ(l.kind, zsrv::SqlCondition::Kind::Compare);
    EXPECT_EQ(l.operands[0].name, u"COD_EMPR");
    EXPECT_EQ(l.operands[1].kind, zsrv::SqlOperand::Kind::Param);
    EXPECT_EQ(l.operands[1].name, u"COD_EMPR");
    EXPECT_EQ(q.where->right->operands[1].name, u"FEC_CONV");

    // The minus sign ends up in the integer operand itself. The added 1=0 becomes the right branch
    // of the And, with the number 1 as its first operand.
    zsrv::SqlSelect lookup = zsrv::ParseSelect(LookupText(-12) + u" AND 1=0");
    ASSERT_EQ(lookup.columns.size(), 2u);
    EXPECT_EQ(lookup.where->left->operands[1].integer, -12);
    EXPECT_EQ(lookup.where->right->operands[0].integer, 1);
}

// Bounded random input: mutations of the module's texts and random token strings. Every text is
// either refused with EServerError or runs and returns only columns of granted tables; nothing
// else happens to the database.
TEST_F(ClientText, RandomTextsAreRefusedOrRunSafely) {
    auto s = demo_->Ana();
    // A fixed seed makes a failing text come back on the next run. The standard fixes this
    // generator's output, and pick reduces it with a plain remainder, so the sequence does not
    // hang on a library's distributions.
    std::mt19937 rng(20240115);
    const UnicodeString seeds[] = {kGotraText,
                                   kTNomiText,
                                   kGodtrText,
                                   kGostrText,
                                   kLookup,
                                   kLookup + u" AND 1=0",
                                   kLookup + u" AND (UPPER(NOM_TNOM) LIKE '%N%' OR COD_TNOM <> 2)"};
    const std::u16string_view words[] = {
        u"SELECT",   u"*",        u"FROM",     u"WHERE",    u"AND",   u"OR",        u"NOT",
        u"(",        u")",        u"=",        u"<>",       u"<=",    u">",         u"LIKE",
        u"IS",       u"NULL",     u"BETWEEN",  u"IN",       u",",     u"'",         u"''",
        u"'x'",      u";",        u"--",       u"/*",       u"*/",    u"UNION",     u"NM_TNOMI",
        u"GN_USUAR", u"COD_TNOM", u"NOM_TNOM", u"COD_EMPR", u"UPPER", u":COD_EMPR", u":FEC_CONV",
        u"1",        u"-7",       u"2.5",      u"ORDER BY", u"DESC",  u".",         u"\r\n",
        u" ",        u"\"",       u"\\",       u"\x01",     u"ñ"};
    const std::vector<ParamValue> params = {
        Param(u"COD_EMPR", Variant(static_cast<std::int16_t>(1))),
        Param(u"FEC_CONV", Variant(dt::EncodeDate(2024, 1, 1)), TFieldType::ftDateTime),
        Param(u"PSMCOD_EMPR", Variant(static_cast<std::int16_t>(1))),
        Param(u"PSMCOD_TNOM", Variant(static_cast<std::int16_t>(2)))};
    // Returns 0 to n - 1; n must not be 0.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    int accepted = 0, refused = 0;
    // Caps the time on a slow machine. A run cut short must still reach the minimum counts checked
    // after the loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 4000 && std::chrono::steady_clock::now() < deadline; ++i) {
        UnicodeString t;
        // One text in three is 1 to 14 random words; the others are a seed with 1 to 3 changes,
        // which stay close enough to valid SQL for some to be accepted.
        if (i % 3 == 0) {
            for (std::size_t k = 0, n = 1 + pick(14); k < n; ++k) {
                t += words[pick(std::size(words))];
                t += u' ';
            }
        } else {
            t = seeds[pick(std::size(seeds))];
            for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k) {
                // Drawn again for each change because the length moves. The position may equal the
                // length: inserting there appends, and erasing there removes nothing.
                std::size_t at = pick(t.size() + 1);
                switch (pick(3)) {
                case 0:
                    t.insert(at, words[pick(std::size(words))]);
                    break;
                case 1:
                    t.erase(at, 1 + pick(4));
                    break;
                default:
                    t.insert(at, 1, static_cast<char16_t>(32 + pick(95)));
                }
            }
        }
        try {
            DataPacket p = s->AS_GetRecords(u"DtsPTemporal", t, params);
            ++accepted;
            // GN_USUAR is left out of the tables searched. BMP_REPO needs its own check because
            // GN_EMPRE is among them, so a lookup by name alone need not catch it.
            for (const auto& f : p.Fields) {
                bool known = false;
                for (const char* table :
                     {"NM_TNOMI", "NM_GOTRA", "NM_GODTR", "NM_GOSTR", "GN_EMPRE"})
                    known = known || zsrv::TableNamed(table).Find(std::u16string_view(f.Name)) >= 0;
                ASSERT_TRUE(known) << ustr::ToUtf8(f.Name);
                ASSERT_NE(f.Name, u"BMP_REPO");
            }
        } catch (const EServerError&) {
            ++refused;
        }
    }
    // Without enough accepted texts the column checks above would prove little; without enough
    // refused ones, the mutations would be too mild.
    EXPECT_GT(accepted, 50);
    EXPECT_GT(refused, 50);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM NM_TNOMI"), 10);
    EXPECT_EQ(demo_->Count("SELECT COUNT(*) FROM GN_USUAR"), 2);

    // Raw characters straight into the parser.
    for (int i = 0; i < 20000; ++i) {
        UnicodeString t;
        for (std::size_t k = 0, n = pick(60); k < n; ++k)
            t += static_cast<char16_t>(pick(10) == 0 ? pick(0x3000) : 32 + pick(95));
        try {
            zsrv::ParseSelect(t);
        } catch (const zsrv::ESqlRefused&) {
        }
    }
}

} // namespace
