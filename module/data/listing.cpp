/*
 * Supplies the report components of the parameter listing and lays out their template in code.
 * Each dataset component hands the report either its plain rows or a wrapper that stops at the
 * current company's row. The report component copies its public settings into the engine before
 * each build or export, then builds with the datasets' controls silenced and the rows put back
 * afterwards. The template reaches its data by name only, so the user names given to the datasets
 * must be set before they are registered and must match those in the bands and expressions.
 */
#include "module/data/listing.h"
#include "platform/core/application.h"
#include "platform/data/dataset.h"

using namespace zrep;

// ---------------------------------------------------------------- components

TListingDataSet::TListingDataSet(TComponent* owner) : TComponent(owner) {}
TListingDataSet::~TListingDataSet() = default;

// Shows the report at most one row of a dataset, the current company's. It works on the dataset's
// own cursor: First may move it, Next only marks the row as used, and the name lookups pass
// through to the wrapped rows.
class TListingDataSet::CompanyRow : public IReportData {
public:
    CompanyRow(DataSetReportData& rows, const UnicodeString& field) : rows_(rows), field_(field) {}

    void First() override {
        // Cleared first, so each early return below leaves a walk without rows.
        on_ = false;
        TDataSet* ds = rows_.DataSet();
        if (!ds || !ds->Active() || ds->IsEmpty())
            return;
        TField* company = ds->FindField(field_);
        if (!company)
            return;
        // Read at each First, so a build follows the company the application holds at that moment.
        const std::intptr_t code = Application().Tag();
        if (ds->State() == TDataSetState::dsInsert) {
            if (!company->IsNull() && company->AsInteger() == code)
                return; // the company has no row saved yet
        } else if (!company->IsNull() && company->AsInteger() == code) {
            // The cursor already stands on the row, so it is printed as the screen has it and no
            // move reopens the detail.
            on_ = true;
            return;
        }
        // The key is sought as a 16-bit integer. A code such as 40000 would wrap to -25536 in the
        // cast below and could find another company's row, so it ends as no row.
        if (code < -32768 || code > 32767)
            return;
        on_ = ds->Locate(field_, Variant(static_cast<std::int16_t>(code)), 0);
    }
    void Next() override { on_ = false; }
    bool Eof() const override { return !on_ || rows_.Eof(); }
    int FieldIndex(std::u16string_view name) const override { return rows_.FieldIndex(name); }
    // The wrapped rows are asked before the end test, so a name gets the same lookup with or
    // without a row; past the end the value is replaced by Null.
    Variant Value(std::u16string_view name) const override {
        Variant v = rows_.Value(name);
        return Eof() ? Variant::Null() : v;
    }
    UnicodeString DisplayText(std::u16string_view name) const override {
        UnicodeString t = rows_.DisplayText(name);
        return Eof() ? UnicodeString() : t;
    }
    std::vector<UnicodeString> FieldNames() const override { return rows_.FieldNames(); }

private:
    DataSetReportData& rows_;
    UnicodeString field_;
    bool on_ = false;
};

// The wrapper is made at the first call and keeps its own copy of the field name, so
// SetCompanyField has to come before the first call, which SetDataSets makes. It refers to data_,
// and both live as long as this component.
IReportData& TListingDataSet::Walked() {
    if (companyField_.empty())
        return data_;
    if (!companyRow_)
        companyRow_ = std::make_unique<CompanyRow>(data_, companyField_);
    return *companyRow_;
}

TListingPdfExport::TListingPdfExport(TComponent* owner) : TComponent(owner) {
    Settings.Author = QStringLiteral("Zorvan");
    Settings.Subject = QStringLiteral("Exportación a PDF");
    Settings.OverwritePrompt = false;
    Settings.ShowProgress = true;
}

TListingDesigner::TListingDesigner(TComponent* owner) : TComponent(owner) {
    Defaults.Font = FontSpec{}; // Arial 10 pt regular
    Defaults.Paper = PaperSize::A4;
    Defaults.PageOrientation = Orientation::Portrait;
    Defaults.Margins = 10.0;
    Defaults.Extension = QStringLiteral("fr3");
}

TListingReport::TListingReport(TComponent* owner) : TComponent(owner) {}

// Registers what Walked() returns and not Data(), or the company restriction would be bypassed.
// The engine gets the address of an object inside each component, so the components must outlive
// the report's use of them.
void TListingReport::SetDataSets(const std::vector<TListingDataSet*>& dataSets) {
    dataSets_ = dataSets;
    for (TListingDataSet* d : dataSets_)
        report_.AddDataset(d->UserName, &d->Walked());
}

// Runs ahead of each build and export because the public fields may have changed since the last
// one. Without an export or designer component the engine keeps the settings it has.
void TListingReport::ApplySettings() {
    report_.Name = Name();
    report_.FileName = FileName;
    // Only the designer's bit is touched; the other buttons stay as the template set them.
    if (AllowDesigner)
        report_.Preview.Buttons |= zrep::PbEdit;
    else
        report_.Preview.Buttons &= ~static_cast<unsigned>(zrep::PbEdit);
    if (PdfExport)
        report_.PdfSettings = PdfExport->Settings;
    if (Designer)
        report_.Designer = Designer->Defaults;
    if (OnGetValue)
        report_.SetOnGetValue([this](const UnicodeString& name, Variant& value) {
            // Tested again at call time: the engine keeps this handler after the build, and
            // OnGetValue may have been emptied since.
            if (OnGetValue)
                OnGetValue(name, value);
        });
    else
        report_.SetOnGetValue({});
}

// Runs a build between silencing the controls and putting the rows back, and returns the build's
// own result. A cancelled build (false) takes the same way out as a finished one, so its rows are
// restored too.
bool TListingReport::Walking(const std::function<bool()>& build) {
    // The rows the data bands stood on, master first: going back to the master's row reopens
    // its detail, which then goes back to its own row.
    const std::shared_ptr<void> ahead = BeforeWalk ? BeforeWalk() : nullptr;
    struct Saved {
        TDataSet* ds;
        int recNo;
    };
    std::vector<Saved> saved;
    std::vector<TDataSet*> quiet;
    // The bands give the order, since the dataset list need not have the master first: the data
    // module lists QryNmGodtr before QryNmGotra, while the template's bands go QryNmGotra,
    // QryNmGodtr, QryNmGostr. QryGnEmpre feeds no data band, so its position is not recorded.
    for (const auto& page : report_.Pages())
        for (const auto& band : page->Bands()) {
            if (!band->IsData() || band->DatasetName.empty())
                continue;
            for (TListingDataSet* d : dataSets_)
                if (d->DataSet() && ustr::SameTextAZ(d->UserName, band->DatasetName)) {
                    TDataSet* ds = d->DataSet();
                    // Two bands over one dataset record it once, at its first place in the order.
                    bool seen = false;
                    for (const Saved& s : saved)
                        seen = seen || s.ds == ds;
                    if (!seen && ds->Active())
                        saved.push_back({ds, ds->RecNo()});
                }
        }
    // Covers each bound dataset, also those without a data band, because their controls would
    // otherwise follow the walk.
    for (TListingDataSet* d : dataSets_)
        if (TDataSet* ds = d->DataSet()) {
            ds->DisableControls();
            quiet.push_back(ds);
        }
    // Positions are compared one at a time, as the loop reaches them, because restoring the master
    // can reopen the detail and change its row. With the master saved at 3 and left at 7, it goes
    // back to 3 first and only then is the detail's number checked. A dataset already in place is
    // not moved, which spares a needless reopening; a number of 0 or less names no row.
    auto restore = [&] {
        for (const Saved& s : saved)
            if (s.ds->Active() && s.recNo > 0 && s.ds->RecNo() != s.recNo)
                s.ds->SetRecNo(s.recNo);
    };
    // Pairs one EnableControls with each DisableControls above. Each way out of this method must
    // call it exactly once, or the controls stay silent or the calls no longer balance.
    auto enable = [&] {
        for (TDataSet* ds : quiet)
            ds->EnableControls();
    };
    bool ok = false;
    try {
        ok = build();
    } catch (...) {
        // The build's own error is the one to show; putting the rows back is best effort.
        try {
            restore();
        } catch (...) {
        }
        enable();
        throw;
    }
    // Here the build raised nothing, so a failure to restore is itself reported, after the
    // controls are enabled again.
    try {
        restore();
    } catch (...) {
        enable();
        throw;
    }
    enable();
    return ok;
}

bool TListingReport::PrepareReport(bool ClearLastReport) {
    ApplySettings();
    return Walking([&] { return report_.PrepareReport(ClearLastReport); });
}

// The window is opened inside the walk, but being non-modal it does not hold it: the rows are back
// in place when this returns. The pointer is carried out through `shown`, as Walking yields only a
// bool.
ReportPreview* TListingReport::ShowReport(bool ClearLastReport, QWidget* parent) {
    ApplySettings();
    ReportPreview* shown = nullptr;
    Walking([&] {
        shown = report_.ShowReport(ClearLastReport, parent);
        return shown != nullptr;
    });
    return shown;
}

// Walks no dataset: it writes the pages of the last build, with the file name and PDF settings of
// now.
void TListingReport::ExportPdf(const QString& path) {
    ApplySettings();
    report_.ExportPdf(path);
}

// ---------------------------------------------------------------- template

UnicodeString DayTypeText(const Variant& tipDias) {
    if (tipDias.IsNullOrEmpty())
        return {};
    const UnicodeString t = tipDias.AsString();
    if (t == u"F")
        return u"Fijo";
    if (t == u"D")
        return u"Días del Período";
    // Other codes, lowercase "f" and "d" included, print as blank.
    return {};
}

namespace {

// Returns the object it was given, so alignment, shift or stretch can be set in the same
// statement. Bold is written on each call, also when left out.
TextObject& Font(TextObject& t, double size, bool bold = false) {
    t.Font.Family = u"Arial";
    t.Font.Size = size;
    t.Font.Bold = bold;
    return t;
}

} // namespace

// Object and band names are part of the contract here: the day-type handler finds "DetailData1"
// and "Memo19" by name, and the summary's COUNT names "MasterData1". Renaming one means changing
// its users too.
void BuildParameterListing(Report& rep) {
    rep.ClearTemplate();
    rep.Name = u"frxRNmGotra";
    rep.Title = u"Parámetros prima de antigüedad";
    rep.Preview.Zoom = 1.0;
    // PbEdit is only the starting value; ApplySettings sets or clears it from AllowDesigner before
    // each build.
    rep.Preview.Buttons = PbPrint | PbLoad | PbSave | PbExport | PbZoom | PbFind | PbOutline |
                          PbPageSetup | PbEdit | PbNavigator | PbQuickExport | PbClose;
    // A company whose row is not saved yet walks no master row, and the listing is to print even
    // so.
    rep.PrintIfEmpty = true;

    // Only names are declared here. The footer's gStCodUsua and gStNomProg get their values from
    // the report's value handler while printing.
    rep.AddVariable(u" Globales", u"gStCodUsua");
    rep.AddVariable(u" Globales", u"gStDateFormat");
    rep.AddVariable(u" Globales", u"gStNomProg");
    rep.AddVariable(u" Reporte", u"gSmCodEmpr");

    ReportPage& page = rep.AddPage(u"Page1");
    page.SetPaper(PaperSize::Letter);
    page.PageOrientation = Orientation::Portrait;
    page.MarginLeft = page.MarginRight = page.MarginTop = page.MarginBottom = 10;

    // ---- page header
    Band& header = page.AddBand(BandKind::PageHeader, u"PageHeader1", 104);
    header.Top = 16;
    // Lets the header grow with a long company name. The texts under the name carry
    // ShiftMode::WhenOverlapped so that they move down instead of being printed over.
    header.CanStretch = true;
    PictureObject& logo = header.AddPicture(u"Picture1", 0, 0, 151.1812, 94.48825);
    logo.DatasetName = u"QryGnEmpre";
    logo.DataField = u"BMP_REPO";
    logo.Center = true;
    // Starts where the logo ends (151.1812) and reaches 640.7248, just short of the page, date and
    // time texts at 642.5201.
    TextObject& name = Font(header.AddText(u"QryGnEmpreNOM_EMPR", 151.1812, 11.33859, 489.5436,
                                           34.89765, u"[QryGnEmpre.\"NOM_EMPR\"]"),
                            10, true);
    name.Stretch = StretchMode::ToBand;
    Font(header.AddText(u"QryGnEmpreNIT_EMPR", 415.7483, 48.23624, 188.9765, 15.11812,
                        u"NIT: [QryGnEmpre.\"NIT_EMPR\"]"),
         8, true)
        .Shift = ShiftMode::WhenOverlapped;
    for (auto [n, y, text] :
         {std::tuple{u"Memo1", 63.23624, u"Nómina - Parámetros prima de antigüedad"},
          std::tuple{u"Memo2", 78.35436, u"Reporte Parámetros prima de antigüedad"}}) {
        TextObject& t = Font(header.AddText(n, 151.1812, y, 453.5436, 15.11812, text), 8, true);
        t.Stretch = StretchMode::ToBand;
        t.Shift = ShiftMode::WhenOverlapped;
    }
    for (auto [n, y, text] : {std::tuple{u"SysMemo1", 30.23624, u"Página: [PAGE#]"},
                              std::tuple{u"SysMemo2", 45.35436, u"Fecha: [DATE]"},
                              std::tuple{u"SysMemo3", 60.47248, u"Hora: [TIME]"}})
        Font(header.AddText(n, 642.5201, y, 98.26778, 15.11811024, text), 6, true).VertAlign =
            VAlign::Center;
    header.AddShape(u"Shape1", ShapeKind::Rectangle, 0, 96, 80, 8).Visible = false;

    // ---- master block
    Band& master = page.AddBand(BandKind::MasterData, u"MasterData1", 148);
    master.Top = 180;
    master.DatasetName = u"QryNmGotra";
    Font(master.AddText(u"Memo7", 0, 0, 140, 20, u"Fecha Mínima"), 10, true);
    Font(master.AddText(u"Memo8", 140, 0, 144, 20, u"Núm. Configuración"), 10, true);
    Font(master.AddFieldText(u"QryNmGotraFEC_MINI", 0, 20, 140, 16, u"QryNmGotra", u"FEC_MINI"),
         10);
    Font(master.AddFieldText(u"QryNmGotraNUM_CONF", 140, 20, 144, 16, u"QryNmGotra", u"NUM_CONF"),
         10);
    Font(master.AddText(u"Memo9", 24, 48, 96, 16, u"Clases de Nómina  "), 8, true);
    // One payroll class: a caption at (x, y) and, 16 units lower, a line with its code and name.
    // The four stand two by two, at x 8 and 384 and y 68 and 104; the right-hand lines end at 384
    // + 356 = 740, the frame's edge.
    struct ClassLine {
        const char16_t *caption, *captionName, *lineName;
        double x, y, captionWidth, lineWidth;
        const char16_t *code, *name;
    };
    for (const ClassLine& c :
         {ClassLine{u"Clases de Nómina 1", u"Memo10", u"QryNmGotraCOD_TNO1", 8, 68, 108, 376,
                    u"COD_TNO1", u"DtfNmbTNomi1"},
          ClassLine{u"Clases de Nómina 2", u"Memo11", u"Memo12", 384, 68, 108, 356, u"COD_TNO2",
                    u"DtfNmbTNomi2"},
          ClassLine{u"Clases de Nómina 3", u"Memo13", u"Memo14", 8, 104, 108, 376, u"COD_TNO3",
                    u"DtfNmbTNomi3"},
          ClassLine{u"Clases de Nómina Administrativos", u"Memo15", u"QryNmGotraCOD_TADM", 384, 104,
                    196, 356, u"COD_TADM", u"DtfNmbTNomiAdmin"}}) {
        Font(master.AddText(c.captionName, c.x, c.y, c.captionWidth, 16, c.caption), 8, true);
        // For the first class this gives [QryNmGotra."COD_TNO1"] [QryNmGotra."DtfNmbTNomi1"]: code
        // and name both come from the master's dataset, so it must have a field for each.
        Font(master.AddText(c.lineName, c.x, c.y + 16, c.lineWidth, 16,
                            u"[QryNmGotra.\"" + UnicodeString(c.code) + u"\"] [QryNmGotra.\"" +
                                c.name + u"\"]"),
             8);
    }
    // The frame of the payroll classes, its top edge broken where Memo9 stands.
    master.AddLine(u"Line1", 0, 56, 24, 56);
    // Memo9 starts at 24 and is 96 wide, so the edge resumes at 120.
    master.AddLine(u"Line2", 120, 56, 740, 56);
    master.AddLine(u"Line3", 0, 56, 0, 144);
    master.AddLine(u"Line5", 740, 56, 740, 144);
    // The lowest class line ends at 104 + 16 + 16 = 136, which leaves this edge clear of it and
    // within the band's 148.
    master.AddLine(u"Line4", 0, 144, 741, 144);

    Band& child2 = page.AddBand(BandKind::Child, u"Child2", 16);
    child2.Top = 348;
    // Hung on the master so that the detail's headings come with the master row and not with each
    // detail row. Their x positions (8, 228, 472) are those of the detail's columns and must
    // change together.
    master.Child = &child2;
    Font(child2.AddText(u"Memo16", 8, 0, 108, 16, u"Fecha Convención"), 8, true);
    Font(child2.AddText(u"Memo17", 228, 0, 80, 16, u"Tipo días"), 8, true);
    Font(child2.AddText(u"Memo18", 472, 0, 100, 16, u"Días Período"), 8, true);

    // ---- detail line and its headings
    Band& detail = page.AddBand(BandKind::DetailData, u"DetailData1", 16);
    detail.Top = 384;
    detail.DatasetName = u"QryNmGodtr";
    detail.Master = &master;
    Font(detail.AddFieldText(u"QryNmGodtrFEC_CONV", 8, 0, 220, 16, u"QryNmGodtr", u"FEC_CONV"), 8);
    // Left without text here; the handler at the end of this function fills it for each detail
    // row.
    Font(detail.AddText(u"Memo19", 228, 0, 244, 16), 8);
    Font(detail.AddFieldText(u"QryNmGodtrDIA_PERI", 472, 0, 268, 16, u"QryNmGodtr", u"DIA_PERI"),
         8);

    Band& child1 = page.AddBand(BandKind::Child, u"Child1", 20);
    child1.Top = 420;
    // The year headings belong to the detail row, so they are printed for a convention date
    // without year ranges too. They share x 228, 392 and 580 with the subdetail's columns.
    detail.Child = &child1;
    Font(child1.AddText(u"Memo20", 228, 0, 164, 16, u"Año"), 8, true);
    Font(child1.AddText(u"Memo21", 392, 0, 188, 16, u"Fecha Inicial"), 8, true);
    Font(child1.AddText(u"Memo22", 580, 0, 160, 16, u"Fecha Final"), 8, true);

    // ---- subdetail line
    Band& sub = page.AddBand(BandKind::SubdetailData, u"SubdetailData1", 16);
    sub.Top = 460;
    sub.DatasetName = u"QryNmGostr";
    sub.Master = &detail;
    Font(sub.AddFieldText(u"QryNmGostrANO_PARA", 228, 0, 164, 16, u"QryNmGostr", u"ANO_PARA"), 8);
    Font(sub.AddFieldText(u"QryNmGostrFEC_INIC", 392, 0, 188, 16, u"QryNmGostr", u"FEC_INIC"), 8);
    Font(sub.AddFieldText(u"QryNmGostrFEC_FINA", 580, 0, 160, 16, u"QryNmGostr", u"FEC_FINA"), 8);

    // ---- summary and page footer
    Band& summary = page.AddBand(BandKind::ReportSummary, u"ReportSummary1", 32);
    summary.Top = 536;
    Font(summary.AddText(u"Memo23", 0, 12, 740, 20,
                         u"Número de Registros de Detalle: [COUNT(MasterData1,0)]"),
         10, true)
        .HorzAlign = HAlign::Right;

    Band& footer = page.AddBand(BandKind::PageFooter, u"PageFooter1", 15.11812);
    footer.Top = 588;
    Font(footer.AddText(u"Memo3", 0, 0, 151.1812, 15.11812, u"Zorvan: [gStNomProg]"), 8).HorzAlign =
        HAlign::Right;
    Font(footer.AddText(u"Memo4", 226.7718, 0, 188.9765, 15.11812, u"Usuario: [gStCodUsua]"), 8);

    // DetailData1OnBeforePrint: the day type of the detail row as words.
    rep.SetBeforePrint(u"DetailData1", [](BeforePrintEvent& e) {
        // Both are looked up through the event's report on each call and nothing is captured, so
        // the handler works over whatever data is registered as QryNmGodtr.
        IReportData* detailData = e.Rep.FindDataset(u"QryNmGodtr");
        TextObject* memo19 = e.Rep.FindText(u"Memo19");
        // A template changed in the designer may no longer have this text.
        if (!memo19)
            return;
        // Without the dataset the text is emptied, so no earlier day type stays in it.
        memo19->Text = detailData ? DayTypeText(detailData->Value(u"TIP_DIAS")) : UnicodeString();
    });
}
