/*
 * Drives the module's own print button and the report preview it opens, so that a PDF results
 * without anyone at the screen. A timer looks for the preview from inside the event loop, because
 * the click may not return until the preview closes. The timer's handler lends the preview a set
 * of prepared answers, triggers the export and closes it; the answers also record what happened,
 * which the checks after the loop turn into a failure text.
 */
#include "host/listingexport.h"
#include "platform/report/dialogs.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/ui/qtstring.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace {

// The preview's dialogs, answered for the file asked for.
class AnsweringDialogs : public zrep::ReportDialogs {
public:
    explicit AnsweringDialogs(QString file) : file_(std::move(file)) {}
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
        // Tells an export that never got as far as asking for a file from one that asked and then
        // failed.
        asked = true;
        return file_;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return QString(); }
    bool PrintSetup(QWidget*, QPrinter&, int, int) override { return false; }
    bool PageSetup(QWidget*, QPrinter&) override { return false; }
    bool Confirm(QWidget*, const QString&) override { return true; } // the file was named
    void ShowError(QWidget*, const QString& text) override { error = text; }

    bool asked = false;
    QString error;

private:
    QString file_;
};

// Searches all the application's widgets, since the preview need not be a child of the form.
// Hidden ones are skipped, so a closed preview is not found again.
zrep::ReportPreview* FindPreview() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* p = dynamic_cast<zrep::ReportPreview*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

} // namespace

UnicodeString ExportListingFromScreen(QWidget* form, const QString& asked, int timeoutMs,
                                      QString* written) {
    const QString file = zrep::PdfFileName(asked);
    // Set before any check, so the caller has the name even when the export fails.
    if (written)
        *written = file;
    auto* print = form ? form->findChild<QAbstractButton*>(QStringLiteral("spbPreview")) : nullptr;
    if (!print)
        return u"La ventana del módulo no tiene la entrada de impresión (spbPreview).";
    // An old file left in place would pass the size check at the end although nothing new was
    // written.
    if (QFileInfo::exists(file) && !QFile::remove(file))
        return u"No se puede reemplazar el archivo " + FromQString(file) + u".";

    auto dialogs = std::make_shared<AnsweringDialogs>(QFileInfo(file).absoluteFilePath());
    UnicodeString failure;
    bool done = false;
    // The preview may open modally, inside the click: watch for it from the event loop.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        zrep::ReportPreview* preview = FindPreview();
        if (!preview || done)
            return;
        // Set before exporting: the export may process events, and another tick must not start it
        // a second time.
        done = true;
        watch.stop();
        preview->Rep().SetDialogs(dialogs);
        if (preview->PageCount() == 0)
            failure = u"El listado no tiene páginas.";
        else if (auto* exportPdf =
                     preview->findChild<QAbstractButton*>(QStringLiteral("btnExportPdf"));
                 exportPdf && exportPdf->isEnabled())
            exportPdf->click();
        else
            preview->ExportToPdf();
        // Takes the prepared answers back out before the preview closes.
        preview->Rep().SetDialogs(nullptr);
        preview->close();
    });
    watch.start();
    print->click();

    // A preview that opened without blocking the click is taken up by the watch; a click that
    // opened none has failed (its message went to the dialog service).
    QDeadlineTimer deadline(timeoutMs);
    // The timeout counts from the return of the click, not from its start. Each round waits at
    // most 50 ms, and the 20 ms timer normally wakes it sooner.
    while (!done && FindPreview() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    watch.stop();
    QApplication::processEvents();
    if (!done)
        return u"No se abrió la vista previa del listado.";
    if (!failure.empty())
        return failure;
    if (!dialogs->error.isEmpty())
        return u"No se pudo exportar el listado: " + FromQString(dialogs->error);
    if (!dialogs->asked)
        return u"La vista previa no exportó el listado.";
    // QFileInfo gives size 0 for a missing file too, so this covers both a missing and an empty
    // one.
    if (QFileInfo(file).size() <= 0)
        return u"No se escribió el archivo " + FromQString(file) + u".";
    return UnicodeString();
}
