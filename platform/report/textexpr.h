#pragma once
// Texts with expressions: "Página: [PAGE#]". Inside brackets the engine knows
//   Dataset."FIELD"          the field's value in its default text form (empty for null)
//   PAGE#  LINE#  DATE  TIME  TITLE   page number, row number of the band's walk, build date and
//                            time, the report's title
//   COUNT(Band[, flags])     prints of a band; flags 1 counts invisible prints too, 2 never resets
//   name                     a variable, asked of the get-value handler
// Built-in names and COUNT compare without case.
#include "platform/core/ustring.h"
#include <vector>

namespace zrep {

struct TextSegment {
    enum Kind { Literal, FieldValue, Page, Line, Date, Time, Title, Count, Variable };
    Kind What = Literal;
    UnicodeString Text;    // literal text, variable name or counted band
    UnicodeString Dataset; // Field
    UnicodeString Field;   // Field
    int Flags = 0;         // Count
};

// Splits a text into literal and expression segments. Raises EReportError naming the expression
// when one cannot be read (an unclosed bracket, an unknown function).
std::vector<TextSegment> ParseText(std::u16string_view text);

} // namespace zrep
