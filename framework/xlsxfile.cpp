/*
 * Turns a table of Variant values into an .xlsx workbook through libxlsxwriter. WriteXlsxFile
 * creates the workbook, derives an acceptable sheet name, registers the formats, then fills the
 * title row and the data rows cell by cell. The library assembles the file when the workbook is
 * closed, so a path that cannot be written may only show up at that last step; both failure points
 * end in Refuse.
 */
#include "framework/xlsxfile.h"
#include "platform/core/datetime.h"
#include "platform/core/exceptions.h"
#include <cmath>
#include <string>
#include <xlsxwriter.h>

namespace {

[[noreturn]] void Refuse(const UnicodeString& path, const char* why) {
    throw Exception(u"No se pudo escribir el archivo " + path + u": " + ustr::FromUtf8(why) + u".");
}

// The library keeps seconds as a double, so milliseconds go in as a fraction: 30 s and 250 ms
// become 30.25.
lxw_datetime ToLxw(TDateTime t) {
    int year, month, day, hour, min, sec, msec;
    dt::DecodeDate(t, year, month, day);
    dt::DecodeTime(t, hour, min, sec, msec);
    return lxw_datetime{year, month, day, hour, min, sec + msec / 1000.0};
}

} // namespace

void WriteXlsxFile(const UnicodeString& path, const std::vector<XlsxColumn>& columns,
                   const std::vector<std::vector<Variant>>& rows, const UnicodeString& sheetName) {
    const std::string file = ustr::ToUtf8(path);
    lxw_workbook* book = workbook_new(file.c_str());
    if (!book)
        Refuse(path, "no se pudo crear");
    UnicodeString name;
    for (char16_t c : sheetName)
        if (std::u16string_view(u"[]:*?/\\").find(c) == std::u16string_view::npos &&
            name.size() < 31)
            name += c;
    // Trimming follows the filter because dropping characters can leave only blanks: "/ /" becomes
    // one space, then nothing, and takes the default name.
    name = ustr::Trim(name);
    if (name.empty())
        name = u"Hoja1";
    const std::string sheetUtf8 = ustr::ToUtf8(name);
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetUtf8.c_str());
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm:ss");

    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        worksheet_write_string(sheet, 0, col, ustr::ToUtf8(columns[c].Title).c_str(), bold);
        worksheet_set_column(sheet, col, col, columns[c].IsDate ? 12 : 16, nullptr);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        // Cells beyond the last column are ignored, and a short row leaves its remaining cells
        // empty.
        for (std::size_t c = 0; c < rows[r].size() && c < columns.size(); ++c) {
            const Variant& v = rows[r][c];
            const auto col = static_cast<lxw_col_t>(c);
            if (v.IsNullOrEmpty())
                continue;
            // Tested before the numeric case so that a plain number in a date column is written as
            // a date and not as a bare day count.
            if (columns[c].IsDate || v.Type() == VarType::Date) {
                const TDateTime t = v.AsDateTime();
                lxw_datetime when = ToLxw(t);
                // A whole day count has no time of day: 45000.0 gets the date format, 45000.5 is
                // noon and gets the one with hours.
                worksheet_write_datetime(sheet, row, col, &when,
                                         t.Val == std::floor(t.Val) ? date : dateTime);
            } else if (v.IsNumeric()) {
                worksheet_write_number(sheet, row, col, v.AsDouble(), nullptr);
            } else if (v.Type() == VarType::Boolean) {
                worksheet_write_boolean(sheet, row, col, v.AsBoolean(), nullptr);
            } else {
                worksheet_write_string(sheet, row, col, ustr::ToUtf8(v.AsString()).c_str(),
                                       nullptr);
            }
        }
    }
    if (lxw_error e = workbook_close(book); e != LXW_NO_ERROR)
        Refuse(path, lxw_strerror(e));
}
