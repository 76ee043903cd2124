/*
 * Checks the JSON codec by sending values out and reading them back: single variants, packets,
 * deltas, apply results, sessions, parameters and errors. Most round trips go through Travel and
 * compare Dump texts, so a changed type shows as well as a changed value. Other tests pin the
 * exact text written, through ToJson or ToJsonText, because peers depend on it. Parameterized
 * suites feed the readers malformed input and expect CodecError. General plays the client of a
 * fetch: it opens the JSON-RPC envelope built by Answer and reads the packet inside, or gives
 * nothing when any part is refused.
 */
#include "appserver/rpc/rpcdispatcher.h"
#include "appserver/rpc/tests/fakeserver.h"
#include "appserver/rpc/tests/testvalues.h"
#include "platform/core/tests/casename.h"
#include "wire/jsoncodec.h"
#include <boost/json.hpp>
#include <charconv>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>

namespace json = boost::json;
using namespace zrpc;
using namespace zrpc::test;

namespace {

// Through text and back, as on the wire.
template <class T> T Travel(const T& v) {
    // Parsing real text matters because the parser picks the number kind anew: 5 comes back as
    // int64, 1.5 as double, and only a whole number above the int64 range as uint64. Handing the
    // json::value straight to FromJson would not exercise that.
    return FromJson<T>(json::parse(json::serialize(ToJson(v))));
}

// `low` is the index of the first item, so n items occupy low to low + n - 1. Arr(-3, two items)
// has the indexes -3 and -2.
Variant Arr(int low, std::vector<Variant> items) {
    return Variant(VariantArray{low, std::move(items)});
}

// Name becomes the suffix of the test's name, so it must be unique in the list and hold only
// letters, digits or underscores, as GoogleTest requires.
struct ValueCase {
    const char* Name;
    Variant Value;
};

const double kInf = std::numeric_limits<double>::infinity();

// The values sit on the edges of each type: integer limits, negative zero, the largest and the
// smallest double, infinities, NaN. Blobs of 0 to 4 bytes go through every Base64 padding.
// StringEscapes passes its length, 48, because the text holds a NUL as its 44th character and a
// constructor reading up to a terminator would stop there.
std::vector<ValueCase> ValueCases() {
    return {
        {"Empty", Variant()},
        {"Null", Variant::Null()},
        {"True", Variant(true)},
        {"False", Variant(false)},
        {"SmallIntMin", Variant(std::int16_t{-32768})},
        {"SmallIntZero", Variant(std::int16_t{0})},
        {"SmallIntMax", Variant(std::int16_t{32767})},
        {"IntegerMin", Variant(std::numeric_limits<std::int32_t>::min())},
        {"IntegerMax", Variant(std::numeric_limits<std::int32_t>::max())},
        {"IntegerZero", Variant(std::int32_t{0})},
        {"Int64Small", Variant(std::int64_t{5})},
        {"Int64Min", Variant(std::numeric_limits<std::int64_t>::min())},
        {"Int64Max", Variant(std::numeric_limits<std::int64_t>::max())},
        {"DoubleTenth", Variant(0.1)},
        {"DoubleThird", Variant(1.0 / 3)},
        {"DoubleWhole", Variant(2.0)},
        {"DoubleNegativeZero", Variant(-0.0)},
        {"DoubleHuge", Variant(1.7976931348623157e308)},
        {"DoubleDenormal", Variant(4.9406564584124654e-324)},
        {"DoubleInfinity", Variant(kInf)},
        {"DoubleMinusInfinity", Variant(-kInf)},
        {"DoubleNaN", Variant(std::numeric_limits<double>::quiet_NaN())},
        {"DateWithTime", Variant(TDateTime(45000.123456789))},
        {"DateMidnight", Variant(dt::EncodeDate(2024, 2, 29))},
        {"DateMilliseconds", Variant(dt::EncodeDateTime(1999, 12, 31, 23, 59, 59, 999))},
        {"DateBeforeEpoch", Variant(TDateTime(-700000.75))},
        {"DateZero", Variant(TDateTime(0))},
        {"StringEmpty", Variant(u"")},
        {"StringSpanish", Variant(u"Antigüedad: ñandú, año €")},
        {"StringSurrogatePair", Variant(u"gota \U0001F600 fin")},
        {"StringEscapes",
         Variant(UnicodeString(u"comillas \" barra \\ salto \n tab \t uno \x01 nul \0 fin", 48))},
        {"StringLooksLikeNumber", Variant(u"123")},
        {"BlobEmpty", Variant(Blob{})},
        {"BlobOne", Variant(Blob{0})},
        {"BlobTwo", Variant(Blob{255, 0})},
        {"BlobThree", Variant(Blob{1, 2, 255})},
        {"BlobFour", Variant(Blob{0xfb, 0xff, 0xbf, 0x00})},
        {"ArrayEmpty", Arr(0, {})},
        {"ArrayLowOne", Arr(1, {Variant(std::int16_t{1}), Variant(u"x"), Variant::Null(), Variant(),
                                Variant(2.5), Variant(TDateTime(1.5))})},
        {"ArrayNested",
         Arr(-3, {Arr(7, {Variant(std::int64_t{1}), Arr(0, {Variant(true)})}), Variant(Blob{9})})},
    };
}

class VariantRoundTrip : public testing::TestWithParam<ValueCase> {};

TEST_P(VariantRoundTrip, KeepsTypeAndValueExactly) {
    // Dump texts are compared instead of the values: NaN is unequal to itself, and -0.0 equals
    // 0.0, so == would fail the first and miss a lost sign in the second.
    const Variant& v = GetParam().Value;
    Variant back = Travel(v);
    EXPECT_EQ(Dump(back), Dump(v));
    // Inside a row, as in packets.
    PacketRow row = Travel(std::vector<Variant>{Variant(std::int32_t{1}), v, Variant::Null()});
    // ASSERT, not EXPECT: with a shorter row the next line would index past its end.
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(Dump(row[1]), Dump(v));
}

INSTANTIATE_TEST_SUITE_P(Values, VariantRoundTrip, testing::ValuesIn(ValueCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A bare number reads back as Integer when it fits, so only that type may use one; a smallint
// written as 7 would return as another type. The strings here are the wire format itself: changing
// one breaks peers that already speak it.
TEST(VariantJson, CommonTypesTravelAsPlainJsonOthersNameTheirType) {
    EXPECT_EQ(json::serialize(ToJson(Variant(std::int32_t{7}))), "7");
    EXPECT_EQ(json::serialize(ToJson(Variant(u"ñ"))), "\"\xC3\xB1\"");
    EXPECT_EQ(json::serialize(ToJson(Variant::Null())), "null");
    EXPECT_EQ(json::serialize(ToJson(Variant(true))), "true");
    EXPECT_EQ(json::serialize(ToJson(Variant(std::int16_t{7}))), R"({"smallint":7})");
    // Doubles travel as quoted text, since JSON has no number for infinity or NaN, and the digits
    // stay out of the hands of the parser's own number conversion.
    EXPECT_EQ(json::serialize(ToJson(Variant(0.1))), R"({"double":"0.1"})");
    EXPECT_EQ(json::serialize(ToJson(Variant(Blob{'M', 'a', 'n'}))), R"({"blob":"TWFu"})");
    // Empty and Null are different variants, so Empty cannot share the bare null.
    EXPECT_EQ(json::serialize(ToJson(Variant())), R"({"empty":null})");
}

// Whole numbers take a quicker way to their text; every double must still get exactly the
// shortest text that reads back as itself.
TEST(VariantJson, DoublesAndDatesAreWrittenInTheirShortestText) {
    // The values around 100000 matter because the shortest text changes form there: 99999 is
    // written as such, but 100000 takes six characters against five for 1e+05. At 10000 both forms
    // take five, and the plain one wins the tie.
    std::vector<double> values = {0.0,       -0.0,    1.0,     -1.0,     2.0,      45292.0,
                                  9999.0,    10000.0, 99999.0, -99999.0, 100000.0, -100000.0,
                                  1e5 - 0.5, 45292.5, 0.1,     1e300,    -2.5e-8,  3.0e15};
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 rng(20261222);
    for (int i = 0; i < 2000; ++i) {
        // Whole numbers from -200000 to 199999. The cast to a signed type comes before the
        // subtraction; on the generator's unsigned result, anything below 200000 would wrap to a
        // huge number.
        values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 400000) - 200000));
        // A day number up to 2999999 plus a whole count of milliseconds over the 86400000 of a
        // day: the shape of a stored timestamp. Day 2958465 is 9999-12-31, so a few of these fall
        // past the last year that ISO text can carry.
        values.push_back(static_cast<double>(rng() % 3000000) +
                         static_cast<double>(rng() % 86400000) / 86400000.0);
    }
    for (double d : values) {
        char buf[64];
        // to_chars writes no terminator, so the string is built from the start and the returned
        // end pointer.
        const std::string shortest(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
        EXPECT_EQ(ToJsonText(Variant(d)), R"({"double":")" + shortest + R"("})") << shortest;
        // A date takes its ISO form only where that reads back as the very same value.
        const std::string text = ToJsonText(Variant(TDateTime(d)));
        char iso[dt::kIsoLength];
        // Either form is accepted here, provided the one chosen is exact; which form a given date
        // must take is pinned by the next test.
        if (text.rfind(R"({"datetime":")", 0) == 0) {
            ASSERT_TRUE(dt::ExactIso(TDateTime(d), iso)) << shortest;
            EXPECT_EQ(text, R"({"datetime":")" + std::string(iso, sizeof iso) + R"("})");
        } else {
            EXPECT_EQ(text, R"({"date":")" + shortest + R"("})") << shortest;
        }
        const double back = FromJson<Variant>(ParseJson(text)).AsDateTime().Val;
        // Bytes are compared because == takes -0.0 and 0.0 for equal.
        EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    }
}

// Dates with a time of day to the millisecond, as the stores keep them, go as ISO text; whole
// days, values finer than a millisecond, -0 and dates outside the years 1 to 9999 keep the number.
TEST(VariantJson, DatesWithTimeOfDayGoAsIsoTextWhenItReadsBackExactly) {
    // Day 45306 is 2024-01-15 and keeps its number, while the first day of 2200, day 109575, goes
    // as ISO text with a zero time. 45306.123456789 falls between two milliseconds, so text would
    // round it.
    const struct {
        TDateTime Value;
        std::string Text;
    } cases[] = {
        {dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 123),
         R"({"datetime":"2024-01-15 10:23:45.123"})"},
        {dt::EncodeDateTime(2024, 2, 29, 23, 59, 59, 999),
         R"({"datetime":"2024-02-29 23:59:59.999"})"},
        {dt::EncodeDateTime(1, 1, 1, 0, 0, 0, 1), R"({"datetime":"0001-01-01 00:00:00.001"})"},
        {dt::EncodeDateTime(1899, 12, 29, 12, 0, 0, 0),
         R"({"datetime":"1899-12-29 12:00:00.000"})"},
        {dt::EncodeDateTime(9999, 12, 31, 23, 59, 59, 999),
         R"({"datetime":"9999-12-31 23:59:59.999"})"},
        {dt::EncodeDate(2024, 1, 15), R"({"date":"45306"})"},
        {dt::EncodeDate(2200, 1, 1), R"({"datetime":"2200-01-01 00:00:00.000"})"},
        {TDateTime(45306.123456789), R"({"date":"45306.123456789"})"},
        {TDateTime(-0.5), R"({"date":"-0.5"})"},
        {TDateTime(-0.0), R"({"date":"-0"})"},
        {TDateTime(3e6 + 0.5), R"({"date":"3000000.5"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToJsonText(Variant(c.Value)), c.Text);
        // Reads the expected text, not the one just written, so the reader is checked even when
        // the writer's assertion has failed.
        const double back = FromJson<Variant>(ParseJson(c.Text)).AsDateTime().Val;
        EXPECT_EQ(std::memcmp(&back, &c.Value.Val, sizeof back), 0) << c.Text;
    }
    // A day the month lacks, an hour of 24, four fraction digits, a number in place of text, and
    // another date layout: the reader must refuse them instead of rolling over or rounding to a
    // nearby date.
    for (const char* bad :
         {R"({"datetime":"2024-02-30 10:00:00.000"})", R"({"datetime":"2024-01-15 24:00"})",
          R"({"datetime":"2024-01-15 10:00:00.1234"})", R"({"datetime":45306.5})",
          R"({"datetime":"15/01/2024"})"})
        EXPECT_THROW(FromJson<Variant>(ParseJson(bad)), CodecError) << bad;
}

// A bare number takes the narrowest fit of Integer and Int64: 5000000000 exceeds 2147483647 and
// becomes Int64, -2147483648 is the lowest Integer and stays one. A fraction makes it a double.
TEST(VariantJson, BareNumbersFromOtherWritersKeepTheirValue) {
    EXPECT_EQ(Dump(FromJson<Variant>(json::parse("5000000000"))), "Int64:5000000000");
    EXPECT_EQ(Dump(FromJson<Variant>(json::parse("-2147483648"))), "Integer:-2147483648");
    EXPECT_EQ(Dump(FromJson<Variant>(json::parse("1.5"))), Dump(Variant(1.5)));
}

class VariantRefused : public testing::TestWithParam<const char*> {};

TEST_P(VariantRefused, RaisesCodecError) {
    // Parsed outside EXPECT_THROW: each text must be valid JSON, so that the refusal comes from
    // the codec and not from the parser.
    json::value v = json::parse(GetParam());
    EXPECT_THROW(FromJson<Variant>(v), CodecError) << GetParam();
}

// Some refusals are subtle. "QR==" decodes to one byte but leaves nonzero bits over, where the
// canonical form is "QQ==". Two items from low 2147483647 would put the second index past the
// 32-bit range. 18446744073709551615 parses as uint64 and fits no variant integer. An object
// naming two types is refused too, since neither can be preferred.
INSTANTIATE_TEST_SUITE_P(
    Texts, VariantRefused,
    testing::Values(R"({"smallint":40000})", R"({"smallint":"5"})", R"({"int64":1.5})",
                    R"({"int64":18446744073709551615})", R"({"double":5})", R"({"double":"abc"})",
                    R"({"double":"1.0x"})", R"({"double":""})", R"({"date":null})",
                    R"({"blob":"abc"})", R"({"blob":"ab=c"})", R"({"blob":"QR=="})",
                    R"({"blob":"Q\u0000=="})", R"({"blob":5})", R"({"x":1})", R"({})",
                    R"({"empty":1})", R"({"smallint":1,"int64":2})", R"([1,2])",
                    R"({"array":[1],"low":"0"})", R"({"array":1,"low":0})",
                    R"({"array":[1,2],"low":2147483647})", "18446744073709551615"),
    zvtest::NameByText([](const char* t) { return std::string_view(t); }));

TEST(Base64, MatchesTheStandardAlphabetAndPadding) {
    struct Case {
        std::string Text;
        std::string Encoded;
    };
    // One leftover byte takes two padding signs, two take one, three take none. The last case
    // splits into the six-bit groups 62, 63, 62, 63, the two symbols in which the standard and the
    // URL alphabets differ.
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"f", "Zg=="},
                                           {"fo", "Zm8="},
                                           {"foo", "Zm9v"},
                                           {"foob", "Zm9vYg=="},
                                           {"fooba", "Zm9vYmE="},
                                           {"foobar", "Zm9vYmFy"},
                                           {"\xfb\xff\xbf", "+/+/"}}) {
        Blob b(c.Text.begin(), c.Text.end());
        EXPECT_EQ(Base64Encode(b), c.Encoded);
        EXPECT_EQ(Base64Decode(c.Encoded), b);
    }
}

// Three columns are added after the eight of FakeFields, and each row gets its three extra values
// in the same order. A column added here needs a value in every row, and the counts of 11 in the
// tests below must follow.
DataPacket SamplePacket() {
    DataPacket p;
    p.Fields = FakeFields();
    p.Fields.push_back({u"FIJO", TFieldType::ftFixedChar, 2, false, 0});
    p.Fields.push_back({u"RARO", TFieldType::ftUnknown, 0, false, pfInKey | pfHidden});
    p.Fields.push_back({u"HORA", TFieldType::ftDateTime, 0, false, 0});
    for (int i = 0; i < 3; ++i) {
        PacketRow r = FakeRow(1, 10 * (i + 1), u"Fila ñ " + ustr::IntToStr(i), i + 0.1);
        r.push_back(Variant(u"AB"));
        // Puts both Null and Empty in the untyped column, so a codec that merges them shows in the
        // Dump.
        r.push_back(i == 1 ? Variant::Null() : Variant());
        r.emplace_back(dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 120 * i));
        p.Rows.push_back(std::move(r));
    }
    return p;
}

TEST(PacketJson, RoundTripKeepsFieldsAndRows) {
    DataPacket p = SamplePacket();
    EXPECT_EQ(Dump(Travel(p)), Dump(p));
    DataPacket empty;
    EXPECT_EQ(Dump(Travel(empty)), Dump(empty));
    // Field lists written one after another, each its own (the writer keeps the last one's text).
    DataPacket renamed = p;
    // Both variants keep the number of fields and differ from the first packet in one member only,
    // so remembered text matched by count or by names alone would give a wrong list in the loop
    // below.
    renamed.Fields.at(0).Name += u"X";
    DataPacket resized = p;
    resized.Fields.at(0).Size += 1;
    for (const DataPacket* q : {&p, &renamed, &p, &resized, &empty, &p})
        EXPECT_EQ(Dump(Travel(*q)), Dump(*q));
}

TEST(PacketJson, RowsTravelAsArraysUnderOneFieldList) {
    json::value v = ToJson(SamplePacket());
    const auto& o = v.as_object();
    ASSERT_EQ(o.at("fields").as_array().size(), 11u);
    const auto& rows = o.at("rows").as_array();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].is_array());
    EXPECT_EQ(rows[0].as_array().size(), 11u);
    // Field types travel by enumerator name, so their numeric values may differ between peers, but
    // renaming an enumerator changes the wire format.
    EXPECT_EQ(o.at("fields").as_array()[0].as_object().at("dataType").as_string(), "ftSmallint");
}

TEST(PacketJson, RefusesARowWithoutOneValuePerField) {
    json::value v = ToJson(SamplePacket());
    // Leaves the middle row 10 values for 11 fields; reading it anyway would leave a column
    // without its value.
    v.as_object()["rows"].as_array()[1].as_array().pop_back();
    EXPECT_THROW(FromJson<DataPacket>(v), CodecError);
}

// `result` must already be JSON text, as it is pasted in unquoted. The default id is the one the
// tests hand to General.
std::string Answer(const std::string& result, std::int64_t id = 7) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}";
}

// What the general reader makes of a fetch's answer: the packet, or nothing when it refuses it.
std::optional<std::string> General(const std::string& body, std::int64_t id) {
    try {
        json::value v = json::parse(body);
        const auto& o = v.as_object();
        // An id that is missing or not an integer throws here and ends in the catch below, the
        // same as a wrong one.
        if (o.contains("error") || o.at("id").as_int64() != id)
            return std::nullopt;
        return Dump(FromJson<DataPacket>(o.at("result")));
    } catch (...) {
        // Malformed JSON, a bad envelope and a CodecError all look alike to the caller, so a test
        // expecting a refusal has to keep everything but the tested part valid.
        return std::nullopt;
    }
}

// Covers the short escapes, control characters without one, a character outside the 16-bit range,
// and an accented letter followed by a combining accent, which must not be normalized. The last
// row has an empty string, and an integer too large for its ftInteger column that must come back
// as Int64.
DataPacket TextPacket() {
    DataPacket p;
    p.Fields.push_back({u"TEXTO", TFieldType::ftString, 60, false, kDefaultProviderFlags});
    p.Fields.push_back({u"NÚM", TFieldType::ftInteger, 0, true, pfInKey});
    p.Rows.push_back({Variant(u"comillas \" barra \\ / \n\t\r\b\f \x01 \x1f"), Variant(-7)});
    p.Rows.push_back({Variant(u"ñ € 😀 \u00e9\u0301"), Variant(std::int32_t{0})});
    p.Rows.push_back({Variant(UnicodeString()), Variant(std::int64_t{-5000000000LL})});
    return p;
}

TEST(PacketJson, TextsOfEveryKindAndAnyMemberOrderReadBack) {
    for (const DataPacket& p : {SamplePacket(), TextPacket(), DataPacket{}})
        EXPECT_EQ(General(Answer(ToJsonText(p)), 7), Dump(p));
    // Members in another order, spaces between everything, escapes the writer does not use.
    const std::string other =
        " {\n \"result\" : { \"rows\" : [ [ \"\\u00f1\\ud83d\\ude00\\/\" ] ] ,"
        " \"fields\" : [ { \"providerFlags\" : 3 , \"required\" : false ,"
        " \"size\" : 4 , \"dataType\" : \"ftString\" , \"name\" : \"A\" } ] } , \"id\" : 7 ,"
        " \"jsonrpc\" : \"2.0\" } \r\n";
    // In the text above, "rows" comes before "fields", so the reader cannot rely on knowing the
    // column types when it meets the rows.
    DataPacket expected;
    expected.Fields.push_back({u"A", TFieldType::ftString, 4, false, 3});
    expected.Rows.push_back({Variant(u"ñ😀/")});
    EXPECT_EQ(General(other, 7), Dump(expected));
}

// A column says what its plain values are: small integers and dates go without their object in
// their own columns; any other value there names its type, and every type comes back.
TEST(PacketJson, ColumnsOfSmallIntegersAndDatesCarryThemPlain) {
    DataPacket p;
    p.Fields = {{u"S", TFieldType::ftSmallint, 0, false, 3},
                {u"D", TFieldType::ftDateTime, 0, false, 3},
                {u"I", TFieldType::ftInteger, 0, false, 3}};
    const TDateTime stamp = dt::EncodeDateTime(2024, 1, 15, 10, 23, 45, 120);
    const TDateTime day = dt::EncodeDate(2024, 1, 15);
    const struct {
        Variant S, D, I;
        std::string Text;
    } rows[] = {
        {Variant(std::int16_t{-7}), Variant(stamp), Variant(std::int16_t{7}),
         R"([-7,"2024-01-15 10:23:45.120",{"smallint":7}])"},
        {Variant(std::int32_t{7}), Variant(day), Variant(std::int32_t{8}),
         R"([{"integer":7},45306,8])"},
        {Variant(u"texto"), Variant(u"2024-01-15"), Variant(day),
         R"(["texto",{"string":"2024-01-15"},{"date":"45306"}])"},
        {Variant::Null(), Variant(std::int32_t{45306}), Variant(stamp),
         R"([null,{"integer":45306},{"datetime":"2024-01-15 10:23:45.120"}])"},
        {Variant(TDateTime(45306.123456789)), Variant(TDateTime(45306.123456789)), Variant::Null(),
         R"([{"date":"45306.123456789"},{"date":"45306.123456789"},null])"},
        {Variant(), Variant::Null(), Variant(std::int64_t{5}),
         R"([{"empty":null},null,{"int64":5}])"},
    };
    std::string expected;
    for (const auto& r : rows) {
        p.Rows.push_back({r.S, r.D, r.I});
        // Joins the rows exactly as the writer does, with no spaces; the search below compares
        // text, not parsed values.
        expected += (expected.empty() ? "" : ",") + r.Text;
    }
    const std::string text = ToJsonText(p);
    EXPECT_NE(text.find(R"("rows":[)" + expected + "]"), std::string::npos) << text;
    EXPECT_EQ(General(Answer(text), 7), Dump(p));

    // Plain values that do not fit their column are refused.
    const std::string fields = text.substr(0, text.find(R"(,"rows")"));
    for (const char* bad : {R"([[40000,1,1]])", R"([[1,"2024-13-01",1]])", R"([[1,"x",1]])",
                            R"([[{"integer":2147483648},1,1]])"}) {
        const std::string b = Answer(fields + R"(,"rows":)" + bad + "}");
        EXPECT_EQ(General(b, 7), std::nullopt) << bad;
    }
}

TEST(DeltaJson, RoundTripKeepsEveryKindOfEntry) {
    // A modify carries both rows and one flag per field; the flags set are the third and fourth,
    // matching the text and the number that differ. An insert has no old row, a delete has neither
    // a new row nor flags, and these empty lists must come back empty.
    Delta d;
    d.Fields = FakeFields();
    d.Rows.push_back({1,
                      TUpdateKind::ukModify,
                      FakeRow(1, 10, u"a", 1.5),
                      FakeRow(1, 10, u"b", 2.5),
                      {false, false, true, true, false, false, false, false}});
    d.Rows.push_back(
        {-2, TUpdateKind::ukInsert, {}, FakeRow(1, 99, u"nuevo", 0.0), std::vector<bool>(8, true)});
    d.Rows.push_back({3, TUpdateKind::ukDelete, FakeRow(2, 10, u"c", -0.0), {}, {}});
    EXPECT_EQ(Dump(Travel(d)), Dump(d));
}

TEST(ApplyResultJson, RoundTripKeepsRefusedRowsAndTheirCurrentValues) {
    ApplyResult r;
    r.ErrorCount = 2;
    r.Committed = false;
    r.Refused.push_back({4, TUpdateKind::ukModify, u"El registro fue cambiado por otro usuario.", 3,
                         FakeRow(1, 10, u"del otro", 9.75)});
    r.Refused.push_back({5, TUpdateKind::ukDelete, u"El registro ya no existe.", 2, {}});
    EXPECT_EQ(Dump(Travel(r)), Dump(r));
    // Committed is now true although ErrorCount and the refused rows remain: the codec carries the
    // members as they are and does not check that they agree.
    r.Committed = true;
    r.Applied.push_back({6, FakeRow(3, 11, u"como quedó", 1.5)});
    EXPECT_EQ(Dump(Travel(r)), Dump(r));
}

// An older server's answer to an apply brings no rows back; it still reads, with none.
TEST(ApplyResultJson, AnAnswerWithoutRowsBackReadsAsNone) {
    const ApplyResult r =
        FromJson<ApplyResult>(json::parse(R"({"errorCount":0,"committed":true,"refused":[]})"));
    EXPECT_EQ(Dump(r), "errors 0 committed");
    // Only the rows brought back may be absent. Without "committed" the answer is refused, since a
    // default would tell the caller something about the transaction that the server never said.
    EXPECT_THROW(FromJson<ApplyResult>(json::parse(R"({"errorCount":0,"refused":[]})")),
                 CodecError);
}

TEST(SessionAndParamsJson, RoundTrip) {
    // The code "0007" must stay text: read as a number it would lose its zeros.
    SessionInfo s{u"José", u"0007", u"ADMIN", {1, -3, 32767}};
    EXPECT_EQ(Dump(Travel(s)), Dump(s));
    std::vector<ParamValue> params{
        {u"EMPRESA", TFieldType::ftSmallint, TParamType::ptInput, Variant(std::int16_t{1})},
        {u"FECHA", TFieldType::ftDateTime, TParamType::ptInputOutput, Variant(TDateTime(1.25))},
        {u"SIN", TFieldType::ftUnknown, TParamType::ptUnknown, Variant::Null()}};
    auto back = Travel(params);
    ASSERT_EQ(back.size(), params.size());
    for (std::size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ(Dump(back[i]), Dump(params[i]));
}

// The structs' derived readers refuse what their writers never give: a member missing, of the
// wrong type or out of its range, an enumerator that does not exist.
class StructRefused : public testing::TestWithParam<const char*> {};

TEST_P(StructRefused, RaisesCodecError) {
    EXPECT_THROW(FromJson<PacketField>(json::parse(GetParam())), CodecError) << GetParam();
}

// In order: a member missing, an unknown enumerator, flags out of range, a number given as text, a
// text given as number, and the values as an array without names. Every other member is valid, so
// each case fails for its own reason.
INSTANTIATE_TEST_SUITE_P(
    Fields, StructRefused,
    testing::Values(
        R"({"name":"A","dataType":"ftString","size":4,"required":false})",
        R"({"name":"A","dataType":"ftTexto","size":4,"required":false,"providerFlags":3})",
        R"({"name":"A","dataType":"ftString","size":4,"required":false,"providerFlags":256})",
        R"({"name":"A","dataType":"ftString","size":"4","required":false,"providerFlags":3})",
        R"({"name":7,"dataType":"ftString","size":4,"required":false,"providerFlags":3})",
        R"(["A","ftString",4,false,3])"),
    zvtest::NameByText([](const char* t) { return std::string_view(t); }));

TEST(ErrorJson, RaisesTheSameClassWithTheSameMessage) {
    // Sends an error through its JSON text and describes what ThrowError raises from it. The
    // parameter is a reference to the base class, so the derived object is not sliced and its
    // class can still be told.
    auto raised = [](const Exception& e) {
        json::value v = ErrorToJson(kServerError, e.Message(), ErrorClassName(e));
        try {
            ThrowError(json::parse(json::serialize(v)));
        } catch (...) {
            // Must run inside the handler, where the exception being described is still the
            // current one.
            return DumpCurrentError();
        }
        // Reached only if ThrowError returns; the text then fails the comparison with a readable
        // message.
        return std::string("nothing raised");
    };
    EXPECT_EQ(raised(EServerError(u"Sin permiso «ñ»")), "EServerError: Sin permiso «ñ»");
    EXPECT_EQ(raised(ELoginRefused(u"Usuario o contraseña incorrectos.")),
              "ELoginRefused: Usuario o contraseña incorrectos.");
    EXPECT_EQ(raised(EDatabaseError(u"Campo requerido")), "EDatabaseError: Campo requerido");
    // A plain error comes back as the server error every caller handles.
    EXPECT_EQ(raised(Exception(u"Otra")), "EServerError: Otra");
    // Even an error object with no message or class must raise something callers handle.
    EXPECT_THROW(ThrowError(json::parse(R"({"code":1})")), EServerError);
}

} // namespace
