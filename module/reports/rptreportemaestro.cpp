/*
 * Builds the standard page frame that report forms inherit, with the report component and export
 * filters it uses. TFormReport wraps an engine report with a single page and copies its page
 * options into the engine just before a build; printing then works from the last build. The
 * TRptReporteMaestro constructor creates that component first, then the bands and the non-visual
 * components, placing controls through Label for fixed captions and DataText for fields and system
 * values. The create event and the before-print hook are routed to virtual methods, so derived
 * forms can override them.
 */
#include "module/reports/rptreportemaestro.h"
#include "platform/report/preview.h"
#include <QPrinter>
#include <cmath>

using namespace zrep;

// ---------------------------------------------------------------- TFormReport

TFormReport::TFormReport(TComponent* owner) : TComponent(owner) {
    Font.Family = u"Arial";
    Font.Size = 13 * 72.0 / 96.0; // 13 pixels
    page_ = &report_.AddPage(u"QCKReporte");
    page_->SetPaper(PaperSize::Letter);
    page_->PageOrientation = Orientation::Portrait;
    page_->MarginLeft = page_->MarginRight = page_->MarginTop = page_->MarginBottom = 10;
    report_.PrintIfEmpty = false;
    // BeforePrint is looked up at each build and not copied now, so it may be assigned after
    // construction, as the master form does. When it is empty the build goes ahead.
    report_.SetOnBeforeReport([this](zrep::Report&, bool& print) {
        if (BeforePrint)
            BeforePrint(this, print);
    });
}

// Runs before a build because the options are plain fields that nothing watches: a change takes
// effect at the next Prepare or Preview, not in pages already built. The name is copied here too,
// since SetName is called only after the constructor has made the report.
void TFormReport::ApplyOptions() {
    report_.Name = Name();
    for (const auto& band : page_->Bands()) {
        if (band->Kind() == BandKind::PageHeader)
            band->PrintOnFirstPage = FirstPageHeader;
        if (band->Kind() == BandKind::PageFooter)
            band->PrintOnLastPage = LastPageFooter;
    }
}

bool TFormReport::Prepare() {
    ApplyOptions();
    return report_.PrepareReport(true);
}

ReportPreview* TFormReport::Preview(QWidget* parent) {
    ApplyOptions();
    ReportPreview* w = report_.ShowReport(true, parent);
    if (!w)
        return nullptr;
    // The size is set before the zoom so that the whole page is fitted to the final window.
    w->resize(PreviewWidth, PreviewHeight);
    if (PreviewZoomToFit)
        w->ZoomWholePage();
    return w;
}

// Builds nothing itself and does not apply the band options, so Prepare or Preview must have run
// first.
void TFormReport::Print(QPrinter& printer) {
    printer.setCopyCount(Copies);
    printer.setDuplex(Duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    // Either bound may stay at 0: FirstPage 0 with LastPage 3 prints 1 to 3, and FirstPage 4 with
    // LastPage 0 in a nine-page build prints 4 to 9. With both at 0 the printer's own range is
    // left as it was.
    if (FirstPage > 0 || LastPage > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(std::max(1, FirstPage),
                          LastPage > 0 ? LastPage : report_.Prepared().PageCount());
    }
    report_.Print(printer);
}

// ---------------------------------------------------------------- export filters

void TReportTextFilter::Export(const PreparedReport& report, const QString& path) const {
    ExportText(report, path, Options);
}

TReportHTMLFilter::TReportHTMLFilter(TComponent* owner) : TComponent(owner) {
    Options.SingleFile = true;
    Options.PageLinks = false;
    Options.Encoding = TextEncoding::Latin1;
}

QStringList TReportHTMLFilter::Export(const PreparedReport& report, const QString& path) const {
    return ExportHtml(report, path, Options);
}

void TReportCSVFilter::Export(const PreparedReport& report, const QString& path) const {
    ExportCsv(report, path, Options);
}

// ---------------------------------------------------------------- TRptReporteMaestro

namespace {

// Height of a one-line caption in the font's size: the line of the font, as a label that sizes
// itself to its text has.
double LineHeight(double points) {
    // Points become pixels at 96 to the inch, 15 per cent is added for line spacing, and the
    // result is rounded up: 8 points give 10.67, then 12.27, so 13.
    return std::ceil(points * 96.0 / 72.0 * 1.15);
}

} // namespace

TextObject* TRptReporteMaestro::Label(Band& band, const char16_t* name, double left, double top,
                                      const char16_t* caption, const char16_t* family, double size,
                                      bool bold, bool italic) {
    TextObject& t = band.AddText(name, left, top, 0, LineHeight(size), caption);
    // Brackets in a caption print as they are. System fields such as [PAGE#] are therefore made
    // with DataText, which does not turn expressions off.
    t.AllowExpressions = false;
    t.AutoWidth = true;
    t.WordWrap = false;
    t.GapX = t.GapY = 0;
    t.FillColor = kWhite; // captions are opaque: one on a shape's edge hides the edge behind it
    t.Font.Family = family ? UnicodeString(family) : QCKReporte->Font.Family;
    t.Font.Size = size;
    t.Font.Bold = bold;
    t.Font.Italic = italic;
    return &t;
}

// With a dataset, field must be given too. With a null dataset the result is an empty text, which
// the constructor turns into a system value by setting Text afterwards.
TextObject* TRptReporteMaestro::DataText(Band& band, const char16_t* name, double left, double top,
                                         double width, const char16_t* dataset,
                                         const char16_t* field, const char16_t* family, double size,
                                         bool bold) {
    // A data text bound to no dataset prints nothing.
    TextObject& t =
        dataset ? band.AddFieldText(name, left, top, width, LineHeight(size), dataset, field)
                : band.AddText(name, left, top, width, LineHeight(size));
    // A width of 0 lets the text grow with its value; a positive one, such as 74 for
    // QRDBTxtACT_USUA, keeps the column fixed.
    t.AutoWidth = width <= 0;
    t.WordWrap = false;
    t.GapX = t.GapY = 0;
    t.Font.Family = family ? UnicodeString(family) : QCKReporte->Font.Family;
    t.Font.Size = size;
    t.Font.Bold = bold;
    return &t;
}

TRptReporteMaestro::TRptReporteMaestro(TComponent* owner) : TForm(owner) {
    SetName(u"RptReporteMaestro");
    SetCaption(u"RptReporteMaestro");
    // A virtual call made directly in this constructor would stop at this class; going through the
    // event lets a derived FormCreate run once the object is complete.
    OnCreate = [this](TObject* sender) { FormCreate(sender); };

    // Made before the controls because the bands belong to its page and Label and DataText fall
    // back on its font.
    QCKReporte = new TFormReport(this);
    QCKReporte->SetName(u"QCKReporte");
    QCKReporte->BeforePrint = [this](TObject* sender, bool& print) {
        QCKReporteBeforePrint(sender, print);
    };
    Report& rep = QCKReporte->Report();
    ReportPage& page = QCKReporte->Page();
    // Registered with no dataset behind it; SetCompanyData supplies one later, and the header
    // fields stay tied to the name QryEmpresa.
    rep.AddDataset(u"QryEmpresa", &empresaData_);

    constexpr const char16_t* kTimes = u"Times New Roman";
    constexpr const char16_t* kArial = u"Arial";
    constexpr const char16_t* kSans = u"MS Sans Serif";
    constexpr const char16_t* kCourier = u"Courier New";

    // ---- page header: company, title, description, page, date and time
    PageHeaderBand1 = &page.AddBand(BandKind::PageHeader, u"PageHeaderBand1", 93);
    Band& ph = *PageHeaderBand1;
    QRDBImgBMP_REPO = &ph.AddPicture(u"QRDBImgBMP_REPO", 2, 1, 74, 86);
    QRDBImgBMP_REPO->DatasetName = u"QryEmpresa";
    QRDBImgBMP_REPO->DataField = u"BMP_REPO";
    QRDBImgBMP_REPO->StretchImage = false;
    QRDBImgBMP_REPO->Center = true;
    QRDBTxtNOM_EMPR =
        DataText(ph, u"QRDBTxtNOM_EMPR", 80, 15, 0, u"QryEmpresa", u"NOM_EMPR", kTimes, 11, true);
    QRLblNIT = Label(ph, u"QRLblNIT", 441, 18, u"NIT:", kTimes, 8, true);
    QRDBTxtNIT_EMPR =
        DataText(ph, u"QRDBTxtNIT_EMPR", 470, 18, 0, u"QryEmpresa", u"NIT_EMPR", kTimes, 8, true);
    QRSysDatReportTitle =
        DataText(ph, u"QRSysDatReportTitle", 80, 35, 0, nullptr, nullptr, kTimes, 9, true);
    QRSysDatReportTitle->Text = u"[TITLE]";
    QRLblDescripcion =
        Label(ph, u"QRLblDescripcion", 80, 52, u"Descripcion Informe    ", kTimes, 8, true);
    QRLblPagina = Label(ph, u"QRLblPagina", 661, 5, u"Página:", kArial, 7);
    QRSysDatPagina = DataText(ph, u"QRSysDatPagina", 695, 5, 0, nullptr, nullptr, kArial, 7);
    QRSysDatPagina->Text = u"[PAGE#]";
    QRLblFecha = Label(ph, u"QRLblFecha", 661, 20, u"Fecha:", kArial, 7);
    QRSysDatFecha = DataText(ph, u"QRSysDatFecha", 695, 20, 0, nullptr, nullptr, kArial, 7);
    QRSysDatFecha->Text = u"[DATE]";
    QRLblHora = Label(ph, u"QRLblHora", 661, 35, u"Hora:", kArial, 7);
    QRSysDatHora = DataText(ph, u"QRSysDatHora", 695, 35, 0, nullptr, nullptr, kArial, 7);
    QRSysDatHora->Text = u"[TIME]";

    // ---- column header: the audit titles between two thick lines
    ColumnHeaderBand1 = &page.AddBand(BandKind::ColumnHeader, u"ColumnHeaderBand1", 50);
    Band& ch = *ColumnHeaderBand1;
    QRLblACT_USUA = Label(ch, u"QRLblACT_USUA", 516, 14, u"Usuario", kSans, 8);
    QRLblACT_HORA = Label(ch, u"QRLblACT_HORA", 591, 14, u"Hora", kSans, 8);
    QRLblACT_ESTA = Label(ch, u"QRLblACT_ESTA", 719, 14, u"Op.", kSans, 8);
    // The two lines cover 1 to 4 and 36 to 39, so the 13-pixel captions, from 14 to 27, sit
    // between them.
    QRShpLineaSuperior = &ch.AddShape(u"QRShpLineaSuperior", ShapeKind::HorLine, 0, 1, 750, 3);
    QRShpLineaSuperior->PenWidth = 3;
    QRShpLineaInferior = &ch.AddShape(u"QRShpLineaInferior", ShapeKind::HorLine, 0, 36, 750, 3);
    QRShpLineaInferior->PenWidth = 3;

    // ---- detail: the audit columns, bound to no dataset here
    DetailBand1 = &page.AddBand(BandKind::MasterData, u"DetailBand1", 23);
    Band& db = *DetailBand1;
    // The three columns follow one another without overlapping: 514 plus 74 ends at 588, 589 plus
    // 130 at 719, and 719 plus 19 at 738.
    QRDBTxtACT_USUA = DataText(db, u"QRDBTxtACT_USUA", 514, 1, 74, nullptr, nullptr, kArial, 10);
    QRDBTxtACT_HORA = DataText(db, u"QRDBTxtACT_HORA", 589, 1, 130, nullptr, nullptr, kArial, 10);
    QRDBTxtACT_ESTA = DataText(db, u"QRDBTxtACT_ESTA", 719, 1, 19, nullptr, nullptr, kArial, 10);

    // ---- summary: the number of detail records
    SmmBndResumen = &page.AddBand(BandKind::ReportSummary, u"SmmBndResumen", 27);
    QRLblRegistros = Label(*SmmBndResumen, u"QRLblRegistros", 430, 5,
                           u"Número de Registros de Detalle:", kArial, 10);
    QRSysDatRegistros =
        DataText(*SmmBndResumen, u"QRSysDatRegistros", 628, 5, 0, nullptr, nullptr, kArial, 10);
    // Refers to the band by name, so renaming DetailBand1 means changing this text too. Rows of
    // sub-detail bands added by a derived form belong to other bands.
    QRSysDatRegistros->Text = u"[COUNT(DetailBand1,0)]";

    // ---- page footer: its captions print as designed
    PageFooterBand1 = &page.AddBand(BandKind::PageFooter, u"PageFooterBand1", 41);
    Band& pf = *PageFooterBand1;
    QRLblZorvan = Label(pf, u"QRLblZorvan", 12, 7, u"Zorvan:", kCourier, 8);
    QRLblNomProg = Label(pf, u"QRLblNomProg", 66, 7, u"Programa ", kCourier, 8);
    QRLblUsuario = Label(pf, u"QRLblUsuario", 153, 7, u"Usuario:", kCourier, 8);
    QRLblNomUsua = Label(pf, u"QRLblNomUsua", 214, 7, u"Nombre Usuario", kCourier, 8);
    QRLblFFecha = Label(pf, u"QRLblFFecha", 360, 7, u"Formato Fecha:", kCourier, 8);
    QRLblForFecha = Label(pf, u"QRLblForFecha", 465, 7, u"Formato Fecha", kCourier, 8);
    QRBrenlow = Label(pf, u"QRBrenlow", 617, 7, u"Brenlow", kCourier, 8, false, true);

    // ---- non-visual components
    QryEmpresa = new RClientDataSet(this);
    QryEmpresa->SetName(u"QryEmpresa");
    QryEmpresa->SetProviderName(u"DtsPEmpresa");
    QryEmpresa->SetCommandText(
        u" SELECT NOM_EMPR, NIT_EMPR, BMP_REPO  FROM GN_EMPRE  WHERE COD_EMPR = :CODEMPR \r\n");
    // Declares the :CODEMPR of the command above, with type and direction left unknown; the two
    // names must stay the same.
    QryEmpresa->Params().CreateParam(TFieldType::ftUnknown, u"CODEMPR", TParamType::ptUnknown);
    QryEmpresa->SetCompany(0);
    QryEmpresa->SetRAuditFields(true);

    QryTemp = new RClientDataSet(this);
    QryTemp->SetName(u"QryTemp");
    QryTemp->SetProviderName(u"DtsPTemporal");
    QryTemp->SetCompany(0);
    QryTemp->SetRAuditFields(true);

    // The form owns the dialog through printerSetup_; PrinterSetupDialog1 is a plain pointer to
    // it, valid only while the form lives.
    printerSetup_ = std::make_unique<PrinterSetupDialog>(u"PrinterSetupDialog1");
    // The dialog's printer has a layout separate from the report page set in TFormReport, so a
    // change of paper or margins has to be made in both to keep them alike.
    PrinterSetupDialog1 = printerSetup_.get();
    // The paper of the reports: Letter, portrait, 10 mm all round.
    PrinterSetupDialog1->Printer().setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                    QPageLayout::Millimeter));

    QRTextFilter1 = new TReportTextFilter(this);
    QRTextFilter1->SetName(u"QRTextFilter1");
    QRHTMLFilter1 = new TReportHTMLFilter(this);
    QRHTMLFilter1->SetName(u"QRHTMLFilter1");
    QRCSVFilter1 = new TReportCSVFilter(this);
    QRCSVFilter1->SetName(u"QRCSVFilter1");
}

TRptReporteMaestro::~TRptReporteMaestro() = default;

void TRptReporteMaestro::FormCreate(TObject*) {}

// Leaves the print flag as it came, so the build goes ahead unless an override sets it to false.
void TRptReporteMaestro::QCKReporteBeforePrint(TObject*, bool&) {}
