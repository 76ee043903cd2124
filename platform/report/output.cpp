/*
 * Sends prepared pages to a PDF file or a printer, through the same RenderPage for both. Each
 * function sets the layout of a page before that page is started, opens the painter once on the
 * first page and scales the report's units to the device's resolution. A PDF goes through a
 * QSaveFile, so the target changes only at the final commit. PrinterSetupDialog owns a printer
 * that callers can set up and then hand to PrintPages.
 */
#include "platform/report/output.h"
#include "platform/report/printersetup.h"
#include "platform/report/render.h"
#include "platform/report/report.h"
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace zrep {

namespace {

// Margins are zero because item positions already count from the corner of the paper.
QPageLayout LayoutOf(const PreparedPage& pg) {
    return QPageLayout(pg.Size, pg.Orientation, QMarginsF(0, 0, 0, 0));
}

QString XmlEscape(const QString& s) {
    return s.toHtmlEscaped();
}

// Builds the XMP packet that the PDF carries. Author and Subject reach the document only through
// it, while Title and Creator are also set on the writer. The four values go in with one arg call,
// so a "%2" in a title stays as text.
QByteArray XmpMetadata(const PdfExportSettings& s) {
    QString xmp = QStringLiteral(
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
        " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
        "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
        "<dc:description><rdf:Alt><rdf:li "
        "xml:lang='x-default'>%3</rdf:li></rdf:Alt></dc:description>\n"
        "<xmp:CreatorTool>%4</xmp:CreatorTool>\n"
        "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>");
    return xmp
        .arg(XmlEscape(s.Title), XmlEscape(s.Author), XmlEscape(s.Subject), XmlEscape(s.Creator))
        .toUtf8();
}

} // namespace

bool WritePdf(const PreparedReport& report, const QString& path, const PdfExportSettings& settings,
              const std::function<bool(int page)>& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EReportError("No se puede escribir el archivo "_us + FromQ(path) + u": " +
                           FromQ(file.errorString()));
    {
        // The writer and its painter live in an inner block, so both have finished with the file
        // before it is committed.
        QPdfWriter writer(&file);
        writer.setResolution(settings.Resolution);
        writer.setTitle(settings.Title);
        writer.setCreator(settings.Creator);
        writer.setDocumentXmpMetadata(XmpMetadata(settings));
        if (report.Pages.empty()) {
            // A report without pages still gives a readable document: one blank page.
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {}));
            // Opening and closing a painter is enough to produce the page; nothing is drawn on it.
            QPainter p(&writer);
        } else {
            // Beginning the painter starts the first page, so its layout has to be set before
            // that.
            writer.setPageLayout(LayoutOf(report.Pages.front()));
            QPainter p;
            if (!p.begin(&writer))
                throw EReportError("No se puede iniciar el documento PDF "_us + FromQ(path));
            // Units are 96 to the inch: at 300 dpi each one covers 3.125 device pixels.
            const double s = settings.Resolution / 96.0;
            for (int i = 0; i < report.PageCount(); ++i) {
                // Asked before each page is drawn, the first included. Cancelling ends the painter
                // while the writer still exists and then drops the temporary file.
                if (progress && !progress(i)) {
                    p.end();
                    file.cancelWriting();
                    return false;
                }
                if (i > 0) {
                    // The layout applies to the page that newPage starts, so these two calls must
                    // keep this order.
                    writer.setPageLayout(LayoutOf(report.Pages[static_cast<std::size_t>(i)]));
                    writer.newPage();
                }
                RenderPage(p, report, i, s, s);
            }
            p.end();
        }
    }
    if (!file.commit())
        throw EReportError("No se puede escribir el archivo "_us + FromQ(path) + u": " +
                           FromQ(file.errorString()));
    return true;
}

void PrintPages(const PreparedReport& report, QPrinter& printer) {
    if (report.Pages.empty())
        return;
    int from = 1, to = report.PageCount();
    // Range limits are cut to the pages that exist: in a report of 10 pages, 8 to 20 prints 8 to
    // 10. A last page of 0 means up to the end. Asking for 12 to 15 leaves from above to, and the
    // function returns before any print job starts.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(to, printer.toPage() > 0 ? printer.toPage() : to);
    }
    if (from > to)
        return;
    // Puts the origin at the corner of the paper instead of the printable area, to match the item
    // coordinates.
    printer.setFullPage(true);
    // A printer that makes copies itself gets the pages once. Otherwise the whole range is
    // repeated, so two copies of pages 1 and 2 come out as 1, 2, 1, 2.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    QPainter p;
    bool started = false;
    for (int c = 0; c < copies; ++c) {
        for (int i = from - 1; i < to; ++i) {
            const PreparedPage& pg = report.Pages[static_cast<std::size_t>(i)];
            printer.setPageLayout(LayoutOf(pg));
            // The painter begins once for the whole job, after the first layout is set. Every
            // later page, including the first of another copy, needs newPage instead.
            if (!started) {
                if (!p.begin(&printer))
                    throw EReportError("No se puede iniciar la impresión en "_us +
                                       FromQ(printer.printerName()));
                started = true;
            } else {
                printer.newPage();
            }
            RenderPage(p, report, i, p.device()->logicalDpiX() / 96.0,
                       p.device()->logicalDpiY() / 96.0);
        }
    }
    p.end();
}

PrinterSetupDialog::PrinterSetupDialog(UnicodeString name)
    : Name(std::move(name)), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

// Defined here because the header only declares QPrinter, and destroying the unique_ptr needs the
// complete type.
PrinterSetupDialog::~PrinterSetupDialog() = default;

bool PrinterSetupDialog::Execute(QWidget* parent) {
    // The form works on the dialog's own printer, the same one that Printer() returns.
    PrinterSetupForm dlg(*printer_, parent, false);
    dlg.setObjectName(ToQ(Name));
    dlg.setWindowTitle(QStringLiteral("Configurar impresora"));
    return dlg.exec() == QDialog::Accepted;
}

} // namespace zrep
