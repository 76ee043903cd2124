#pragma once
// Checks of a year range (NM_GOSTR) against its own year and against the other ranges of the same
// convention date, before it is posted: a start after the end is refused; a range that overlaps
// another or lies wholly outside its year is only warned about, since a clerk may mean it. An empty
// end date leaves the range open.
#include "platform/core/datetime.h"
#include "platform/core/ustring.h"
#include <optional>
#include <vector>

struct TYearRange {
    int Year = 0;
    TDateTime Start;
    std::optional<TDateTime> End; // empty: open-ended
};

struct TYearRangeCheck {
    UnicodeString Refusal;               // empty: the range may be posted
    std::vector<UnicodeString> Warnings; // what the clerk should confirm, one sentence each
};

TYearRangeCheck CheckYearRange(const TYearRange& range, const std::vector<TYearRange>& others);

// The question asked about the warnings: each on its line, then "¿Grabar de todos modos?".
UnicodeString YearRangeQuestion(const std::vector<UnicodeString>& warnings);
