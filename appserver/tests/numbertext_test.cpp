/*
 * Runs a table of texts through TextToDouble, checking which are taken whole as a finite number
 * and with what value, then reads one more while a decimal-comma locale is in force.
 */
#include "appserver/numbertext.h"
#include "platform/core/tests/decimalcommalocale.h"
#include <gtest/gtest.h>

namespace {

struct NumberCase {
    const char* name;
    const char16_t* text;
    bool ok;
    double value;
};

class NumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, ReadsTheWholeTextAsAFiniteNumber) {
    const NumberCase& c = GetParam();
    // No case expects -1, so a text accepted without a value being written fails the comparison.
    double v = -1;
    EXPECT_EQ(zsrv::TextToDouble(c.text, v), c.ok);
    // For a refused text only the result is checked; the 0 in those rows of the table is not
    // compared.
    if (c.ok) {
        EXPECT_DOUBLE_EQ(v, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberText,
                         ::testing::Values(NumberCase{"Decimal", u"1.5", true, 1.5},
                                           NumberCase{"BlanksAround", u"  -20 ", true, -20},
                                           NumberCase{"PlusSign", u"+3", true, 3},
                                           NumberCase{"NineDigits", u"800010037", true, 800010037},
                                           NumberCase{"Exponent", u"1e3", true, 1000},
                                           NumberCase{"DecimalComma", u"1,5", false, 0},
                                           NumberCase{"Empty", u"", false, 0},
                                           NumberCase{"Letters", u"abc", false, 0},
                                           NumberCase{"TrailingLetter", u"12x", false, 0},
                                           NumberCase{"Infinity", u"inf", false, 0},
                                           NumberCase{"NotANumber", u"nan", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumberTextLocale, ADecimalCommaLocaleChangesNothing) {
    bool ok = false;
    double v = 0;
    {
        // The locale lasts as long as this object. The results are kept outside the block and
        // checked after it ends, so the checks themselves run under the usual locale.
        DecimalCommaLocale spanish;
        if (!spanish.Available())
            GTEST_SKIP() << "no decimal-comma locale can be made here";
        ok = zsrv::TextToDouble(u"2.25", v);
    }
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(v, 2.25);
}

} // namespace
