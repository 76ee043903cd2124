/*
 * Checks how a short code is made from a user's name and which spellings count as the same name.
 * Both suites run over tables of named cases; in a key case the first spelling is also the
 * expected key, and the others must lead to it.
 */
#include "platform/core/usercode.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

struct CodeCase {
    const char* Name;
    UnicodeString Given, Code;
};

class UserCode : public testing::TestWithParam<CodeCase> {};

TEST_P(UserCode, KeepsLettersAndDigitsRaisedUpToEight) {
    EXPECT_EQ(UserCodeFromName(GetParam().Given), GetParam().Code);
}

// Letters outside A to Z are dropped, not replaced by their base letter: José Núñez loses é, ú and
// ñ and leaves JOSNEZ. The limit counts the characters kept, so signs and blanks use up none of
// the eight.
INSTANTIATE_TEST_SUITE_P(Names, UserCode,
                         testing::Values(CodeCase{"short", u"ana", u"ANA"},
                                         CodeCase{"cut_to_eight", u"Administrador", u"ADMINIST"},
                                         CodeCase{"signs_and_spaces_dropped", u" j.l-2 b", u"JL2B"},
                                         CodeCase{"accents_dropped", u"José Núñez", u"JOSNEZ"},
                                         CodeCase{"none_left", u"¡-!", u""},
                                         CodeCase{"empty", u"", u""}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct KeyCase {
    const char* Name;
    std::vector<UnicodeString> Same; // all of one key, the first of them
};

class UserName : public testing::TestWithParam<KeyCase> {};

TEST_P(UserName, NamesThatDifferOnlyInCaseHaveOneKey) {
    const auto& same = GetParam().Same;
    for (const UnicodeString& name : same)
        EXPECT_EQ(UserNameKey(name), same.front()) << ustr::ToUtf8(name);
    EXPECT_EQ(UserNameKey(same.front()), same.front()); // a key is its own key
}

// Raising letters one by one would not be enough: ß has to become SS, a final ς has to meet σ, and
// e followed by U+0301 has to equal the single character É.
INSTANTIATE_TEST_SUITE_P(
    Names, UserName,
    testing::Values(KeyCase{"ascii", {u"ANA", u"ana", u" Ana "}},
                    KeyCase{"accented_capitals", {u"JOSÉ", u"José", u"josé", u"JOSé"}},
                    KeyCase{"n_with_tilde", {u"MUÑOZ", u"muñoz", u"MUñOZ"}},
                    KeyCase{"composed_or_not", {u"JOSÉ", u"Jose\u0301", u"JOSE\u0301"}},
                    KeyCase{"sharp_s", {u"STRASSE", u"straße", u"STRAẞE"}},
                    KeyCase{"greek_final_sigma", {u"ΣΊΣΥΦΟΣ", u"σίσυφος", u"Σίσυφος"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(UserName, OthersStayApart) {
    // Accents count in the key, although the code drops accented letters.
    EXPECT_NE(UserNameKey(u"JOSÉ"), UserNameKey(u"JOSE"));
    EXPECT_NE(UserNameKey(u"ANA"), UserNameKey(u"ANA MARÍA"));
}

} // namespace
