/*
 * Converts between TDateTime, a double counting days from 1899-12-30 with the time as a fraction,
 * and calendar fields, ISO text and text shaped by the format settings. On the way in, fields are
 * range-checked and then turned into a day number and a fraction, mostly by Compose. On the way
 * out, Split separates day and milliseconds, and PartsOf turns them into fields for the decoders
 * and formatters. FormatSettings is the shared state that the localized formatting and parsing
 * read on each call.
 */
#include "platform/core/datetime.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace dt {
namespace {

// Days from 1970-01-01 for a civil date (proleptic Gregorian), after H. Hinnant's algorithm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the year's end. 2000-03-01 gives era 5, doy 0 and doe 0, hence 5 * 146097 -
    // 719468 = 11017.
    y -= m <= 2;
    // Integer division rounds toward zero; taking 399 off first makes negative years round down,
    // which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: 11017 becomes 730485 after the shift, which is era 5 with doe 0, and
// so 1 March 2000.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: doe 146096 would otherwise give 146000 / 365 = 400, one year too many.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, which the next line
    // moves into the following calendar year.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

constexpr int64_t kEpochOffset = 25569; // 1970-01-01 as days since 1899-12-30

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int DaysInMonth(int y, int m) {
    static const int t[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : t[m - 1];
}

// Whole days and milliseconds of the day; negative dates keep their time as a positive fraction
// of the day, as the platform does.
void Split(TDateTime t, int64_t& days, int64_t& msOfDay) {
    // Truncation, not floor: -1.25 splits into day -1 and a fraction of 0.25, which is 1899-12-29
    // 06:00.
    double whole = std::trunc(t.Val);
    double frac = std::fabs(t.Val - whole);
    days = static_cast<int64_t>(whole);
    msOfDay = static_cast<int64_t>(std::llround(frac * 86400000.0));
    // A fraction just under a whole day can round up to 86400000. It is held at 23:59:59.999,
    // because the day has already been fixed and hour 24 does not exist.
    if (msOfDay >= 86400000)
        msOfDay = 86399999;
}

// The month is checked before DaysInMonth uses it as a table index, so the order of the tests
// matters.
bool ValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}
bool ValidTime(int hour, int min, int sec, int msec) {
    return hour >= 0 && hour <= 23 && min >= 0 && min <= 59 && sec >= 0 && sec <= 59 && msec >= 0 &&
           msec <= 999;
}

// The value of a checked date and time; every way in computes it here, so the same text or
// parts always give the same bits.
TDateTime Compose(int y, int mo, int d, int h, int mi, int s, int ms) {
    const double date = static_cast<double>(
        DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) + kEpochOffset);
    // Milliseconds of the day as a whole number: exactly the double the step-by-step sum gives.
    const double time = static_cast<double>(((h * 60 + mi) * 60 + s) * 1000 + ms) / 86400000.0;
    // Mirror of Split: before 1899-12-30 the time is subtracted, so day -1 at 06:00 is -1.25 and
    // not -0.75.
    return TDateTime(date >= 0 ? date + time : date - time);
}

// Exactly N decimal digits; a wrong character only marks `bad`, so that a whole text is read
// without a branch per character.
template <int N, class C> int Digits(const C* p, bool& bad) {
    int r = 0;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        // Characters below '0' wrap to huge unsigned values, so one comparison refuses both sides
        // of the digit range. Once bad is set the returned number means nothing.
        const auto d = static_cast<std::uint32_t>(p[i]) - static_cast<std::uint32_t>('0');
        bad |= d > 9;
        r = r * 10 + static_cast<int>(d);
    }
    return r;
}

// Shared by the 8-bit and the 16-bit text.
template <class C> bool ParseIsoText(const C* p, std::size_t n, TDateTime& out) {
    // Accepts lengths of 10, 16, 19 and 21 to 23 characters. Each length test comes before the
    // reads that depend on it, and out is written only on success.
    if (n < 10 || p[4] != '-' || p[7] != '-')
        return false;
    bool bad = false;
    const int y = Digits<4>(p, bad), mo = Digits<2>(p + 5, bad), d = Digits<2>(p + 8, bad);
    int h = 0, mi = 0, s = 0, ms = 0;
    if (n > 10) {
        if ((p[10] != ' ' && p[10] != 'T') || n < 16 || p[13] != ':')
            return false;
        h = Digits<2>(p + 11, bad);
        mi = Digits<2>(p + 14, bad);
        if (n > 16) {
            if (p[16] != ':' || n < 19)
                return false;
            s = Digits<2>(p + 17, bad);
            if (n > 19) {
                // One to three digits of fraction; more are refused rather than cut.
                if (p[19] != '.' || n < 21 || n > 23)
                    return false;
                const C* f = p + 20;
                // Scales the fraction to milliseconds by its digit count: ".7" is 700, ".07" is 70
                // and ".007" is 7.
                ms = n == 21   ? Digits<1>(f, bad) * 100
                     : n == 22 ? Digits<2>(f, bad) * 10
                               : Digits<3>(f, bad);
            }
        }
    }
    if (bad || !ValidDate(y, mo, d) || !ValidTime(h, mi, s, ms))
        return false;
    out = Compose(y, mo, d, h, mi, s, ms);
    return true;
}

} // namespace

TDateTime EncodeDate(int year, int month, int day) {
    if (!ValidDate(year, month, day))
        throw EConvertError(u"Fecha no válida");
    return Compose(year, month, day, 0, 0, 0, 0);
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    if (!ValidTime(hour, min, sec, msec))
        throw EConvertError(u"Hora no válida");
    // A time alone is a fraction of day zero: 06:00 gives 21600000 / 86400000 = 0.25.
    return TDateTime((((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / 86400000.0);
}

TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    if (!ValidDate(y, mo, d))
        throw EConvertError(u"Fecha no válida");
    if (!ValidTime(h, mi, s, ms))
        throw EConvertError(u"Hora no válida");
    return Compose(y, mo, d, h, mi, s, ms);
}

bool TryParseIso(std::string_view s, TDateTime& out) {
    return ParseIsoText(s.data(), s.size(), out);
}
bool TryParseIso(std::u16string_view s, TDateTime& out) {
    return ParseIsoText(s.data(), s.size(), out);
}

namespace {

struct Parts {
    int Y, Mo, D, H, Mi, S, Ms;
};

// The date and time of day of whole days since 1899-12-30 and milliseconds of that day.
Parts PartsOf(int64_t days, int64_t msOfDay) {
    // Expects msOfDay from 0 to 86399999. For example, 3723004 gives 01:02:03.004.
    Parts p{};
    CivilFromDays(days - kEpochOffset, p.Y, p.Mo, p.D);
    p.H = static_cast<int>(msOfDay / 3600000);
    p.Mi = static_cast<int>(msOfDay / 60000 % 60);
    p.S = static_cast<int>(msOfDay / 1000 % 60);
    p.Ms = static_cast<int>(msOfDay % 1000);
    return p;
}

Parts PartsOf(TDateTime t) {
    int64_t days, ms;
    Split(t, days, ms);
    return PartsOf(days, ms);
}

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                          "34353637383940414243444546474849505152535455565758596061626364656667"
                          "6869707172737475767778798081828384858687888990919293949596979899";

void PutIso(const Parts& t, char (&out)[kIsoLength]) {
    // The two digits of v start at 2 * v in kPairs, so 7 copies "07" from offset 14. v must lie
    // within 0 to 99.
    auto put2 = [&out](std::size_t at, int v) { std::memcpy(out + at, kPairs + 2 * v, 2); };
    if (t.Y >= 0 && t.Y <= 9999) {
        put2(0, t.Y / 100);
        put2(2, t.Y % 100);
    } else { // a value no date has: its last four digits, as the text always had them
        int v = t.Y;
        for (int i = 3; i >= 0; --i, v /= 10)
            out[i] = static_cast<char>('0' + v % 10);
    }
    out[4] = '-';
    put2(5, t.Mo);
    out[7] = '-';
    put2(8, t.D);
    out[10] = ' ';
    put2(11, t.H);
    out[13] = ':';
    put2(14, t.Mi);
    out[16] = ':';
    put2(17, t.S);
    out[19] = '.';
    // Milliseconds are one digit plus a pair: 45 gives '0' and "45". Position 22 is the last one
    // written, and no terminating zero follows.
    out[20] = static_cast<char>('0' + t.Ms / 100);
    put2(21, t.Ms % 100);
}

} // namespace

void FormatIso(TDateTime t, char (&out)[kIsoLength]) {
    PutIso(PartsOf(t), out);
}

// Succeeds only when the text stands for t with nothing lost. FormatIso, by contrast, rounds to
// the nearest millisecond and does not report it.
bool ExactIso(TDateTime t, char (&out)[kIsoLength]) {
    const double v = t.Val;
    // The negated range also catches NaN, and it must come before the cast, which is undefined for
    // NaN and for values too large for int64_t.
    if (!(v > -693594.0 && v < 2958466.0))
        return false; // years 1 to 9999; nan
    // The parts are only a guess, checked below: what they compose to must be v, bit for bit.
    const auto days = static_cast<int64_t>(v); // toward zero: negative dates keep a positive time
    const double whole = static_cast<double>(days);
    const auto ms = static_cast<int64_t>((v >= whole ? v - whole : whole - v) * 86400000.0 + 0.5);
    if (ms >= 86400000)
        return false;
    const Parts p = PartsOf(days, ms);
    const TDateTime back = Compose(p.Y, p.Mo, p.D, p.H, p.Mi, p.S, p.Ms);
    // Compares bits, not numbers, so -0.0 is refused although it equals 0.0. -0.25 fails as well,
    // because day zero at 06:00 composes to +0.25.
    if (std::memcmp(&back.Val, &v, sizeof v) != 0)
        return false;
    PutIso(p, out);
    return true;
}

void DecodeDate(TDateTime t, int& year, int& month, int& day) {
    const Parts p = PartsOf(t);
    year = p.Y;
    month = p.Mo;
    day = p.D;
}

void DecodeTime(TDateTime t, int& hour, int& min, int& sec, int& msec) {
    const Parts p = PartsOf(t);
    hour = p.H;
    min = p.Mi;
    sec = p.S;
    msec = p.Ms;
}

int YearOf(TDateTime t) {
    int y, m, d;
    DecodeDate(t, y, m, d);
    return y;
}

TDateTime DateOf(TDateTime t) {
    // Truncating keeps the calendar day for negative values: -1.25 gives -1, where floor would
    // give -2, the day before.
    return TDateTime(std::trunc(t.Val));
}

TDateTime Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t tt = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&tt, &local);
    // tm holds whole seconds only, so the milliseconds come from the same clock reading; a second
    // reading could fall in another second.
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // tm_sec reads 60 during a leap second, which no TDateTime holds
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, std::min(local.tm_sec, 59), ms);
}

TDateTime Date() {
    return DateOf(Now());
}

// Rounds as FormatIso does, but a year above 9999 is printed with all its digits instead of the
// last four.
std::string ToIso(TDateTime t) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, mi, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return buf;
}

TDateTime ParseIso(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    // sscanf needs a terminating zero, which a string_view does not promise.
    std::string str(s);
    int n = std::sscanf(str.c_str(), "%4d-%2d-%2d%*[ T]%2d:%2d:%2d.%3d", &y, &mo, &d, &h, &mi, &sec,
                        &ms);
    // The three date fields are required. Time fields missing from the text keep their zeros, so a
    // date alone means midnight; EncodeDateTime then checks the ranges.
    if (n < 3)
        throw EConvertError(u"'" + ustr::FromUtf8(s) + u"' no es una fecha válida");
    return EncodeDateTime(y, mo, d, h, mi, sec, ms);
}

// Built on the first call and then shared by the whole process. The reference is writable, so a
// change affects later formatting and parsing.
FormatSettingsT& FormatSettings() {
    static FormatSettingsT settings;
    return settings;
}

UnicodeString FormatDate(TDateTime t, std::u16string_view format) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, mi, s, ms);
    auto pad = [](int v, int w) {
        UnicodeString r = ustr::IntToStr(v);
        // Only pads, never cuts: a value wider than w comes out whole.
        while (static_cast<int>(r.size()) < w)
            r.insert(r.begin(), u'0');
        return r;
    };
    UnicodeString out;
    bool lastWasHour = false;
    for (std::size_t i = 0; i < format.size();) {
        char16_t c = format[i];
        std::size_t n = 1;
        // Works on runs of one repeated character, whose length picks the form: for 5 March, "d/M"
        // gives 5 and 3, while "dd/MM" gives 05 and 03.
        while (i + n < format.size() && format[i + n] == c)
            ++n;
        switch (c) {
        case u'd':
            out += n >= 2 ? pad(d, 2) : ustr::IntToStr(d);
            break;
        case u'M':
            out += n >= 2 ? pad(mo, 2) : ustr::IntToStr(mo);
            break;
        case u'y':
            // One or two letters give the last two digits, so 2024 becomes 24; three or more give
            // at least four digits.
            out += n <= 2 ? pad(y % 100, 2) : pad(y, 4);
            break;
        case u'h':
        case u'H':
            out += n >= 2 ? pad(h, 2) : ustr::IntToStr(h);
            break;
        case u'n':
            out += n >= 2 ? pad(mi, 2) : ustr::IntToStr(mi);
            break;
        case u'm':
            // "m" after an hour means minutes, elsewhere the month
            if (lastWasHour)
                out += n >= 2 ? pad(mi, 2) : ustr::IntToStr(mi);
            else
                out += n >= 2 ? pad(mo, 2) : ustr::IntToStr(mo);
            break;
        case u's':
            out += n >= 2 ? pad(s, 2) : ustr::IntToStr(s);
            break;
        case u'z':
            // Three digits whatever the length of the run.
            out += pad(ms, 3);
            break;
        case u'/':
            out.append(n, FormatSettings().DateSeparator);
            break;
        case u':':
            out.append(n, FormatSettings().TimeSeparator);
            break;
        default:
            // Other characters are copied as they stand. There is no quoting, so a field letter
            // inside literal text is still replaced.
            out.append(n, c);
            break;
        }
        // Colons and spaces keep the flag, so the mm in "hh:mm" is minutes. Another field clears
        // it, so the mm in "hh:nn dd/mm" is the month.
        if (c == u'h' || c == u'H')
            lastWasHour = true;
        else if (c != u':' && c != u' ')
            lastWasHour = false;
        i += n;
    }
    return out;
}

UnicodeString DateToStr(TDateTime t) {
    UnicodeString f = ustr::Trim(FormatSettings().ShortDateFormat);
    return FormatDate(t, f.empty() ? u"dd/MM/yyyy" : f);
}

UnicodeString TimeToStr(TDateTime t) {
    return FormatDate(t, FormatSettings().LongTimeFormat);
}

UnicodeString DateTimeToStr(TDateTime t) {
    int h, mi, s, ms;
    DecodeTime(t, h, mi, s, ms);
    // Midnight is shown as a date alone. The test uses decoded fields, so a remainder that rounds
    // to zero milliseconds counts as midnight too.
    if (h == 0 && mi == 0 && s == 0 && ms == 0)
        return DateToStr(t);
    return DateToStr(t) + u" " + TimeToStr(t);
}

// Reads up to six numbers between separators and assigns the first three by the order in the short
// date format. The rest are hour, minute and second. out is left unchanged on failure.
bool TryStrToDateTime(std::u16string_view text, TDateTime& out) {
    UnicodeString s = ustr::Trim(text);
    // order of day, month and year as the short date format gives them
    UnicodeString fmt = ustr::Trim(FormatSettings().ShortDateFormat);
    if (fmt.empty())
        fmt = u"dd/MM/yyyy";
    char order[3];
    int k = 0;
    for (char16_t c : fmt) {
        char o = c == u'd' ? 'd' : (c == u'M' || c == u'm') ? 'm' : c == u'y' ? 'y' : 0;
        // A letter equal to the one before it is skipped, so "dd/MM/yyyy" reduces to d, m, y.
        // Testing k == 0 first avoids reading before the array.
        if (o && (k == 0 || order[k - 1] != o) && k < 3)
            order[k++] = o;
    }
    // A format that does not yield three fields falls back to day, month, year.
    if (k != 3) {
        order[0] = 'd';
        order[1] = 'm';
        order[2] = 'y';
    }
    int parts[6] = {0, 0, 0, 0, 0, 0};
    int digits[6] = {0, 0, 0, 0, 0, 0};
    int np = 0;
    std::size_t i = 0;
    while (i < s.size() && np < 6) {
        if (s[i] >= u'0' && s[i] <= u'9') {
            int v = 0, nd = 0;
            // Nine digits at most keep v within an int.
            while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && nd < 9) {
                v = v * 10 + (s[i] - u'0');
                ++i;
                ++nd;
            }
            parts[np] = v;
            digits[np] = nd;
            ++np;
        } else {
            char16_t c = s[i];
            // Separators are interchangeable and may repeat: "1-2-2024" reads the same as
            // "1/2/2024".
            bool sep = c == u'/' || c == u'-' || c == u'.' || c == u':' || c == u' ' ||
                       c == FormatSettings().DateSeparator || c == FormatSettings().TimeSeparator;
            if (!sep)
                return false;
            ++i;
        }
    }
    // Refuses text left over after six numbers, fewer than three numbers, and an hour without
    // minutes.
    if (i < s.size() || np < 3 || np == 4)
        return false;
    int y = 0, m = 0, d = 0;
    for (int j = 0; j < 3; ++j) {
        if (order[j] == 'd')
            d = parts[j];
        else if (order[j] == 'm')
            m = parts[j];
        else {
            y = parts[j];
            // Decided by the digits typed, not the value: "49" becomes 2049 and "50" becomes 1950,
            // while "0049" stays year 49.
            if (digits[j] <= 2)
                y += y < 50 ? 2000 : 1900;
        }
    }
    // The encoders do the range checks, so a date such as 31/2/2024 raises EConvertError there and
    // comes back as false.
    try {
        TDateTime date = EncodeDate(y, m, d);
        if (np >= 5) {
            TDateTime time = EncodeTime(parts[3], parts[4], np >= 6 ? parts[5] : 0, 0);
            date.Val += time.Val;
        }
        out = date;
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

TDateTime StrToDateTime(std::u16string_view s) {
    TDateTime t;
    if (!TryStrToDateTime(s, t))
        throw EConvertError(u"'" + UnicodeString(s) + u"' no es una fecha válida");
    return t;
}

} // namespace dt
