#include "host/listingexport.h"
#include "platform/core/application.h"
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

// What the preview asks while it exports, answered for the file asked for: the file to write
// is that one, and a question on it (replacing it) is answered Sí, since it was named. Printing
// is not asked for.
class AnsweringDialogs : public IDialogService {
public:
    explicit AnsweringDialogs(UnicodeString file) : file_(std::move(file)) {}
    void ShowMessage(const UnicodeString& text) override { error = ToQString(text); }
    TModalResult MessageDlg(const UnicodeString& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override {
        if (type == TMsgDlgType::mtConfirmation && buttons.Contains(TMsgDlgBtn::mbYes))
            return mrYes;
        error = ToQString(text);
        return mrOk;
    }
    UnicodeString SaveFileName(const UnicodeString&, const UnicodeString&,
                               const UnicodeString&) override {
        asked = true;
        return file_;
    }
    UnicodeString OpenFileName(const UnicodeString&, const UnicodeString&,
                               const UnicodeString&) override {
        return {};
    }

    bool asked = false;
    QString error;

private:
    UnicodeString file_;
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
    if (written)
        *written = file;
    auto* print = form ? form->findChild<QAbstractButton*>(QStringLiteral("spbPreview")) : nullptr;
    if (!print)
        return u"La ventana del módulo no tiene la entrada de impresión (spbPreview).";
    if (QFileInfo::exists(file) && !QFile::remove(file))
        return u"No se puede reemplazar el archivo " + FromQString(file) + u".";

    AnsweringDialogs dialogs(FromQString(QFileInfo(file).absoluteFilePath()));
    UnicodeString failure;
    bool done = false;
    // The preview may open modally, inside the click: watch for it from the event loop.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        zrep::ReportPreview* preview = FindPreview();
        if (!preview || done)
            return;
        done = true;
        watch.stop();
        IDialogService* before = Application().SetDialogService(&dialogs);
        if (preview->PageCount() == 0)
            failure = u"El listado no tiene páginas.";
        else if (auto* exportPdf =
                     preview->findChild<QAbstractButton*>(QStringLiteral("btnExportPdf"));
                 exportPdf && exportPdf->isEnabled())
            exportPdf->click();
        else
            preview->ExportToPdf();
        Application().SetDialogService(before);
        preview->close();
    });
    watch.start();
    print->click();

    // A preview that opened without blocking the click is taken up by the watch; a click that
    // opened none has failed (its message went to the dialog service).
    QDeadlineTimer deadline(timeoutMs);
    while (!done && FindPreview() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    watch.stop();
    QApplication::processEvents();
    if (!done)
        return u"No se abrió la vista previa del listado.";
    if (!failure.empty())
        return failure;
    if (!dialogs.error.isEmpty())
        return u"No se pudo exportar el listado: " + FromQString(dialogs.error);
    if (!dialogs.asked)
        return u"La vista previa no exportó el listado.";
    if (QFileInfo(file).size() <= 0)
        return u"No se escribió el archivo " + FromQString(file) + u".";
    return UnicodeString();
}
