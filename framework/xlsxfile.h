#pragma once
// The spreadsheet export: one sheet, the titles in bold in the first row, then one row per record
// with each value in its kind of cell: numbers as numbers, dates as dates (day/month/year, with
// the time when it has one), texts as texts, nulls as empty cells.
#include "platform/core/ustring.h"
#include "platform/core/variant.h"
#include <vector>

struct XlsxColumn {
    UnicodeString Title;
    bool IsDate = false; // a date column: its values are TDateTime days
};

// Writes the sheet, named `sheet` (cut to 31 characters, without the characters a sheet's name
// may not hold; "Hoja1" when that leaves nothing), to `path`, replacing it. Raises Exception
// naming the file when it cannot be written.
void WriteXlsxFile(const UnicodeString& path, const std::vector<XlsxColumn>& columns,
                   const std::vector<std::vector<Variant>>& rows,
                   const UnicodeString& sheet = u"Hoja1");
