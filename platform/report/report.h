#pragma once
// Report: the template (pages, bands, objects), the report datasets it walks, its variables and the
// handlers bound to it by component name, and the pages of its last build.
//
// Handlers are kept by the name of the band or object they serve, so they survive loading a saved
// template into the report. A before-print handler may change any object of the template (its text,
// its visibility); the engine puts the template back as it was when the build ends.
//
// Building, exporting and showing need a QGuiApplication (fonts); the preview and the designer a
// QApplication.
#include "platform/core/exceptions.h"
#include "platform/report/prepared.h"
#include "platform/report/reportdata.h"
#include "platform/report/reportobjects.h"
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPrinter;
class QWidget;

namespace zrep {

class ReportPreview;
class PrinterDialogs;

// A template that cannot be read, an expression that names what is not there, and the like.
class EReportError : public Exception {
    using Exception::Exception;
};

class Report;

struct BeforePrintEvent {
    Report& Rep;
    Band& CurrentBand;              // the band being printed (the object's band for an object)
    ReportObject* Object = nullptr; // null for a band's handler
    bool Print = true;              // set to false to leave the band or object out of this print
};

struct BuildProgress {
    int Pages = 0;      // pages started so far
    int MasterRows = 0; // rows of top-level data bands printed so far
    int BandsPrinted = 0;
};

// Export settings that a PDF writer honours: document information and the file's handling.
struct PdfExportSettings {
    QString Title;
    QString Author;
    QString Subject;
    QString Creator;
    int Resolution = 1200;        // dots per inch of the drawing grid
    bool OverwritePrompt = false; // ask before replacing a file (preview only)
    bool ShowProgress = true;     // preview only
};

// Buttons of the preview window.
enum PreviewButton : unsigned {
    PbPrint = 1,
    PbExport = 2,
    PbZoom = 4,
    PbFind = 8,
    PbOutline = 16,
    PbPageSetup = 32,
    PbEdit = 64,
    PbNavigator = 128,
    PbClose = 256,
    PbLoad = 512,
    PbSave = 1024,
    PbQuickExport = 2048,
    PbAll = 4095
};

struct PreviewOptions {
    double Zoom = 1.0;
    unsigned Buttons = PbAll;
    bool OutlineVisible = false;
    // Where the quick export writes its PDF without asking; empty: the user's documents folder.
    QString QuickExportDir;
};

// What the designer gives new pages and objects, and the extension of saved templates.
struct DesignerDefaults {
    FontSpec Font; // Arial 10 pt regular
    PaperSize Paper = PaperSize::A4;
    Orientation PageOrientation = Orientation::Portrait;
    double Margins = 10.0; // mm, all sides
    QString Extension = QStringLiteral("fr3");
};

class Report {
public:
    Report();
    ~Report(); // closes a preview still showing this report
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    UnicodeString Name;
    UnicodeString Title; // printed by [TITLE]
    // What its files and print jobs are called; the title (else the name) when empty.
    UnicodeString FileName;
    PreviewOptions Preview;
    PdfExportSettings PdfSettings;
    DesignerDefaults Designer;
    bool PrintIfEmpty = true; // false: a report whose first master dataset is empty has no pages

    // ---- template
    ReportPage& AddPage(UnicodeString name);
    const std::vector<std::unique_ptr<ReportPage>>& Pages() const { return pages_; }
    void ClearTemplate(); // pages and variables; datasets and handlers stay
    Band* FindBand(std::u16string_view name) const;
    ReportObject* FindObject(std::u16string_view name) const;
    TextObject* FindText(std::u16string_view name) const; // null when absent or not a text

    void AddVariable(UnicodeString category, UnicodeString name, Variant value = {});
    const std::vector<ReportVariable>& Variables() const { return variables_; }

    // ---- data: the report does not own its datasets; they must outlive every build
    void AddDataset(UnicodeString userName, IReportData* data);
    IReportData* FindDataset(std::u16string_view userName) const;
    const std::vector<std::pair<UnicodeString, IReportData*>>& Datasets() const {
        return datasets_;
    }

    // ---- handlers
    using BeforePrintHandler = std::function<void(BeforePrintEvent&)>;
    // Runs before each print of the named band or object; an empty handler removes it.
    void SetBeforePrint(const UnicodeString& componentName, BeforePrintHandler handler);
    const BeforePrintHandler* FindBeforePrint(std::u16string_view name) const;
    // Asked for every [name] that is not a built-in: value comes in as the variable's stored value
    // (empty when it has none); leaving it empty prints the declared variable's empty text.
    using GetValueHandler = std::function<void(const UnicodeString& name, Variant& value)>;
    void SetOnGetValue(GetValueHandler handler) { getValue_ = std::move(handler); }
    const GetValueHandler& OnGetValue() const { return getValue_; }
    // Called as the build goes (each page and each top-level row); set cancel to stop it.
    using ProgressHandler = std::function<void(const BuildProgress&, bool& cancel)>;
    void SetOnProgress(ProgressHandler handler) { progress_ = std::move(handler); }
    // What ShowReport paces the progress it shows by (the dialog's text, a turn of the event loop
    // at most every 50 ms): milliseconds of a steady clock, the system's unless one is given.
    using MillisecondClock = std::function<std::int64_t()>;
    void SetClock(MillisecondClock clock) { clock_ = std::move(clock); }
    // Runs once before a build; setting print to false gives a report without pages.
    using StartHandler = std::function<void(Report&, bool& print)>;
    void SetOnBeforeReport(StartHandler handler) { before_ = std::move(handler); }

    // ---- build
    // Builds the report from the datasets as they stand. clearPrevious false appends the pages to
    // those of the last build. Returns false when cancelled (the pages of this build are dropped).
    // Raises EReportError for a template that names what is not there; the pages built before the
    // error are dropped and the template is restored.
    bool PrepareReport(bool clearPrevious = true);
    const PreparedReport& Prepared() const { return prepared_; }
    PreparedReport& Prepared() { return prepared_; }

    // ---- output
    // Builds (as PrepareReport) and shows the preview window; null when the build was cancelled.
    // The window is non-modal, deletes itself when closed, and is refreshed, not duplicated, by a
    // second call while it is open.
    ReportPreview* ShowReport(bool clearPrevious = true, QWidget* parent = nullptr);
    ReportPreview* PreviewWindow() const;
    // Shows the pages already built.
    ReportPreview* ShowPreparedReport(QWidget* parent = nullptr);
    // The printer's dialogs the preview opens; replaceable so they can be driven in tests and
    // headless. Null puts the Qt ones back. (Files and questions go through the dialog service.)
    PrinterDialogs& Printers() const { return *printers_; }
    void SetPrinters(std::shared_ptr<PrinterDialogs> printers);

    // Writes the last build to a PDF file (fonts embedded). Raises EReportError when the file
    // cannot be written.
    void ExportPdf(const QString& path) const;
    // Prints the last build on the printer as it is set up (its page range and copies honoured);
    // each page at its own paper size.
    void Print(QPrinter& printer) const;

    // ---- template files ("fr3": the engine's own XML)
    QByteArray SaveToXml() const;
    // Replaces pages, variables and settings; raises EReportError on a template it cannot read
    // (the report is then left as it was).
    void LoadFromXml(const QByteArray& xml);
    void SaveToFile(const QString& path) const; // EReportError when it cannot be written
    void LoadFromFile(const QString& path);

private:
    std::vector<std::unique_ptr<ReportPage>> pages_;
    std::vector<ReportVariable> variables_;
    std::vector<std::pair<UnicodeString, IReportData*>> datasets_;
    std::map<UnicodeString, BeforePrintHandler> handlers_;
    GetValueHandler getValue_;
    ProgressHandler progress_;
    MillisecondClock clock_;
    StartHandler before_;
    PreparedReport prepared_;
    QPointer<QWidget> preview_; // a ReportPreview
    std::shared_ptr<PrinterDialogs> printers_;

    friend class ReportBuilder;
};

// Text conversions between the platform's text and Qt's.
inline QString ToQ(const UnicodeString& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
inline UnicodeString FromQ(const QString& s) {
    return UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()),
                         static_cast<std::size_t>(s.size()));
}

} // namespace zrep
