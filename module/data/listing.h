#pragma once
// The parameter listing: the report component frxRNmGotra with its template, the report datasets
// that expose the data module's datasets to it, its PDF export settings and the designer's
// defaults. The data module creates the components in its component order and binds them with
// SetUpParameterListing; the template itself is laid out by BuildParameterListing, so the same
// layout can be built over any report data (tests, benchmarks).
//
// The listing prints the current company (the application's Tag): of the master, only that
// company's row, as it stands on the screen; a company whose row is not saved yet (a new row)
// prints none. A master move to that row reopens the detail (and each detail move the subdetail)
// through the data module's own rules. A master row without convention dates and a convention
// date without year ranges are both printed.
#include "platform/core/component.h"
#include "platform/report/datasetreportdata.h"
#include "platform/report/report.h"
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TDtmNmGotra;
class QWidget;

// One dataset of the data module under the user name that the template's expressions use.
class TListingDataSet : public TComponent {
public:
    explicit TListingDataSet(TComponent* owner = nullptr);
    ~TListingDataSet() override;

    UnicodeString UserName;
    // Stored settings of the report datasets: the datasets stay open after the report, and BCD
    // values are not turned into currency (the module has no BCD fields).
    bool CloseDataSource = false;
    bool BCDToCurrency = false;

    TDataSet* DataSet() const { return data_.DataSet(); }
    void SetDataSet(TDataSet* dataSet) { data_.SetDataSet(dataSet); }
    zrep::DataSetReportData& Data() { return data_; }
    // With a field name set, the report walks only the row whose field holds the current
    // company: the row it stands on when it is that company's (not a new row), or the one Locate
    // finds; otherwise none. Empty (the default): every row, first to last.
    void SetCompanyField(const UnicodeString& field) { companyField_ = field; }
    // What the report walks.
    zrep::IReportData& Walked();

private:
    class CompanyRow;
    zrep::DataSetReportData data_;
    UnicodeString companyField_;
    std::unique_ptr<zrep::IReportData> companyRow_;
};

// What the PDF writer honours of the export settings: document information, and the preview's
// handling of the file (no question before replacing it, progress shown).
class TListingPdfExport : public TComponent {
public:
    explicit TListingPdfExport(TComponent* owner = nullptr);
    zrep::PdfExportSettings Settings;
};

// Defaults the designer gives new pages and objects, and the extension of saved templates.
class TListingDesigner : public TComponent {
public:
    explicit TListingDesigner(TComponent* owner = nullptr);
    zrep::DesignerDefaults Defaults;
    UnicodeString ScriptLanguage = u"PascalScript";
};

// The report component. Report() is the engine's report: template, datasets, handlers and the
// pages of the last build. Datasets, export and designer components are not owned.
class TListingReport : public TComponent {
public:
    explicit TListingReport(TComponent* owner = nullptr);

    zrep::Report& Report() { return report_; }
    const zrep::Report& Report() const { return report_; }

    // Stored settings: the script language of the template, not a dot-matrix report, the system's
    // default printer, each page printed at its own paper size.
    UnicodeString ScriptLanguage = u"PascalScript";
    bool DotMatrixReport = false;
    UnicodeString PrinterName = u"Por defecto";
    int PrintOnSheet = 0;

    // The report's dataset list, in the given order.
    void SetDataSets(const std::vector<TListingDataSet*>& dataSets);
    const std::vector<TListingDataSet*>& DataSets() const { return dataSets_; }
    TListingPdfExport* PdfExport = nullptr;
    // What the PDF and the print job are called (the listing's title and the company); the
    // report's title when empty.
    UnicodeString FileName;
    // False: the preview has no button for the designer (a user who may not change templates).
    bool AllowDesigner = true;
    TListingDesigner* Designer = nullptr;

    // Run before each build walks the datasets: what it returns is kept until the walk ends (the
    // data module asks the walk's fetches ahead with it). May be empty.
    std::function<std::shared_ptr<void>()> BeforeWalk;
    // Asked for the value of every variable a text prints (the name exact, the value in and out).
    std::function<void(const UnicodeString& VarName, Variant& Value)> OnGetValue;

    // Builds the report from the datasets as they stand. The datasets' controls hear nothing while
    // the engine walks them, and the master and detail go back to the rows they stood on. Errors
    // of the datasets (a server failure while the detail reopens) propagate.
    bool PrepareReport(bool ClearLastReport = true);
    // Builds the report anew and shows it in the engine's preview window (non-modal); null when
    // the user cancelled the build.
    zrep::ReportPreview* ShowReport(bool ClearLastReport = true, QWidget* parent = nullptr);
    // Writes the last build to a PDF file with the export component's settings.
    void ExportPdf(const QString& path);

private:
    void ApplySettings();
    // Runs a build with the datasets' controls quiet, then puts master and detail back.
    bool Walking(const std::function<bool()>& build);

    zrep::Report report_;
    std::vector<TListingDataSet*> dataSets_;
};

// Lays the listing's template out on `report` (its pages and variables are replaced): the Letter
// page with its bands and objects, the variable categories, the preview settings and the day-type
// rule that sets the detail line's day-type text from the current "QryNmGodtr" row.
void BuildParameterListing(zrep::Report& report);

// The day-type text the listing prints for a day-type code: exact and case-sensitive.
UnicodeString DayTypeText(const Variant& tipDias);

// Binds the listing components of the data module to its datasets and handler, and lays out the
// template. Run once, after the data module has created them.
void SetUpParameterListing(TDtmNmGotra& dm);
