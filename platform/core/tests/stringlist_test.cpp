/*
 * Checks how a string list is read from and written to comma text and line text, and how it
 * behaves as an ordered, indexed list. A table fixes the splitting rule case by case; then fixed
 * and random lists are written as comma text, read back and compared with the original. The random
 * tests have fixed seeds, so a failing round comes up again on the next run.
 */
#include "platform/core/stringlist.h"
#include "platform/core/tests/casename.h"
#include "platform/core/tests/showntext.h"
#include <chrono>
#include <gtest/gtest.h>
#include <random>

// Kept outside the unnamed namespace: gtest finds PrintTo by argument-dependent lookup, in the
// namespace of TStringList.
void PrintTo(const TStringList& l, std::ostream* os) {
    *os << ustr::ToUtf8(l.CommaText());
}

namespace {

std::vector<UnicodeString> Items(const TStringList& l) {
    return l.Items();
}

TStringList FromComma(std::u16string_view text) {
    TStringList l;
    l.SetCommaText(text);
    return l;
}

struct CommaCase {
    const char16_t* text;
    std::vector<UnicodeString> items;
};

void PrintTo(const CommaCase& c, std::ostream* os) {
    *os << Shown(c.text);
}

class CommaTextRule : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextRule, SplitsAsTheRuleSays) {
    EXPECT_EQ(Items(FromComma(GetParam().text)), GetParam().items)
        << "text: " << ustr::ToUtf8(GetParam().text);
}

// A comma promises another item, so `a,` gives two, the second empty, while text of blanks alone
// gives none. A closing quote ends its item even without a comma: `"ab"cd,e` gives ab, cd and e.
// Inside quotes a doubled quote stands for one, and a missing closing quote lets the item run to
// the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaTextRule,
    ::testing::Values(
        CommaCase{u"a,b,c", {u"a", u"b", u"c"}}, CommaCase{u"", {}}, CommaCase{u"   \t ", {}},
        CommaCase{u" a , b ", {u"a", u"b"}},
        // blanks and control characters end an unquoted item
        CommaCase{u"a b", {u"a", u"b"}},
        CommaCase{u"a\tb\x01"
                  u"c",
                  {u"a", u"b", u"c"}},
        CommaCase{u"a\u00A0b", {u"a\u00A0b"}}, // a no-break space is not a blank
        // empty items
        CommaCase{u",a", {u"", u"a"}}, CommaCase{u"a,,b", {u"a", u"", u"b"}},
        CommaCase{u"a, ,b", {u"a", u"", u"b"}}, CommaCase{u"a,", {u"a", u""}},
        CommaCase{u"a,  ", {u"a", u""}}, CommaCase{u",", {u"", u""}}, CommaCase{u"\"\"", {u""}},
        // quoted items
        CommaCase{u"\"a b,c\",d", {u"a b,c", u"d"}},
        CommaCase{u"\"say \"\"hi\"\"\",x", {u"say \"hi\"", u"x"}},
        CommaCase{u"\"open, to the end", {u"open, to the end"}},
        CommaCase{u"\"ab\"cd,e", {u"ab", u"cd", u"e"}}, CommaCase{u"\" padded \"", {u" padded "}},
        CommaCase{u"ab\"cd\"", {u"ab\"cd\""}}, // a quote inside an item is an ordinary character
        CommaCase{u"\"C:\\Zorvan\\ZNmTnomi.exe\",\"\",x y",
                  {u"C:\\Zorvan\\ZNmTnomi.exe", u"", u"x", u"y"}},
        CommaCase{u"\"ZNmTnomi\",\"ZNmTnomi\",\"ZNmTnomi\",\"ZNmTnomi\"",
                  {u"ZNmTnomi", u"ZNmTnomi", u"ZNmTnomi", u"ZNmTnomi"}}),
    zvtest::NameByText([](const CommaCase& c) { return std::u16string_view(c.text); }));

TEST(CommaTextGet, QuotesOnlyWhatNeedsItAndReadsBack) {
    TStringList l{u"", u"a b", u"x\"y", u"p,q", u"plain", u" lead", u"tab\there"};
    // The empty first item is written as nothing, since the comma after it already marks it. The
    // tab is quoted because a control character would end an unquoted item.
    EXPECT_EQ(l.CommaText(), u",\"a b\",\"x\"\"y\",\"p,q\",plain,\" lead\",\"tab\there\"");
    EXPECT_EQ(FromComma(l.CommaText()), l);
    // A lone empty item has no comma to mark it and needs the quotes; without them the text would
    // be empty and read back as a list of no items.
    EXPECT_EQ(TStringList{u""}.CommaText(), u"\"\"");
    EXPECT_EQ(FromComma(TStringList{u""}.CommaText()), TStringList{u""});
    EXPECT_EQ(TStringList{}.CommaText(), u"");
}

// Bounded random input: never crashes or hangs, and what it reads writes back to the same list.
TEST(CommaTextRandom, AnyTextGivesAListThatRoundTrips) {
    // Mostly characters that mean something to the splitter, so that short texts reach its odd
    // paths; the zero shows that text does not end there.
    const char16_t alphabet[] = {u'a', u'b', u' ', u',', u'"', u'\t', u'\0', u'\u00E9', u'\r'};
    std::mt19937 rng(20240601);
    // The limit is checked between rounds, so a slow machine runs fewer rounds instead of failing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 3000 && std::chrono::steady_clock::now() < deadline; ++round) {
        UnicodeString text;
        const int len = static_cast<int>(rng() % 24);
        for (int i = 0; i < len; ++i)
            text += alphabet[rng() % std::size(alphabet)];
        TStringList l = FromComma(text);
        EXPECT_EQ(FromComma(l.CommaText()), l) << ustr::ToUtf8(text);
        // Without a quote no item can hold a blank, a control character or a comma, as each of
        // them ends the item. Quoted items may hold them, so such texts get the round trip check
        // only.
        if (text.find(u'"') == UnicodeString::npos) {
            for (const auto& item : l) {
                EXPECT_EQ(ustr::Trim(item), item);
                for (char16_t c : item)
                    EXPECT_TRUE(c > u' ' && c != u',') << ustr::ToUtf8(text);
            }
        }
    }
}

TEST(CommaTextRandom, AnyListRoundTrips) {
    // Here the characters go straight into the items, so the writer meets leading blanks, commas
    // and quotes that it must protect.
    const char16_t alphabet[] = {u'a', u' ', u',', u'"', u'\t', u'\u00F1'};
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        TStringList l;
        // Up to four items of up to five characters, so the empty list and the lone empty item can
        // come up too.
        const int n = static_cast<int>(rng() % 5);
        for (int k = 0; k < n; ++k) {
            UnicodeString item;
            const int len = static_cast<int>(rng() % 6);
            for (int i = 0; i < len; ++i)
                item += alphabet[rng() % std::size(alphabet)];
            l.Add(item);
        }
        EXPECT_EQ(FromComma(l.CommaText()), l) << ustr::ToUtf8(l.CommaText());
    }
}

TEST(StringListText, EveryLineEndsWithCrLf) {
    TStringList l{u"SELECT *", u"", u"  FROM NM_GOTRA"};
    // The last line gets its line end as well: three items, three CR LF pairs.
    EXPECT_EQ(l.Text(), u"SELECT *\r\n\r\n  FROM NM_GOTRA\r\n");
    EXPECT_EQ(TStringList{}.Text(), u"");
}

TEST(StringListText, SettingSplitsAtAnyLineBreak) {
    struct Case {
        const char16_t* text;
        // CR LF is one break, but LF CR is two, with an empty line between them. A break closes a
        // line and does not open another, so `a` with CR LF is one item and a bare CR LF is one
        // empty item.
        std::vector<UnicodeString> items;
    } cases[] = {
        {u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
        {u"a\r\n", {u"a"}},
        {u"a\r\n\r\n", {u"a", u""}},
        {u"\r\n", {u""}},
        {u"", {}},
        {u"a\n\rb", {u"a", u"", u"b"}},
    };
    for (const auto& c : cases) {
        TStringList l;
        l.SetText(c.text);
        EXPECT_EQ(Items(l), c.items) << ustr::ToUtf8(c.text);
        TStringList back;
        // The lists are compared and not the texts, because Text() writes CR LF whatever break was
        // read.
        back.SetText(l.Text());
        EXPECT_EQ(back, l);
    }
}

TEST(StringList, KeepsOrderAndDuplicates) {
    TStringList l;
    EXPECT_EQ(l.Add(u"b"), 0);
    EXPECT_EQ(l.Add(u"a"), 1);
    EXPECT_EQ(l.Add(u"b"), 2);
    l.Insert(0, u"c");
    // The list has four items by now, so index 4 is the place after the last one and the insertion
    // appends.
    l.Insert(4, u"z");
    EXPECT_EQ(Items(l), (std::vector<UnicodeString>{u"c", u"b", u"a", u"b", u"z"}));
    // Removes by position: the first `b` goes and the equal one further on stays.
    l.Delete(1);
    EXPECT_EQ(Items(l), (std::vector<UnicodeString>{u"c", u"a", u"b", u"z"}));
}

TEST(StringList, IndexOfIgnoresCaseOfAToZOnly) {
    TStringList l{u"x", u"año", u"Ébano"};
    // Matches because the ñ is the same on both sides and only A and O differ in case; É and é
    // below count as different letters.
    EXPECT_EQ(l.IndexOf(u"AñO"), 1);
    EXPECT_EQ(l.IndexOf(u"ébano"), -1);
    EXPECT_EQ(l.IndexOf(u"y"), -1);
}

TEST(StringList, IndexOutOfBoundsRaisesListError) {
    TStringList l{u"a"};
    EXPECT_THROW(l[1], EListError);
    EXPECT_THROW(l[-1], EListError);
    EXPECT_THROW(l.Delete(1), EListError);
    // With one item, index 1 would still be a valid place to insert, so the test goes beyond it.
    EXPECT_THROW(l.Insert(3, u"x"), EListError);
    // The refused calls must leave the list as it was.
    EXPECT_EQ(Items(l), std::vector<UnicodeString>{u"a"});
}

} // namespace
