#pragma once
// What the preview and the designer ask the user. Files, confirmations and errors go through
// the application's dialog service (platform/core/dialogs.h), like every other question; the
// printer's own dialogs, which set up a QPrinter, are PrinterDialogs, which tests and hosts
// replace (Report::SetPrinters) to answer without a user.
#include <QString>

class QPrinter;
class QWidget;

namespace zrep {

class PrinterDialogs {
public:
    virtual ~PrinterDialogs() = default;
    // The print dialog (printer, range, copies); true when the user chose to print.
    virtual bool PrintSetup(QWidget* parent, QPrinter& printer, int pageCount, int currentPage);
    // Paper, orientation and margins; true when accepted.
    virtual bool PageSetup(QWidget* parent, QPrinter& printer);
};

// Through the application's dialog service: the file to write (empty: cancelled), the file to
// read, a question answered Sí or No, an error.
QString AskSaveFile(const QString& caption, const QString& suggested, const QString& filter);
QString AskOpenFile(const QString& caption, const QString& filter);
bool AskConfirm(const QString& text);
void ShowReportError(const QString& text);

// The file a PDF export writes when asked for `path`: a name without an extension gets ".pdf",
// as a save dialog gives it.
QString PdfFileName(const QString& path);

} // namespace zrep
