#pragma once
// Prepared pages to PDF files and printers.
#include "platform/core/ustring.h"
#include "platform/report/prepared.h"
#include <QPageLayout>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace zrep {

struct PdfExportSettings;

// Writes every page at its own paper size with the fonts embedded. The file is replaced only when
// the whole document was written; raises EReportError when it cannot be.
// progress, when given, is called before each page (0-based) and may return false to cancel: the
// file is then left as it was and WritePdf returns false.
bool WritePdf(const PreparedReport& report, const QString& path, const PdfExportSettings& settings,
              const std::function<bool(int page)>& progress = {});

// Prints on the printer as set up: the page range it holds (1-based, 0 for all), copies done here
// when the printer cannot do them itself. Raises EReportError when the printer cannot start.
void PrintPages(const PreparedReport& report, QPrinter& printer);

// The printer set-up dialog: chooses paper, orientation and margins of its printer. Execute shows
// it modally (its objectName is the dialog's name) and returns true when the user accepted.
class PrinterSetupDialog {
public:
    explicit PrinterSetupDialog(UnicodeString name = u"PrinterSetupDialog");
    ~PrinterSetupDialog();
    UnicodeString Name;
    bool Execute(QWidget* parent = nullptr);
    QPrinter& Printer() { return *printer_; }

private:
    std::unique_ptr<QPrinter> printer_;
};

} // namespace zrep
