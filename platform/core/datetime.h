#pragma once
// TDateTime: days since 1899-12-30 as a double, the time of day in the fraction.
#include "platform/core/exceptions.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TDateTime {
    double Val = 0.0;
    TDateTime() = default;
    constexpr explicit TDateTime(double v) : Val(v) {}
    bool operator==(const TDateTime& o) const = default;
    auto operator<=>(const TDateTime& o) const = default;
};

namespace dt {

TDateTime Now();  // local date and time, milliseconds kept
TDateTime Date(); // today, time of day zero
// Raise EConvertError on an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms);
void DecodeDate(TDateTime t, int& year, int& month, int& day);
void DecodeTime(TDateTime t, int& hour, int& min, int& sec, int& msec);
int YearOf(TDateTime t);
TDateTime DateOf(TDateTime t); // time of day dropped

// ISO text "YYYY-MM-DD HH:MM:SS.mmm" (how the stores keep dates) and back; ParseIso accepts the
// date alone too. ParseIso raises EConvertError on bad text.
std::string ToIso(TDateTime t);
TDateTime ParseIso(std::string_view s);

// Strict ISO text: "YYYY-MM-DD", optionally followed by " HH:MM", ":SS" and "." with one to three
// digits of milliseconds (a "T" may stand for the blank). False for anything else or an
// impossible date or time; nothing raised, for readers that go through many values.
bool TryParseIso(std::string_view s, TDateTime& out);
bool TryParseIso(std::u16string_view s, TDateTime& out);
// The 23 characters "YYYY-MM-DD HH:MM:SS.mmm" of t into out, when that text reads back
// (TryParseIso) as exactly t; false for a value it cannot hold (finer than a millisecond, or out
// of the years 1 to 9999).
constexpr std::size_t kIsoLength = 23;
void FormatIso(TDateTime t, char (&out)[kIsoLength]); // to the nearest millisecond
bool ExactIso(TDateTime t, char (&out)[kIsoLength]);

// Process-wide format settings, as the platform's FormatSettings: the short date format uses the
// letters d, M, y ("dd/MM/yyyy"); the long time format h, n or m, s ("hh:nn:ss").
struct FormatSettingsT {
    UnicodeString ShortDateFormat = u"dd/MM/yyyy";
    UnicodeString LongTimeFormat = u"hh:nn:ss";
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    char16_t DecimalSeparator = u'.';
};
FormatSettingsT& FormatSettings();

// Text forms with the process-wide settings. DateTimeToStr leaves out a zero time of day.
UnicodeString FormatDate(TDateTime t, std::u16string_view format);
UnicodeString DateToStr(TDateTime t);
UnicodeString TimeToStr(TDateTime t);
UnicodeString DateTimeToStr(TDateTime t);
// Reads text in the short date format (day, month, year order taken from it), optionally
// followed by a time. Raises EConvertError naming the text when it is not a date.
TDateTime StrToDateTime(std::u16string_view s);
bool TryStrToDateTime(std::u16string_view s, TDateTime& out);

} // namespace dt
