/*
 * Pins the date arithmetic on serial numbers: whole days counted from 1899-12-30, with the time of
 * day as the fraction. A table of dates goes through encoding and decoding, and plain tests cover
 * impossible input, times of day, ISO text and the local clock. Tests of the user's date formats
 * share a fixture that puts the process-wide settings back, since a changed short date format
 * would otherwise reach later tests.
 */
#include "platform/core/datetime.h"
#include <chrono>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>

namespace {

struct DateCase {
    int y, m, d;
    double serial;
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.y << '-' << c.m << '-' << c.d;
}

class SerialDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(SerialDates, EncodeAndDecodeAgreeWithThePlatformsDayNumbers) {
    const auto& c = GetParam();
    EXPECT_EQ(dt::EncodeDate(c.y, c.m, c.d).Val, c.serial);
    int y, m, d;
    dt::DecodeDate(TDateTime(c.serial), y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    // Adding 0.75 makes it 18:00, which must not round up into the next day: 9999-12-31 becomes
    // 2958465.75 and is still in the year 9999.
    EXPECT_EQ(dt::YearOf(TDateTime(c.serial + 0.75)), c.y);
}

// Day 0 and the day before it show the change of sign; the years 1 and 9999 are the ends of the
// range EncodeDate accepts, as 0 and 10000 raise in the test below.
INSTANTIATE_TEST_SUITE_P(Cases, SerialDates,
                         ::testing::Values(DateCase{1899, 12, 30, 0}, DateCase{1899, 12, 29, -1},
                                           DateCase{1900, 3, 1, 61}, DateCase{2000, 1, 1, 36526},
                                           DateCase{2000, 2, 29, 36585},
                                           DateCase{2024, 1, 1, 45292}, DateCase{1, 1, 1, -693593},
                                           DateCase{9999, 12, 31, 2958465}),
                         [](const auto& info) {
                             // gtest takes only letters, digits and underscores in a test name, so
                             // the minus signs of the printed form cannot be used here.
                             const DateCase& c = info.param;
                             return std::to_string(c.y) + "_" + std::to_string(c.m) + "_" +
                                    std::to_string(c.d);
                         });

TEST(EncodeDateTest, ImpossibleDatesAndTimesRaiseConvertError) {
    struct Case {
        // 2100 is divisible by 100 but not by 400, so it has no 29 February, whereas 2000 has one.
        int y, m, d;
    } bad[] = {{2023, 2, 29}, {2100, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
               {2024, 0, 1},  {0, 1, 1},     {10000, 1, 1}, {2024, 1, 0}};
    for (const auto& c : bad)
        EXPECT_THROW(dt::EncodeDate(c.y, c.m, c.d), EConvertError);
    EXPECT_NO_THROW(dt::EncodeDate(2000, 2, 29));
    EXPECT_THROW(dt::EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(dt::EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(dt::EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DecodeTimeTest, TimeOfDayRoundTripsToTheMillisecond) {
    TDateTime t = dt::EncodeDateTime(2024, 3, 5, 23, 59, 59, 999);
    int h, mi, s, ms;
    dt::DecodeTime(t, h, mi, s, ms);
    // The four parts are packed into one number, 235959999, so a fraction rounded up to the next
    // second or to midnight shows in a single comparison.
    EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 23 * 10000000 + 59 * 100000 + 59999);
    EXPECT_EQ(dt::DateOf(t), dt::EncodeDate(2024, 3, 5));
}

TEST(DecodeTimeTest, DatesBeforeTheEpochKeepTheirTimeAsAPositiveFraction) {
    // -1.25 is 1899-12-29 at 06:00
    int y, m, d, h, mi, s, ms;
    dt::DecodeDate(TDateTime(-1.25), y, m, d);
    // The whole part, -1, picks the day and the size of the fraction, 0.25, the time. So -1.25 is
    // later in the day than -1, although it is the smaller number.
    dt::DecodeTime(TDateTime(-1.25), h, mi, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
    EXPECT_EQ(h, 6);
    // Encoding must therefore subtract the time from a negative day: -1 - 0.25, not -1 + 0.25.
    EXPECT_EQ(dt::EncodeDateTime(1899, 12, 29, 6, 0, 0, 0).Val, -1.25);
}

TEST(IsoText, WritesAndReadsTheStoresForm) {
    TDateTime t = dt::EncodeDateTime(2024, 3, 5, 7, 8, 9, 10);
    EXPECT_EQ(dt::ToIso(t), "2024-03-05 07:08:09.010");
    // An exact comparison: the three decimals of the text are enough to build the same value
    // again.
    EXPECT_EQ(dt::ParseIso(dt::ToIso(t)), t);
    EXPECT_EQ(dt::ParseIso("2024-03-05"), dt::EncodeDate(2024, 3, 5));
    EXPECT_EQ(dt::ParseIso("2024-03-05T07:08:09"), dt::EncodeDateTime(2024, 3, 5, 7, 8, 9, 0));
    EXPECT_THROW(dt::ParseIso("abc"), EConvertError);
    // Well formed, but February has no 30th day; the form alone is not enough.
    EXPECT_THROW(dt::ParseIso("2024-02-30"), EConvertError);
}

// Restores the process-wide format settings after each test.
class FormatTest : public ::testing::Test {
protected:
    void TearDown() override { dt::FormatSettings() = saved_; }
    // Copied while the fixture is constructed, before the test body can change the settings; gtest
    // constructs a new fixture for each test.
    dt::FormatSettingsT saved_ = dt::FormatSettings();
};

TEST_F(FormatTest, FormatsWithThePlatformsLetters) {
    TDateTime t = dt::EncodeDateTime(2024, 3, 5, 7, 8, 9, 10);
    struct Case {
        const char16_t* format;
        const char16_t* text;
    } cases[] = {
        {u"dd/MM/yyyy", u"05/03/2024"}, {u"d/M/yy", u"5/3/24"}, {u"yyyy-MM-dd", u"2024-03-05"},
        {u"hh:nn:ss", u"07:08:09"},     {u"hh:mm", u"07:08"}, // m after an hour is the minute
        {u"dd-mm-yyyy", u"05-03-2024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dt::FormatDate(t, c.format), c.text) << ustr::ToUtf8(c.format);
    EXPECT_EQ(dt::DateToStr(t), u"05/03/2024");
    EXPECT_EQ(dt::DateTimeToStr(t), u"05/03/2024 07:08:09");
    // At midnight the time is left out altogether, not written as 00:00:00.
    EXPECT_EQ(dt::DateTimeToStr(dt::DateOf(t)), u"05/03/2024");
}

TEST_F(FormatTest, ReadsDatesInTheShortDateFormatsOrder) {
    EXPECT_EQ(dt::StrToDateTime(u"05/03/2024"), dt::EncodeDate(2024, 3, 5));
    // Blanks at the ends, single digits and a two-digit year are accepted; 24 is read as 2024.
    EXPECT_EQ(dt::StrToDateTime(u" 5/3/24 "), dt::EncodeDate(2024, 3, 5));
    EXPECT_EQ(dt::StrToDateTime(u"05/03/2024 07:08:09"),
              dt::EncodeDateTime(2024, 3, 5, 7, 8, 9, 0));
    dt::FormatSettings().ShortDateFormat = u"yyyy-MM-dd";
    EXPECT_EQ(dt::StrToDateTime(u"2024-03-05"), dt::EncodeDate(2024, 3, 5));
    // With the month first, 03/05/2024 is 5 March; the day-first format would make it 3 May.
    dt::FormatSettings().ShortDateFormat = u"MM/dd/yyyy";
    EXPECT_EQ(dt::StrToDateTime(u"03/05/2024"), dt::EncodeDate(2024, 3, 5));
    EXPECT_EQ(dt::DateToStr(dt::EncodeDate(2024, 3, 5)), u"03/05/2024");
}

TEST_F(FormatTest, TextThatIsNoDateRaisesConvertError) {
    // An incomplete date fails, and so does a valid one with something wrong after it. 05/13/2024
    // is not retried with the month first.
    for (const char16_t* bad :
         {u"", u"abc", u"31/02/2024", u"05/03", u"05/13/2024", u"05/03/2024x", u"05/03/2024 25:00"})
        EXPECT_THROW(dt::StrToDateTime(bad), EConvertError) << ustr::ToUtf8(bad);
}

// The stores' text of a date, to the millisecond; a value beyond the year 9999 keeps the last four
// digits of its year as it always did (and is no exact ISO text).
TEST(IsoTextTest, FormatsEveryDateAndKeepsOddValuesInTheirTwentyThreeCharacters) {
    // The array has room for the 23 characters and no closing zero, so each string below is built
    // with an explicit length.
    char text[dt::kIsoLength];
    dt::FormatIso(dt::EncodeDateTime(2024, 2, 29, 7, 5, 9, 30), text);
    EXPECT_EQ(std::string(text, sizeof text), "2024-02-29 07:05:09.030");
    dt::FormatIso(dt::EncodeDateTime(1, 1, 1, 0, 0, 0, 0), text);
    EXPECT_EQ(std::string(text, sizeof text), "0001-01-01 00:00:00.000");
    // Day ten million is far past 2958465, the last day of 9999; the half day is the 12:00
    // expected below.
    const TDateTime far(1e7 + 0.5);
    int y, m, d;
    dt::DecodeDate(far, y, m, d);
    ASSERT_GT(y, 9999);
    dt::FormatIso(far, text);
    char year[8];
    std::snprintf(year, sizeof year, "%04d", y % 10000);
    EXPECT_EQ(std::string(text, 4), year);
    // The date takes the first ten characters whatever the year, so the time still starts at
    // offset 10.
    EXPECT_EQ(std::string(text + 10, 13), " 12:00:00.000");
    EXPECT_FALSE(dt::ExactIso(far, text));
}

TEST(NowTest, IsTheLocalClock) {
    // the same clock as Now: time() reads a coarser one that can lag behind it
    auto wall = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    std::time_t before = wall();
    TDateTime now = dt::Now();
    std::time_t after = wall();
    // Turns whole clock seconds into a serial number: tm_year counts from 1900 and tm_mon from 0.
    // A leap second can give tm_sec 60, which is held at 59.
    auto serial = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        return dt::EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                  local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0)
            .Val;
    };
    EXPECT_GE(now.Val, serial(before));
    // `after` is cut to whole seconds while Now keeps its fraction, so the upper bound is one
    // second, 1/86400 of a day, later.
    EXPECT_LT(now.Val, serial(after) + 1.0 / 86400);
    // Taking the date part of today's date changes nothing, which shows that it carries no time of
    // day.
    EXPECT_EQ(dt::Date(), dt::DateOf(dt::Date()));
}

} // namespace
