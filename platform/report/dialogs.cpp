/*
 * Backs the default dialogs with Qt's own: each method builds a modal dialog, waits for it and
 * reduces the answer to a file name or a bool. PrintSetup also leaves the chosen range on the
 * printer, in the form that PrintPages reads.
 */
#include "platform/report/dialogs.h"
#include "platform/report/printersetup.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace zrep {

// "informe" becomes "informe.pdf", while "informe.html" or "ventas.v2" stay as they are, since
// each already has a suffix.
QString PdfFileName(const QString& path) {
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".pdf") : path;
}

QString ReportDialogs::SaveFileName(QWidget* parent, const QString& caption,
                                    const QString& suggested, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

QString ReportDialogs::OpenFileName(QWidget* parent, const QString& caption,
                                    const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

bool ReportDialogs::PrintSetup(QWidget* parent, QPrinter& printer, int pageCount, int currentPage) {
    QPrintDialog dlg(&printer, parent);
    dlg.setObjectName(QStringLiteral("PrintDialog"));
    dlg.setWindowTitle(QStringLiteral("Imprimir"));
    // A report without pages still gets the valid range 1 to 1.
    dlg.setMinMax(1, qMax(1, pageCount));
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // PrintPages honours only PageRange and prints everything otherwise, so "current page" is
    // turned into a range of one page.
    if (printer.printRange() == QPrinter::CurrentPage) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(currentPage, currentPage);
    }
    return true;
}

bool ReportDialogs::PageSetup(QWidget* parent, QPrinter& printer) {
    PrinterSetupForm dlg(printer, parent, true);
    dlg.setObjectName(QStringLiteral("PageSetupDialog"));
    dlg.setWindowTitle(QStringLiteral("Configurar página"));
    return dlg.exec() == QDialog::Accepted;
}

// Anything but Yes, closing the box included, counts as a refusal.
bool ReportDialogs::Confirm(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QStringLiteral("Confirmar"), text) == QMessageBox::Yes;
}

void ReportDialogs::ShowError(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QStringLiteral("Informe"), text);
}

} // namespace zrep
