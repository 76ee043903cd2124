#pragma once
// Dates as the SQLite store keeps them: "YYYY-MM-DD HH:MM:SS.mmm", to the millisecond. Every
// TDateTime is rounded to the millisecond on the way in, so a value read back and sent again as
// an original value compares equal to what is stored.
#include "platform/core/datetime.h"
#include <string>
#include <string_view>

namespace zsrv {

// Writes the 23-character text into out (replacing its content).
void FormatIsoDate(TDateTime t, std::string& out);
// Reads "YYYY-MM-DD", optionally followed by " HH:MM", ":SS" and ".mmm" (a "T" may stand for the
// blank). Returns false for anything else or an impossible date.
bool ParseIsoDate(std::string_view s, TDateTime& out);
// A date literal of a client query: the ISO forms above, or day/month/year ("dd/MM/yyyy", also
// with "-" or ".") optionally followed by " hh:nn[:ss]".
bool ParseDateLiteral(std::u16string_view s, TDateTime& out);

} // namespace zsrv
