#pragma once
// Reading back what the export writes: the first sheet of a spreadsheet (XLSX) or a CSV file
// (UTF-8, with or without its byte-order mark, ";" between values, quotes doubled inside quoted
// values, CR LF or LF after each line), as rows of cells.
//
// The files come from outside: every size is capped before it is held, the archive is read by
// libzip and its XML by QXmlStreamReader, and a document type declaration (where entities would be
// declared) refuses the file. A refusal is an Exception naming the file and saying why, in Spanish.
#include "platform/core/ustring.h"
#include "platform/core/variant.h"
#include <QByteArray>
#include <cstddef>
#include <vector>

struct SheetLimits {
    std::size_t MaxFileBytes = 16u << 20; // the file as it is on disk
    std::size_t MaxPartBytes = 32u << 20; // each part of the archive once uncompressed
    std::size_t MaxRows = 10000;          // rows of the sheet, the titles' included
    std::size_t MaxColumns = 64;
};

// A row of cells, column by column from the first; an empty cell is an empty Variant. XLSX cells
// hold a number as a double (a date is its serial number, which is TDateTime's day count), a
// text as a text and a boolean as a boolean; CSV cells hold texts. Rows with no cell at all are
// kept (empty), so that a row's index plus one is its line in the file.
using SheetRows = std::vector<std::vector<Variant>>;

// By the name's ending: .xlsx is a spreadsheet, anything else CSV.
SheetRows ReadSheetFile(const UnicodeString& path, const SheetLimits& limits = {});
// The same from the file's bytes; `path` only names it in a refusal.
SheetRows ReadXlsxBytes(const QByteArray& bytes, const UnicodeString& path,
                        const SheetLimits& limits = {});
SheetRows ReadCsvBytes(const QByteArray& bytes, const UnicodeString& path,
                       const SheetLimits& limits = {});
