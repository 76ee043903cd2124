#pragma once
// The dialogs that the preview and the designer open. The default opens Qt's dialogs; tests and
// hosts replace it (Report::SetDialogs) to answer without a user.
#include <QString>

class QPrinter;
class QWidget;

namespace zrep {

class ReportDialogs {
public:
    virtual ~ReportDialogs() = default;
    // Empty when the user cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                                 const QString& filter);
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter);
    // The print dialog (printer, range, copies); true when the user chose to print.
    virtual bool PrintSetup(QWidget* parent, QPrinter& printer, int pageCount, int currentPage);
    // Paper, orientation and margins; true when accepted.
    virtual bool PageSetup(QWidget* parent, QPrinter& printer);
    virtual bool Confirm(QWidget* parent, const QString& text);
    virtual void ShowError(QWidget* parent, const QString& text);
};

// The file a PDF export writes when asked for `path`: a name without an extension gets ".pdf",
// as a save dialog gives it.
QString PdfFileName(const QString& path);

} // namespace zrep
