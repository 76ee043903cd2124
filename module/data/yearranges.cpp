#include "module/data/yearranges.h"

namespace {

UnicodeString TwoDigits(int v) {
    return (v < 10 ? u"0" : u"") + ustr::IntToStr(v);
}

// dd/mm/yyyy, as the clerk types dates.
UnicodeString DateText(TDateTime d) {
    int y = 0, m = 0, day = 0;
    dt::DecodeDate(d, y, m, day);
    return TwoDigits(day) + u"/" + TwoDigits(m) + u"/" + ustr::IntToStr(y);
}

UnicodeString RangeText(const TYearRange& r) {
    return u"del " + DateText(r.Start) +
           (r.End ? u" al " + DateText(*r.End) : UnicodeString(u" sin fecha final"));
}

// Dates compare by day: a range is a set of whole days.
TDateTime Day(TDateTime d) {
    return dt::DateOf(d);
}

bool Overlap(const TYearRange& a, const TYearRange& b) {
    const bool aBeforeB = a.End && Day(*a.End) < Day(b.Start);
    const bool bBeforeA = b.End && Day(*b.End) < Day(a.Start);
    return !aBeforeB && !bBeforeA;
}

} // namespace

TYearRangeCheck CheckYearRange(const TYearRange& range, const std::vector<TYearRange>& others) {
    TYearRangeCheck out;
    if (range.End && Day(range.Start) > Day(*range.End)) {
        out.Refusal = u"La Fecha Inicial " + DateText(range.Start) +
                      u" es posterior a la Fecha Final " + DateText(*range.End) + u".";
        return out;
    }
    // A range may run past its year's end (a year counted from the convention date), but one
    // that does not touch its year at all pays another year's bonus.
    if (dt::YearOf(range.Start) > range.Year || (range.End && dt::YearOf(*range.End) < range.Year))
        out.Warnings.push_back(u"El período " + RangeText(range) + u" queda fuera del año " +
                               ustr::IntToStr(range.Year) + u".");
    for (const TYearRange& other : others)
        if (Overlap(range, other))
            out.Warnings.push_back(u"El período " + RangeText(range) +
                                   u" se cruza con el período " + RangeText(other) + u" del año " +
                                   ustr::IntToStr(other.Year) + u".");
    return out;
}

UnicodeString YearRangeQuestion(const std::vector<UnicodeString>& warnings) {
    UnicodeString text;
    for (const UnicodeString& w : warnings)
        text += w + u"\n";
    return text + u"¿Grabar de todos modos?";
}
