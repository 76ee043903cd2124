/*
 * Routes file names, confirmations and error messages through the application's dialog service,
 * converting strings on the way in and out. Print and page set-up instead run modal dialogs
 * directly on the caller's QPrinter, which carries the chosen range on to printing.
 */
#include "platform/report/dialogs.h"
#include "platform/core/application.h"
#include "platform/report/printersetup.h"
#include "platform/report/report.h"
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

namespace zrep {

QString PdfFileName(const QString& path) {
    // Only a missing suffix is filled in: "sales" becomes "sales.pdf", while "sales.v2" stays as
    // it is.
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".pdf") : path;
}

QString AskSaveFile(const QString& caption, const QString& suggested, const QString& filter) {
    return ToQ(
        Application().Dialogs().SaveFileName(FromQ(caption), FromQ(suggested), FromQ(filter)));
}

QString AskOpenFile(const QString& caption, const QString& filter) {
    return ToQ(
        Application().Dialogs().OpenFileName(FromQ(caption), UnicodeString(), FromQ(filter)));
}

bool AskConfirm(const QString& text) {
    return Confirm(Application().Dialogs(), FromQ(text));
}

void ShowReportError(const QString& text) {
    Application().Dialogs().MessageDlg(FromQ(text), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

bool PrinterDialogs::PrintSetup(QWidget* parent, QPrinter& printer, int pageCount,
                                int currentPage) {
    // Declared before the dialog, so it is destroyed after it and covers the whole exec.
    const PaperNamesInDialogs papers; // the printer properties' papers, as the clerk reads them
    QPrintDialog dlg(&printer, parent);
    dlg.setObjectName(QStringLiteral("PrintDialog"));
    dlg.setWindowTitle(QStringLiteral("Imprimir"));
    // An empty report still gets the valid range 1 to 1.
    dlg.setMinMax(1, qMax(1, pageCount));
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The printer does not know which page is on view, so the choice becomes an explicit 1-based
    // range: page 3 gives 3 to 3.
    if (printer.printRange() == QPrinter::CurrentPage) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(currentPage, currentPage);
    }
    return true;
}

bool PrinterDialogs::PageSetup(QWidget* parent, QPrinter& printer) {
    PrinterSetupForm dlg(printer, parent, true);
    dlg.setObjectName(QStringLiteral("PageSetupDialog"));
    dlg.setWindowTitle(QStringLiteral("Configurar página"));
    // Closing the form with Escape counts as not accepted.
    return dlg.exec() == QDialog::Accepted;
}

} // namespace zrep
