/*
 * Pins the conversion between UTF-8 and UTF-16, trimming, case changes limited to A to Z, and the
 * reading and writing of integers. Broken UTF text is not refused but gets U+FFFD in place of the
 * bad parts, whereas text that is no integer raises EConvertError from StrToInt and gives false
 * from TryStrToInt. Valid and invalid integers have a table each.
 */
#include "platform/core/exceptions.h"
#include "platform/core/tests/casename.h"
#include "platform/core/ustring.h"
#include <gtest/gtest.h>

namespace {

TEST(Utf, ValidTextRoundTrips) {
    for (const char* s : {"", "ABC", "Nómina", "Parámetros prima de antigüedad", "\xe2\x82\xac",
                          "\xf0\x9f\x98\x80"}) {
        UnicodeString u = ustr::FromUtf8(s);
        EXPECT_EQ(ustr::ToUtf8(u), s);
    }
    // U+1F600 lies beyond 16 bits and becomes a surrogate pair: less 0x10000 it is 0xF600, whose
    // upper ten bits give D83D and lower ten DE00.
    EXPECT_EQ(ustr::FromUtf8("\xf0\x9f\x98\x80"), (UnicodeString{0xD83D, 0xDE00}));
    EXPECT_EQ(ustr::FromUtf8("a\0b"), u"a"); // a C string ends at its zero
    // Only a view with its length given carries the zero across.
    EXPECT_EQ(ustr::FromUtf8(std::string_view("a\0b", 3)), UnicodeString(u"a\0b", 3));
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        // The number of replacements is pinned too: the two bytes E2 82 give two, while the three
        // bytes of an encoded surrogate give one.
        std::string_view utf8;
        UnicodeString utf16;
    } cases[] = {
        {"\xc0\xaf", u"\uFFFD"},         // overlong slash
        {"\xe2\x82", u"\uFFFD\uFFFD"},   // cut short
        {"\xed\xa0\x80", u"\uFFFD"},     // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD"}, // beyond U+10FFFF
        {"a\xff"
         "b",
         u"a\uFFFDb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ustr::FromUtf8(c.utf8), c.utf16) << c.utf8;
    // Half a surrogate pair has no UTF-8 form; it is written as EF BF BD, which is U+FFFD.
    EXPECT_EQ(ustr::ToUtf8(UnicodeString{u'a', 0xD800, u'b'}), "a\xef\xbf\xbd"
                                                               "b");
    EXPECT_EQ(ustr::ToUtf8(UnicodeString{0xDC00}), "\xef\xbf\xbd");
}

TEST(TrimText, RemovesEverythingUpToBlankAtTheEnds) {
    // The length is given because the text starts with a zero, which would otherwise end it at
    // once.
    EXPECT_EQ(ustr::Trim(UnicodeString(u"\0\t\x1f a b \r\n", 10)), u"a b");
    EXPECT_EQ(ustr::Trim(u"\u00A0a\u00A0"), u"\u00A0a\u00A0");
    EXPECT_EQ(ustr::Trim(u"   "), u"");
    EXPECT_EQ(ustr::TrimLeft(u" a "), u"a ");
    EXPECT_EQ(ustr::TrimRight(u" a "), u" a");
}

TEST(UpperAZ, RaisesOnlyAToZ) {
    // `{` follows z directly in the character table, so it shows that the range stops at z.
    EXPECT_EQ(ustr::UpperAZ(u"and año ábc z{"), u"AND AñO áBC Z{");
    EXPECT_TRUE(ustr::SameTextAZ(u"Andes", u"aNDES"));
    EXPECT_FALSE(ustr::SameTextAZ(u"ñ", u"Ñ"));
    // A text that is only the beginning of the other is not the same text.
    EXPECT_FALSE(ustr::SameTextAZ(u"ab", u"abc"));
}

TEST(LowerAZ, LowersOnlyAToZ) {
    // `@` and `[` are the neighbours of A and Z, one on each side, and must stay as they are.
    EXPECT_EQ(ustr::LowerAZ(u"HTTPS AÑO ÁBC Z@["), u"https aÑo Ábc z@[");
}

struct IntCase {
    const char16_t* text;
    int32_t value;
};

void PrintTo(const IntCase& c, std::ostream* os) {
    *os << ustr::ToUtf8(c.text);
}

class StrToIntValid : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntValid, Converts) {
    EXPECT_EQ(ustr::StrToInt(GetParam().text), GetParam().value);
}

// Both `$` and `0x` mark hexadecimal, and a sign goes before the mark: -$10 is -16. Leading zeros
// do not mean octal.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntValid,
    ::testing::Values(IntCase{u"0", 0}, IntCase{u"866", 866}, IntCase{u" 12 ", 12},
                      IntCase{u"+7", 7}, IntCase{u"-2147483648", INT32_MIN},
                      IntCase{u"2147483647", INT32_MAX}, IntCase{u"$1F", 31}, IntCase{u"0x1f", 31},
                      IntCase{u"-$10", -16}, IntCase{u"007", 7}),
    zvtest::NameByText([](const IntCase& c) { return std::u16string_view(c.text); }));

class StrToIntInvalid : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(StrToIntInvalid, RaisesConvertErrorNamingTheText) {
    try {
        ustr::StrToInt(GetParam());
        // Reached only when StrToInt returned without raising, which is the failure here.
        FAIL() << ustr::ToUtf8(GetParam());
    } catch (const EConvertError& e) {
        EXPECT_NE(e.Message().find(u"'" + UnicodeString(GetParam()) + u"'"), UnicodeString::npos);
    }
    int32_t v = 99;
    EXPECT_FALSE(ustr::TryStrToInt(GetParam(), v));
}

// Holds the first value past each end of the 32-bit range, and one of twenty digits that would not
// fit in 64 bits either. Digits of other scripts are refused, as are a sign or a hexadecimal mark
// with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntInvalid,
    ::testing::Values(u"", u"  ", u"12a", u"2147483648", u"-2147483649", u"1.5", u"1 2", u"$",
                      u"0x", u"+", u"--1", u"\u0661\u0662", u"99999999999999999999"),
    zvtest::NameByText([](const char16_t* t) { return std::u16string_view(t); }));

TEST(IntToStrText, PlainDecimal) {
    EXPECT_EQ(ustr::IntToStr(-32768), u"-32768");
    EXPECT_EQ(ustr::IntToStr(0), u"0");
}

} // namespace
