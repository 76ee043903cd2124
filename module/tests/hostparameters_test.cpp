/*
 * Checks how a host's parameter text is split into items and how a version and a date are taken
 * apart. ParseHostParameters works on its argument in place: the caller passes the whole text,
 * receives the items as a list, and finds in the same variable the first item that begins with
 * AND, or nothing. Tables of texts fix exact results; one long text and a run of random ones then
 * check size and the rules that hold for any input.
 */
#include "module/crearprograma.h"
#include "module/hostparameters.h"
#include "platform/core/tests/casename.h"
#include "platform/core/tests/showntext.h"
#include <chrono>
#include <gtest/gtest.h>
#include <random>

namespace {

// hpv is what the argument holds after the call. The text ends at its first zero, so zeros inside
// are left to the random test.
struct ParseCase {
    const char16_t* text;
    std::vector<UnicodeString> params;
    const char16_t* hpv;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << Shown(c.text);
}

class HostParameterParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HostParameterParsing, SplitsTheListAndKeepsTheFirstAndItem) {
    UnicodeString hpv = GetParam().text;
    std::unique_ptr<TStringList> list = ParseHostParameters(hpv);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Items(), GetParam().params);
    EXPECT_EQ(hpv, GetParam().hpv);
}

// The worked examples.
const auto kByText =
    zvtest::NameByText([](const ParseCase& c) { return std::u16string_view(c.text); });

// In the fifth case both AND items leave the list and only the first is kept. Three letters are
// enough, so Andes counts as one. The two leading blanks give a single empty item, and so does a
// quote that is never closed, after which the words are split as usual.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, HostParameterParsing,
    ::testing::Values(ParseCase{u"A1 B2 C3", {u"A1", u"B2", u"C3"}, u""},
                      ParseCase{u"A1   B2", {u"A1", u"B2"}, u""},
                      ParseCase{u"A1 \"B2 C3\" D4", {u"A1", u"B2 C3", u"D4"}, u""},
                      ParseCase{u"A1 \"AND X = 1\" B2", {u"A1", u"B2"}, u"AND X = 1"},
                      ParseCase{u"\"and x > 0\" A1 \"AND Y = 2\"", {u"A1"}, u"and x > 0"},
                      ParseCase{u"Andes \"ANDX\"", {}, u"Andes"},
                      ParseCase{u"A1 \"B2\"C3", {u"A1", u"B2", u"C3"}, u""},
                      ParseCase{u"A1 A1", {u"A1", u"A1"}, u""},
                      ParseCase{u"A1\tB2 C3", {u"A1\tB2", u"C3"}, u""},
                      ParseCase{u"  A1 B2", {u"", u"A1", u"B2"}, u""},
                      ParseCase{u"\"\" A1", {u"", u"A1"}, u""},
                      ParseCase{u"\"A1 B2", {u"", u"A1", u"B2"}, u""}),
    kByText);

// In the last line the quote after B vanishes and joins it to C, the blank still splits, and D and
// E join the same way.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HostParameterParsing,
    ::testing::Values(
        // trailing white space ends the last item; the item itself is trimmed
        ParseCase{u"A1 B2  \t\r\n", {u"A1", u"B2"}, u""},
        ParseCase{u"\tA1 B2", {u"A1", u"B2"}, u""}, // leading white space that is not a blank
        ParseCase{u"\" padded \" x", {u"padded", u"x"}, u""},
        ParseCase{u"\"B2 C3\"   \"\"", {u"B2 C3", u""}, u""},
        // AND in any case, anywhere in the list; the first one wins, the rest keep their order
        ParseCase{u"x aNd1 y AND2 z", {u"x", u"y", u"z"}, u"aNd1"},
        ParseCase{u"AN D", {u"AN", u"D"}, u""},
        ParseCase{u"\"  AND z\"", {}, u"AND z"}, // trimmed before the test
        ParseCase{u"ñand and", {u"ñand"}, u"and"},
        // a quote inside an item that did not open with one is dropped
        ParseCase{u"A1 B\"C D\"E", {u"A1", u"BC", u"DE"}, u""}, ParseCase{u"A\"", {u"A"}, u""}),
    kByText);

TEST(HostParameterParsingLong, TextsOfAnyLengthAreSplitCompletely) {
    UnicodeString text;
    for (int i = 0; i < 20000; ++i)
        text += u"p ";
    // This makes 20000 times 2 characters plus 14, or 40014, more than a signed 16-bit length can
    // hold. The AND item stands last, so it is found only if the split reaches the end.
    text += u"\"AND LAST = 1\"";
    ASSERT_GE(text.size(), 32768u);
    auto list = ParseHostParameters(text);
    EXPECT_EQ(list->Count(), 20000);
    EXPECT_EQ(text, u"AND LAST = 1");
}

// Bounded random input: no crash, no hang, always a list of trimmed entries, none of which
// begins with AND; the kept text, when any, does.
TEST(HostParameterParsingRandom, AlwaysAListOfTrimmedEntries) {
    const char16_t alphabet[] = {u'a', u'A', u'n',  u'N',  u'd',  u'D',      u' ',
                                 u' ', u'"', u'\t', u'\0', u'\r', u'\u00F1', u'='};
    // The fixed seed repeats the same texts on each run; a slow machine only gets through fewer
    // before the deadline.
    std::mt19937 rng(1337);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 5000 && std::chrono::steady_clock::now() < deadline; ++round) {
        UnicodeString text;
        const int len = static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i)
            text += alphabet[rng() % std::size(alphabet)];
        UnicodeString hpv = text;
        auto list = ParseHostParameters(hpv);
        ASSERT_NE(list, nullptr);
        for (const auto& e : *list) {
            EXPECT_EQ(ustr::Trim(e), e) << ustr::ToUtf8(text);
            EXPECT_FALSE(ustr::UpperAZ(e).starts_with(u"AND")) << ustr::ToUtf8(text);
        }
        EXPECT_TRUE(hpv.empty() || ustr::UpperAZ(hpv).starts_with(u"AND")) << ustr::ToUtf8(text);
        EXPECT_EQ(ustr::Trim(hpv), hpv);
    }
}

TEST(VersionAndDate, SplitsAtTheFirstSemicolon) {
    struct Case {
        const char16_t* text;
        const char16_t* version;
        const char16_t* date;
    } cases[] = {
        {u"2.1.0;05/03/2024", u"2.1.0", u"05/03/2024"},
        {u"2.1.0", u"2.1.0", u""},
        {u"2.1.0;", u"2.1.0", u""},
        {u";05/03/2024", u"", u"05/03/2024"},
        {u"2.1.0;05/03/2024;x", u"2.1.0", u"05/03/2024;x"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        // Both start as old, so an output the call left untouched, such as the date when there is
        // no semicolon, would fail.
        UnicodeString version = u"old", date = u"old";
        SplitVersionAndDate(c.text, version, date);
        EXPECT_EQ(version, c.version) << ustr::ToUtf8(c.text);
        EXPECT_EQ(date, c.date) << ustr::ToUtf8(c.text);
    }
}

} // namespace
