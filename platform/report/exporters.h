#pragma once
// Export filters of prepared pages: plain text laid on a character grid, HTML with every object at
// its place, CSV with one line per row of texts. Each raises EReportError when the file cannot be
// written; a file is replaced only when it was written whole.
#include "platform/report/prepared.h"

namespace zrep {

enum class TextEncoding { Utf8, Latin1 };

struct TextExportOptions {
    TextEncoding Encoding = TextEncoding::Utf8;
    double CharWidth = 6.0;   // units per column
    double LineHeight = 16.0; // units per text row
    bool PageBreaks = true;   // a form feed between pages
};

struct HtmlExportOptions {
    TextEncoding Encoding = TextEncoding::Utf8;
    bool SingleFile = true; // false: one file per page, named <base>_<n>.<ext>
    bool PageLinks = false; // with one file per page: links to the previous and next page
    QString Title;
};

struct CsvExportOptions {
    TextEncoding Encoding = TextEncoding::Utf8;
    QChar Separator = QLatin1Char(',');
};

QString ReportToText(const PreparedReport& report, const TextExportOptions& options = {});
// One HTML document per page (or one for all pages when SingleFile).
QStringList ReportToHtml(const PreparedReport& report, const HtmlExportOptions& options = {},
                         const QStringList& pageFiles = {});
QString ReportToCsv(const PreparedReport& report, const CsvExportOptions& options = {});

void ExportText(const PreparedReport& report, const QString& path,
                const TextExportOptions& options = {});
// Returns the files written.
QStringList ExportHtml(const PreparedReport& report, const QString& path,
                       const HtmlExportOptions& options = {});
void ExportCsv(const PreparedReport& report, const QString& path,
               const CsvExportOptions& options = {});

} // namespace zrep
