#include "platform/core/usercode.h"
#include <gtest/gtest.h>

namespace {

struct CodeCase {
    const char* Name;
    UnicodeString Given, Code;
};

class UserCode : public testing::TestWithParam<CodeCase> {};

TEST_P(UserCode, KeepsLettersAndDigitsRaisedUpToEight) {
    EXPECT_EQ(UserCodeFromName(GetParam().Given), GetParam().Code);
}

INSTANTIATE_TEST_SUITE_P(Names, UserCode,
                         testing::Values(CodeCase{"short", u"ana", u"ANA"},
                                         CodeCase{"cut_to_eight", u"Administrador", u"ADMINIST"},
                                         CodeCase{"signs_and_spaces_dropped", u" j.l-2 b", u"JL2B"},
                                         CodeCase{"accents_dropped", u"José Núñez", u"JOSNEZ"},
                                         CodeCase{"none_left", u"¡-!", u""},
                                         CodeCase{"empty", u"", u""}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
