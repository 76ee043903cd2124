#pragma once
// TRptReporteMaestro (unit UREPORQ2): the suite's master report form, the standard page frame of
// a printed report (company header, audit columns, record count, footer with program and user).
// Report forms derive from it and add their own bands and controls.
//
// The form is a window that is never shown. Its report component QCKReporte holds a report of the
// engine in platform/report; every band and control of the form is a band or object of that
// report, under its designed name, and the form's members point at them (the report owns them).
// Positions are the designed pixels, which are the engine's unit (1/96 inch); the report's page
// is set in millimetres.
#include "framework/rclientdataset.h"
#include "platform/report/datasetreportdata.h"
#include "platform/report/exporters.h"
#include "platform/report/output.h"
#include "platform/report/report.h"
#include "platform/ui/form.h"
#include <functional>
#include <memory>

// The report component of a report form: the engine's report and the settings stored with it.
class TFormReport : public TComponent {
public:
    explicit TFormReport(TComponent* owner);

    zrep::Report& Report() { return report_; }
    const zrep::Report& Report() const { return report_; }
    // The report's one page.
    zrep::ReportPage& Page() const { return *page_; }

    // The title printed by the report-title system field.
    UnicodeString ReportTitle() const { return report_.Title; }
    void SetReportTitle(const UnicodeString& title) { report_.Title = title; }

    // The font controls take when they have none of their own: Arial, 13 pixels high.
    zrep::FontSpec Font;
    // Options: the page header on the first page too, the page footer on the last page too.
    bool FirstPageHeader = true;
    bool LastPageFooter = true;
    int Columns = 1;
    double ColumnSpace = 0; // mm
    bool Continuous = false;
    int Zoom = 100; // per cent, for the design view
    int Copies = 1;
    int PaperBin = 1; // first bin
    bool Duplex = false;
    int FirstPage = 0, LastPage = 0; // 0, 0: all pages
    // The preview: a normal window, 500 by 500 pixels, the whole page in view.
    int PreviewWidth = 500, PreviewHeight = 500;
    bool PreviewZoomToFit = true;

    // A report whose dataset has no rows prints nothing when this is false.
    bool PrintIfEmpty() const { return report_.PrintIfEmpty; }
    void SetPrintIfEmpty(bool v) { report_.PrintIfEmpty = v; }

    // Runs before a build (the report, PrintReport by reference: false gives no pages).
    std::function<void(TObject* Sender, bool& PrintReport)> BeforePrint;

    // Builds the pages (with the page options applied); false when cancelled or not printed.
    bool Prepare();
    // Builds and shows the preview window with the preview settings; null when nothing was built.
    zrep::ReportPreview* Preview(QWidget* parent = nullptr);
    // Prints the last build with the copies, bin, duplex and page range above.
    void Print(QPrinter& printer);

private:
    void ApplyOptions();

    zrep::Report report_;
    zrep::ReportPage* page_;
};

// Export filters of a report form, each over the engine's exporter.
class TReportTextFilter : public TComponent {
public:
    explicit TReportTextFilter(TComponent* owner) : TComponent(owner) {}
    zrep::TextExportOptions Options; // default text encoding
    void Export(const zrep::PreparedReport& report, const QString& path) const;
};

class TReportHTMLFilter : public TComponent {
public:
    explicit TReportHTMLFilter(TComponent* owner);
    zrep::HtmlExportOptions Options; // one file, no page links, ANSI text
    QStringList Export(const zrep::PreparedReport& report, const QString& path) const;
};

class TReportCSVFilter : public TComponent {
public:
    explicit TReportCSVFilter(TComponent* owner) : TComponent(owner) {}
    zrep::CsvExportOptions Options; // separator ",", default text encoding
    void Export(const zrep::PreparedReport& report, const QString& path) const;
};

class TRptReporteMaestro : public TForm {
public:
    explicit TRptReporteMaestro(TComponent* owner);
    ~TRptReporteMaestro() override;

    // Handlers bound by the form's design: the create event and the report's before-print event.
    virtual void FormCreate(TObject* Sender);
    virtual void QCKReporteBeforePrint(TObject* Sender, bool& PrintReport);

    TFormReport* QCKReporte;

    zrep::Band* PageHeaderBand1;
    zrep::PictureObject* QRDBImgBMP_REPO;
    zrep::TextObject* QRDBTxtNOM_EMPR;
    zrep::TextObject* QRLblNIT;
    zrep::TextObject* QRDBTxtNIT_EMPR;
    zrep::TextObject* QRSysDatReportTitle;
    zrep::TextObject* QRLblDescripcion;
    zrep::TextObject* QRLblPagina;
    zrep::TextObject* QRSysDatPagina;
    zrep::TextObject* QRLblFecha;
    zrep::TextObject* QRSysDatFecha;
    zrep::TextObject* QRLblHora;
    zrep::TextObject* QRSysDatHora;

    zrep::Band* ColumnHeaderBand1;
    zrep::TextObject* QRLblACT_USUA;
    zrep::TextObject* QRLblACT_HORA;
    zrep::TextObject* QRLblACT_ESTA;
    zrep::ShapeObject* QRShpLineaSuperior;
    zrep::ShapeObject* QRShpLineaInferior;

    zrep::Band* DetailBand1;
    zrep::TextObject* QRDBTxtACT_USUA;
    zrep::TextObject* QRDBTxtACT_HORA;
    zrep::TextObject* QRDBTxtACT_ESTA;

    zrep::Band* SmmBndResumen;
    zrep::TextObject* QRLblRegistros;
    zrep::TextObject* QRSysDatRegistros;

    zrep::Band* PageFooterBand1;
    zrep::TextObject* QRLblZorvan;
    zrep::TextObject* QRLblNomProg;
    zrep::TextObject* QRLblUsuario;
    zrep::TextObject* QRLblNomUsua;
    zrep::TextObject* QRLblFFecha;
    zrep::TextObject* QRLblForFecha;
    zrep::TextObject* QRBrenlow;

    RClientDataSet* QryEmpresa;
    RClientDataSet* QryTemp;
    zrep::PrinterSetupDialog* PrinterSetupDialog1;
    TReportTextFilter* QRTextFilter1;
    TReportHTMLFilter* QRHTMLFilter1;
    TReportCSVFilter* QRCSVFilter1;

    // The report dataset the company header reads (user name "QryEmpresa"): the company row of
    // the dataset bound here. QryEmpresa itself is never opened.
    void SetCompanyData(TDataSet* dataSet) { empresaData_.SetDataSet(dataSet); }

protected:
    // A caption placed by position: the width follows the text. size in points.
    zrep::TextObject* Label(zrep::Band& band, const char16_t* name, double left, double top,
                            const char16_t* caption, const char16_t* family, double size,
                            bool bold = false, bool italic = false);
    // A data text of a field, placed by position (width 0: the width follows the text).
    zrep::TextObject* DataText(zrep::Band& band, const char16_t* name, double left, double top,
                               double width, const char16_t* dataset, const char16_t* field,
                               const char16_t* family, double size, bool bold = false);

private:
    std::unique_ptr<zrep::PrinterSetupDialog> printerSetup_;
    zrep::DataSetReportData empresaData_;
};
