// The checks of a year range before it is posted: what is refused, what is only asked about.
#include "module/data/yearranges.h"
#include <gtest/gtest.h>

namespace {

TDateTime D(int y, int m, int d) {
    return dt::EncodeDate(y, m, d);
}

// Passing std::nullopt as the end makes a range with no final date, which the overlap check treats
// as running on without limit.
TYearRange R(int year, TDateTime start, std::optional<TDateTime> end) {
    return TYearRange{year, start, end};
}

// One range to check, the ranges already present, and the exact texts expected back.
struct RangeCase {
    const char* name;
    TYearRange range;
    std::vector<TYearRange> others;
    const char16_t* refusal; // empty: none
    // In the order they are produced: first the one about the year, then one for each overlapping
    // range in the order of others. A refusal returns early, so it comes with none.
    std::vector<const char16_t*> warnings;
};

class YearRangeChecks : public ::testing::TestWithParam<RangeCase> {};

TEST_P(YearRangeChecks, RefuseOrWarnAsAClerkWouldBeTold) {
    const RangeCase& c = GetParam();
    const TYearRangeCheck check = CheckYearRange(c.range, c.others);
    EXPECT_EQ(check.Refusal, UnicodeString(c.refusal));
    // Converted to strings so that the comparison is of texts and not of pointers.
    std::vector<UnicodeString> expected(c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(check.Warnings, expected);
}

// The neighbour for the boundary cases. It ends on 30/06/2024, so a range from 01/07 does not
// overlap it, while one from 30/06 shares that day and does.
const TYearRange kFirstHalf = R(2024, D(2024, 1, 1), D(2024, 6, 30));

// A range is outside its year only if it starts in a later year or ends in an earlier one. From
// 01/03/2024 to 28/02/2025 with year 2024 neither holds, so there is no warning; with year 2023, a
// start in 2024 gives one. An open range can only be outside by its start.
INSTANTIATE_TEST_SUITE_P(
    Ranges, YearRangeChecks,
    ::testing::Values(
        RangeCase{"StartAfterEnd",
                  R(2024, D(2024, 3, 1), D(2024, 2, 29)),
                  {},
                  u"La Fecha Inicial 01/03/2024 es posterior a la Fecha Final 29/02/2024.",
                  {}},
        // The time of day does not count: a range of one day is whole.
        RangeCase{"OneDayWithTimes",
                  R(2024, TDateTime(D(2024, 3, 1).Val + 0.75), TDateTime(D(2024, 3, 1).Val + 0.25)),
                  {},
                  u"",
                  {}},
        RangeCase{"NoEndIsOpen", R(2024, D(2024, 3, 1), std::nullopt), {}, u"", {}},
        RangeCase{"RunsIntoTheNextYear", R(2024, D(2024, 3, 1), D(2025, 2, 28)), {}, u"", {}},
        RangeCase{"WhollyAfterItsYear",
                  R(2023, D(2024, 1, 1), D(2024, 12, 31)),
                  {},
                  u"",
                  {u"El período del 01/01/2024 al 31/12/2024 queda fuera del año 2023."}},
        RangeCase{"WhollyBeforeItsYear",
                  R(2025, D(2024, 7, 1), D(2024, 12, 31)),
                  {},
                  u"",
                  {u"El período del 01/07/2024 al 31/12/2024 queda fuera del año 2025."}},
        RangeCase{"NextDayAfterAnotherIsNoOverlap",
                  R(2024, D(2024, 7, 1), D(2024, 12, 31)),
                  {kFirstHalf},
                  u"",
                  {}},
        RangeCase{"SharedBoundaryDay",
                  R(2024, D(2024, 6, 30), D(2024, 12, 31)),
                  {kFirstHalf},
                  u"",
                  {u"El período del 30/06/2024 al 31/12/2024 se cruza con el período del "
                   u"01/01/2024 al 30/06/2024 del año 2024."}},
        RangeCase{"OpenEndedOtherCoversLaterRanges",
                  R(2025, D(2025, 1, 1), D(2025, 6, 30)),
                  {kFirstHalf, R(2024, D(2024, 7, 1), std::nullopt)},
                  u"",
                  {u"El período del 01/01/2025 al 30/06/2025 se cruza con el período del "
                   u"01/07/2024 sin fecha final del año 2024."}},
        RangeCase{"OutsideAndOverlapBothSaid",
                  R(2030, D(2024, 2, 1), D(2024, 2, 29)),
                  {kFirstHalf},
                  u"",
                  {u"El período del 01/02/2024 al 29/02/2024 queda fuera del año 2030.",
                   u"El período del 01/02/2024 al 29/02/2024 se cruza con el período del "
                   u"01/01/2024 al 30/06/2024 del año 2024."}}),
    [](const ::testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

// Each warning is followed by a line break and the question comes last, so an empty list would
// give the question alone.
TEST(YearRangeQuestion, ListsEachWarningThenAsks) {
    EXPECT_EQ(YearRangeQuestion({u"Uno.", u"Dos."}), u"Uno.\nDos.\n¿Grabar de todos modos?");
}

} // namespace
