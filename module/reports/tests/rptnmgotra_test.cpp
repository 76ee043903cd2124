// The report forms: the master form's frame and the parameter form built on it, their titles,
// the day-type caption, the column header that never prints, the export filters and the printer
// set-up dialog.
#include "module/reports/rptnmgotra.h"
#include "module/reports/tests/listingtestdata.h"
#include "platform/core/application.h"
#include "platform/report/preview.h"
#include "platform/report/tests/reporttestutil.h"
#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace zrep;

namespace {

// Test fixture with the application, the report form it creates and the in-memory datasets. The
// datasets are registered by address, so rows that a test adds to `data` after construction are
// the ones the next Prepare() reads, and `data` must live as long as the report is used.
struct Form {
    TApplication app;
    TRptNmGotra* rpt = nullptr;
    listingtest::MemoryListing data;
    Form() {
        app.CreateForm(rpt);
        Report& rep = rpt->QCKReporte->Report();
        // The names must match the DatasetName of the bands: DetailBand1 looks for QryNmGotra,
        // QRSubDetail1 for QryNmGodtr and QRSubDetail2 for QryNmGostr.
        rep.AddDataset(u"QryEmpresa", &data.Company);
        rep.AddDataset(u"QryNmGotra", &data.Master);
        rep.AddDataset(u"QryNmGodtr", &data.Detail);
        rep.AddDataset(u"QryNmGostr", &data.Sub);
    }
};

TEST(RptNmGotra, TitlesAreSetAtCreation) {
    Form f;
    EXPECT_EQ(f.rpt->Name(), u"RptNmGotra");
    EXPECT_EQ(f.rpt->Caption(), u"RptNmGotra");
    EXPECT_EQ(f.rpt->QCKReporte->ReportTitle(), u"NOMINA - Parámetros Prima de Antiguedad");
    EXPECT_EQ(f.rpt->QRLblDescripcion->Text, u"Descripción de Parámetros Prima de Antiguedad.");
    // Creating the report form must not show it, since it serves only as the holder of the report.
    EXPECT_FALSE(f.rpt->isVisible());

    // The master form alone keeps its design captions.
    TRptReporteMaestro* master = nullptr;
    // The second form lives in the same application as the first, so this also proves that the
    // titles set by the derived form stay on its own instance.
    f.app.CreateForm(master);
    EXPECT_EQ(master->Caption(), u"RptReporteMaestro");
    EXPECT_EQ(master->QCKReporte->ReportTitle(), u"");
    EXPECT_EQ(master->QRLblDescripcion->Text, u"Descripcion Informe    ");
}

TEST(RptNmGotra, BuiltReportShowsDayTypesTitlesAndNoColumnHeader) {
    Form f;
    // Two companies with three convention dates each. The day types start again at "D" for each
    // company, which gives D, F, D twice and so the first six captions expected below.
    f.data.Fill(2, 3, 1);
    // A third day type, neither "F" nor "D", and an empty one.
    f.data.Detail.AddRow(
        {Variant(std::int16_t(2)), Variant(TDateTime(40000)), Variant(u"X"), Variant::Null()});
    f.data.Detail.AddRow(
        {Variant(std::int16_t(2)), Variant(TDateTime(40001)), Variant(u""), Variant::Null()});
    // An assertion and not an expectation, because the checks that follow read the prepared pages
    // and mean nothing if the build failed.
    ASSERT_TRUE(f.rpt->QCKReporte->Prepare());
    const PreparedReport& r = f.rpt->QCKReporte->Report().Prepared();
    ASSERT_EQ(r.PageCount(), 1);
    // Texts come in print order: "D" becomes "Días del Período", "F" becomes "Fijo", and the rows
    // with "X" and with an empty type give an empty caption. That makes 3 + 3 + 2 = 8 entries, so
    // a row with an unknown type still prints.
    EXPECT_EQ(test::TextsOf(r, "QrlTipoDias"),
              (QStringList{"Días del Período", "Fijo", "Días del Período", "Días del Período",
                           "Fijo", "Días del Período", "", ""}));
    // The caption is worked out row by row while the report is built, and the design object must
    // be back to its empty text afterwards, or one build could leak into the next.
    EXPECT_EQ(f.rpt->QrlTipoDias->Text, u"") << "the caption does not stay in the form";
    EXPECT_EQ(test::TextsOf(r, "QRSysDatReportTitle"),
              QStringList{"NOMINA - Parámetros Prima de Antiguedad"});
    EXPECT_EQ(test::TextsOf(r, "QRLblDescripcion"),
              QStringList{"Descripción de Parámetros Prima de Antiguedad."});
    EXPECT_EQ(test::TextsOf(r, "QRDBTxtNOM_EMPR"), QStringList{"Compañía de Prueba S.A."});
    // The master band prints once per company, hence two equal values for each of the four payroll
    // names.
    EXPECT_EQ(test::TextsOf(r, "QRDBText3"), (QStringList{"Mensual", "Mensual"}));
    EXPECT_EQ(test::TextsOf(r, "QRDBText11"), (QStringList{"Quincenal", "Quincenal"}));
    EXPECT_EQ(test::TextsOf(r, "QRDBText13"), (QStringList{"Semanal", "Semanal"}));
    EXPECT_EQ(test::TextsOf(r, "QRDBText15"), (QStringList{"Administrativos", "Administrativos"}));
    EXPECT_EQ(test::TextsOf(r, "QRLabel4").size(), 2) << "the detail heading once per master row";
    // The count is of DetailBand1, the master rows, so it is 2 although eight day-type rows were
    // printed under them.
    EXPECT_EQ(test::TextsOf(r, "QRSysDatRegistros"), QStringList{"2"});
    EXPECT_EQ(test::TextsOf(r, "QRBrenlow"), QStringList{"Brenlow"});
    // AnswerGlobals is not called in this test, so the program label keeps its design caption,
    // with the trailing blank.
    EXPECT_EQ(test::TextsOf(r, "QRLblNomProg"), QStringList{"Programa "});
    // Looking at the first page alone is enough, as the page count was asserted to be 1 above.
    for (const PreparedItem& it : r.Pages[0].Items)
        EXPECT_NE(it.BandName, "ColumnHeaderBand1") << it.Object.toStdString();
    EXPECT_FALSE(test::TextsOf(r, "QRLblPagina").isEmpty());

    bool print = true;
    // The handler is also called directly with the flag set to true, which shows that the handler
    // itself turns the band off, whatever else might keep it from printing.
    f.rpt->ColumnHeaderBand1BeforePrint(f.rpt->QCKReporte, print);
    EXPECT_FALSE(print);
}

TEST(RptNmGotra, EmptyMasterPrintsNothing) {
    Form f;
    f.data.Fill(0, 0, 0);
    // The result of Prepare() is not what counts here; the test is that no page exists. It goes
    // with the report-level PrintIfEmpty being false, checked in the settings test.
    f.rpt->QCKReporte->Prepare();
    EXPECT_EQ(f.rpt->QCKReporte->Report().Prepared().PageCount(), 0);
}

// Where each control stands, with its band, content and font.
struct Control {
    // Serves twice: to find the object in the report and as the suffix of the test's name.
    const char* name;
    // The band is compared with the name of the object's owner, so moving a control to another
    // band fails even if its coordinates stay the same.
    const char* band;
    // Relative to the owning band, and compared exactly, without a tolerance.
    double left, top;
    const char* content; // caption, field or expression
    const char* family;
    double size;
    bool bold;
};

class RptNmGotraControls : public testing::TestWithParam<Control> {
protected:
    // One form serves the whole suite, because building it for each control would be slow and the
    // cases only read it. A case that changed the form would affect those after it.
    static void SetUpTestSuite() { form_ = std::make_unique<Form>(); }
    // Released here and not at process exit, so that the application object is gone before static
    // objects are destroyed.
    static void TearDownTestSuite() { form_.reset(); }
    static inline std::unique_ptr<Form> form_;
};

TEST_P(RptNmGotraControls, StandsInItsBandWithItsContentAndFont) {
    const Control& c = GetParam();
    ReportObject* o = form_->rpt->QCKReporte->Report().FindObject(ustr::FromUtf8(c.name));
    // Asserted because the next lines dereference the object.
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(ustr::ToUtf8(o->Owner()->Name), c.band);
    EXPECT_EQ(o->Left, c.left);
    EXPECT_EQ(o->Top, c.top);
    // Pictures and shapes stop here. Their rows in the table carry an empty content, an empty
    // family and size 0 only as fillers, which are not compared.
    if (o->Kind() != ObjectKind::Text)
        return;
    auto* t = static_cast<TextObject*>(o);
    // A bound field wins over the caption: QRDBText1 is compared by "FEC_MINI", while QRLabel1 has
    // no field and is compared by "Fecha Mínima". QrlTipoDias has neither at design time, so its
    // row expects an empty string.
    EXPECT_EQ(ustr::ToUtf8(t->DataField.empty() ? t->Text : t->DataField), c.content);
    EXPECT_EQ(ustr::ToUtf8(t->Font.Family), c.family);
    EXPECT_DOUBLE_EQ(t->Font.Size, c.size);
    EXPECT_EQ(t->Font.Bold, c.bold);
}

// The generator at the end names each case after its control, so a failure shows which one moved.
// Google Test wants these names unique and made of letters, digits and underscores, which a new
// row must respect.
INSTANTIATE_TEST_SUITE_P(
    Design, RptNmGotraControls,
    testing::Values(
        Control{"QRDBImgBMP_REPO", "PageHeaderBand1", 2, 1, "", "", 0, false},
        Control{"QRDBTxtNOM_EMPR", "PageHeaderBand1", 96, 15, "NOM_EMPR", "Times New Roman", 11,
                true},
        Control{"QRLblNIT", "PageHeaderBand1", 441, 18, "NIT:", "Times New Roman", 8, true},
        Control{"QRDBTxtNIT_EMPR", "PageHeaderBand1", 470, 18, "NIT_EMPR", "Times New Roman", 8,
                true},
        Control{"QRSysDatReportTitle", "PageHeaderBand1", 96, 35, "[TITLE]", "Times New Roman", 9,
                true},
        Control{"QRLblDescripcion", "PageHeaderBand1", 96, 52,
                "Descripción de Parámetros Prima de Antiguedad.", "Times New Roman", 8, true},
        Control{"QRLblPagina", "PageHeaderBand1", 661, 5, "Página:", "Arial", 7, false},
        Control{"QRSysDatPagina", "PageHeaderBand1", 695, 5, "[PAGE#]", "Arial", 7, false},
        Control{"QRSysDatFecha", "PageHeaderBand1", 695, 20, "[DATE]", "Arial", 7, false},
        Control{"QRLblHora", "PageHeaderBand1", 661, 35, "Hora:", "Arial", 7, false},
        Control{"QRSysDatHora", "PageHeaderBand1", 695, 35, "[TIME]", "Arial", 7, false},
        Control{"QRLblACT_USUA", "ColumnHeaderBand1", 516, 14, "Usuario", "MS Sans Serif", 8,
                false},
        Control{"QRLblACT_HORA", "ColumnHeaderBand1", 591, 14, "Hora", "MS Sans Serif", 8, false},
        Control{"QRLblACT_ESTA", "ColumnHeaderBand1", 719, 14, "Op.", "MS Sans Serif", 8, false},
        Control{"QRShpLineaSuperior", "ColumnHeaderBand1", 0, 1, "", "", 0, false},
        Control{"QRShpLineaInferior", "ColumnHeaderBand1", 0, 36, "", "", 0, false},
        Control{"QRDBTxtACT_USUA", "DetailBand1", 514, 9, "", "Arial", 10, false},
        Control{"QRDBTxtACT_HORA", "DetailBand1", 589, 9, "", "Arial", 10, false},
        Control{"QRDBTxtACT_ESTA", "DetailBand1", 719, 9, "", "Arial", 10, false},
        Control{"QRLabel1", "DetailBand1", 18, 10, "Fecha Mínima", "Arial", 12, true},
        Control{"QRDBText1", "DetailBand1", 18, 32, "FEC_MINI", "Arial", 12, false},
        Control{"QRLabel3", "DetailBand1", 194, 10, "Núm. Configuración", "Arial", 12, true},
        Control{"QRDBText4", "DetailBand1", 193, 32, "NUM_CONF", "Arial", 12, false},
        Control{"QRShape2", "DetailBand1", 16, 64, "", "", 0, false},
        Control{"QRLabel2", "DetailBand1", 26, 58, "  Clases de Nómina  ", "Arial", 10, true},
        Control{"QRLabel10", "DetailBand1", 33, 87, "Clases de Nómina 1", "Arial", 10, true},
        Control{"QRDBText2", "DetailBand1", 32, 107, "COD_TNO1", "Arial", 8, false},
        Control{"QRDBText3", "DetailBand1", 96, 107, "DtfNmbTNomi1", "Arial", 8, false},
        Control{"QRLabel11", "DetailBand1", 377, 87, "Clases de Nómina 2", "Arial", 10, true},
        Control{"QRDBText10", "DetailBand1", 376, 107, "COD_TNO2", "Arial", 8, false},
        Control{"QRDBText11", "DetailBand1", 440, 107, "DtfNmbTNomi2", "Arial", 8, false},
        Control{"QRLabel12", "DetailBand1", 33, 139, "Clases de Nómina 3", "Arial", 10, true},
        Control{"QRDBText12", "DetailBand1", 32, 159, "COD_TNO3", "Arial", 8, false},
        Control{"QRDBText13", "DetailBand1", 96, 159, "DtfNmbTNomi3", "Arial", 8, false},
        Control{"QRLabel13", "DetailBand1", 377, 139, "Clases de Nómina Administrativos", "Arial",
                10, true},
        Control{"QRDBText14", "DetailBand1", 376, 159, "COD_TADM", "Arial", 8, false},
        Control{"QRDBText15", "DetailBand1", 440, 159, "DtfNmbTNomiAdmin", "Arial", 8, false},
        Control{"QRLabel4", "QRStringsBand1", 112, 5, "Fecha Convención", "Arial", 8, true},
        Control{"QRLabel5", "QRStringsBand1", 248, 5, "Tipo días", "Arial", 8, true},
        Control{"QRLabel6", "QRStringsBand1", 392, 5, "Días Período", "Arial", 8, true},
        Control{"QRDBText5", "QRSubDetail1", 112, 2, "FEC_CONV", "Arial", 8, false},
        Control{"QrlTipoDias", "QRSubDetail1", 248, 2, "", "Arial", 8, true},
        Control{"QRDBText7", "QRSubDetail1", 392, 2, "DIA_PERI", "Arial", 8, false},
        Control{"QRLabel7", "QRStringsBand2", 248, 6, "Año", "Arial", 8, true},
        Control{"QRLabel8", "QRStringsBand2", 416, 6, "Fecha Inicial", "Arial", 8, true},
        Control{"QRLabel9", "QRStringsBand2", 552, 6, "Fecha Final", "Arial", 8, true},
        Control{"QRDBText6", "QRSubDetail2", 248, 2, "ANO_PARA", "Arial", 8, false},
        Control{"QRDBText8", "QRSubDetail2", 416, 2, "FEC_INIC", "Arial", 8, false},
        Control{"QRDBText9", "QRSubDetail2", 552, 2, "FEC_FINA", "Arial", 8, false},
        Control{"QRLblRegistros", "SmmBndResumen", 430, 5,
                "Número de Registros de Detalle:", "Arial", 10, false},
        Control{"QRSysDatRegistros", "SmmBndResumen", 628, 5, "[COUNT(DetailBand1,0)]", "Arial", 10,
                false},
        Control{"QRLblZorvan", "PageFooterBand1", 12, 7, "Zorvan:", "Courier New", 8, false},
        Control{"QRLblNomProg", "PageFooterBand1", 66, 7, "Programa ", "Courier New", 8, false},
        Control{"QRLblUsuario", "PageFooterBand1", 153, 7, "Usuario:", "Courier New", 8, false},
        Control{"QRLblNomUsua", "PageFooterBand1", 214, 7, "Nombre Usuario", "Courier New", 8,
                false},
        Control{"QRLblFFecha", "PageFooterBand1", 360, 7, "Formato Fecha:", "Courier New", 8,
                false},
        Control{"QRLblForFecha", "PageFooterBand1", 465, 7, "Formato Fecha", "Courier New", 8,
                false},
        Control{"QRBrenlow", "PageFooterBand1", 617, 7, "Brenlow", "Courier New", 8, false}),
    [](const testing::TestParamInfo<Control>& i) { return std::string(i.param.name); });

TEST(RptNmGotra, BandsSizesDatasetsAndSettings) {
    Form f;
    TRptNmGotra& r = *f.rpt;
    struct BandDesign {
        Band* band;
        BandKind kind;
        double height;
        // Empty for the bands that are not driven by rows, such as headers, footers and the
        // summary.
        const char16_t* dataset;
    };
    for (const BandDesign& b : {BandDesign{r.PageHeaderBand1, BandKind::PageHeader, 93, u""},
                                BandDesign{r.ColumnHeaderBand1, BandKind::ColumnHeader, 42, u""},
                                BandDesign{r.DetailBand1, BandKind::MasterData, 194, u"QryNmGotra"},
                                BandDesign{r.QRStringsBand1, BandKind::Header, 25, u""},
                                BandDesign{r.QRSubDetail1, BandKind::DetailData, 21, u"QryNmGodtr"},
                                BandDesign{r.QRStringsBand2, BandKind::Header, 27, u""},
                                BandDesign{r.QRSubDetail2, BandKind::DetailData, 20, u"QryNmGostr"},
                                BandDesign{r.SmmBndResumen, BandKind::ReportSummary, 27, u""},
                                BandDesign{r.PageFooterBand1, BandKind::PageFooter, 41, u""}}) {
        EXPECT_EQ(b.band->Kind(), b.kind) << ustr::ToUtf8(b.band->Name);
        EXPECT_EQ(b.band->Height, b.height) << ustr::ToUtf8(b.band->Name);
        EXPECT_EQ(b.band->DatasetName, b.dataset) << ustr::ToUtf8(b.band->Name);
    }
    // Both subdetail bands hang from DetailBand1, so the year ranges are a sibling list beside the
    // convention dates and not nested under each date.
    EXPECT_EQ(r.QRSubDetail1->Master, r.DetailBand1);
    EXPECT_EQ(r.QRSubDetail2->Master, r.DetailBand1);
    EXPECT_EQ(r.QRSubDetail1->HeaderBand, r.QRStringsBand1);
    EXPECT_EQ(r.QRSubDetail2->HeaderBand, r.QRStringsBand2);
    // The two subdetail bands print even without rows, in contrast with the report as a whole,
    // whose own setting is false further down.
    EXPECT_TRUE(r.QRSubDetail1->PrintIfEmpty);
    EXPECT_TRUE(r.QRSubDetail2->PrintIfEmpty);
    EXPECT_EQ(r.QRDBImgBMP_REPO->Width, 90);
    EXPECT_EQ(r.QRDBImgBMP_REPO->Height, 86);
    EXPECT_EQ(r.QRDBImgBMP_REPO->DataField, u"BMP_REPO");
    EXPECT_EQ(r.QRShape2->Width, 705);
    EXPECT_EQ(r.QRShape2->Height, 121);
    EXPECT_EQ(r.QRShpLineaSuperior->Width, 750);
    EXPECT_EQ(r.QRShpLineaInferior->PenWidth, 3);

    const ReportPage& page = r.QCKReporte->Page();
    EXPECT_EQ(page.Paper(), PaperSize::Letter);
    EXPECT_EQ(page.PageOrientation, Orientation::Portrait);
    EXPECT_EQ(page.MarginLeft, 10);
    EXPECT_EQ(page.MarginBottom, 10);
    EXPECT_FALSE(r.QCKReporte->PrintIfEmpty());
    // The font was designed as 13 pixels at 96 per inch; in points that is 13 * 72 / 96 = 9.75,
    // and the check converts back.
    EXPECT_DOUBLE_EQ(r.QCKReporte->Font.Size * 96 / 72, 13.0);

    EXPECT_EQ(r.QryEmpresa->ProviderName(), u"DtsPEmpresa");
    // CommandText joins the SQL lines and ends each with a line break, while the single entry of
    // the SQL list below holds the same statement without it.
    EXPECT_EQ(
        r.QryEmpresa->CommandText(),
        u" SELECT NOM_EMPR, NIT_EMPR, BMP_REPO  FROM GN_EMPRE  WHERE COD_EMPR = :CODEMPR \r\n");
    ASSERT_EQ(r.QryEmpresa->SQL().Count(), 1);
    EXPECT_EQ(r.QryEmpresa->SQL()[0],
              u" SELECT NOM_EMPR, NIT_EMPR, BMP_REPO  FROM GN_EMPRE  WHERE COD_EMPR = :CODEMPR ");
    ASSERT_EQ(r.QryEmpresa->Params().Count(), 1);
    EXPECT_EQ(r.QryEmpresa->Params().Items(0)->DataType(), TFieldType::ftUnknown);
    EXPECT_EQ(r.QryEmpresa->Params().Items(0)->ParamType(), TParamType::ptUnknown);
    EXPECT_TRUE(r.QryEmpresa->RAuditFields());
    // The query must stay closed after creation, which lets the form be built without a server.
    EXPECT_FALSE(r.QryEmpresa->Active());
    EXPECT_EQ(r.QryTemp->ProviderName(), u"DtsPTemporal");
    EXPECT_EQ(r.QryTemp->CommandText(), u"");
    EXPECT_TRUE(r.QryTemp->RAuditFields());
    EXPECT_EQ(r.FindComponent(u"QCKReporte"), r.QCKReporte);
    EXPECT_EQ(r.FindComponent(u"QRHTMLFilter1"), r.QRHTMLFilter1);
    EXPECT_EQ(r.QRHTMLFilter1->Options.Encoding, TextEncoding::Latin1);
    EXPECT_TRUE(r.QRHTMLFilter1->Options.SingleFile);
    EXPECT_EQ(r.QRCSVFilter1->Options.Separator, QLatin1Char(','));
}

TEST(RptNmGotra, ExportFiltersWriteTheBuiltPages) {
    Form f;
    // Two convention dates give one "D" and one "F" row, so both "Días del Período" and "Fijo" are
    // there for the filters to write.
    f.data.Fill(1, 2, 1);
    ASSERT_TRUE(f.rpt->QCKReporte->Prepare());
    const PreparedReport& r = f.rpt->QCKReporte->Report().Prepared();
    test::TempDir tmp;
    f.rpt->QRTextFilter1->Export(r, tmp.File("r.txt"));
    f.rpt->QRHTMLFilter1->Export(r, tmp.File("r.html"));
    f.rpt->QRCSVFilter1->Export(r, tmp.File("r.csv"));
    // A file that cannot be opened is reported by name and then reads as empty, so the content
    // check on it fails as well.
    auto read = [&](const char* name) {
        QFile file(tmp.File(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll();
    };
    EXPECT_TRUE(QString::fromUtf8(read("r.txt")).contains("Fecha Convención"));
    EXPECT_TRUE(QString::fromUtf8(read("r.csv")).contains("Fijo"));
    // The HTML filter writes Latin-1 while the other two files are read as UTF-8. The accented "í"
    // is a single byte in Latin-1, so decoding this file as UTF-8 would lose it and the search
    // would fail.
    const QByteArray html = read("r.html");
    EXPECT_TRUE(QString::fromLatin1(html).contains(QStringLiteral("Días del Período")))
        << "ANSI text";
}

TEST(RptNmGotra, PreviewAndPrintFollowTheReportSettings) {
    Form f;
    f.data.Fill(1, 1, 1);
    TFormReport& rep = *f.rpt->QCKReporte;
    ReportPreview* w = rep.Preview();
    ASSERT_NE(w, nullptr);
    // 500 by 500, unless its tool bar needs a wider window.
    EXPECT_EQ(w->height(), 500);
    // If the window's minimum width hint is 620 the expected width is 620; with a hint of 300 it
    // stays at 500.
    EXPECT_EQ(w->width(), std::max(500, w->minimumSizeHint().width()));
    EXPECT_LT(w->Zoom(), 0.6) << "the whole page in view";
    // The caller owns the preview window, so the test deletes it before it goes on to print.
    delete w;

    test::TempDir tmp;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(tmp.File("impreso.pdf"));
    // Both copies go into the one PDF, so it must hold twice the prepared pages: a one-page report
    // gives two.
    rep.Copies = 2;
    rep.Print(printer);
    EXPECT_EQ(test::PdfPages(tmp.File("impreso.pdf")), 2 * rep.Report().Prepared().PageCount());
}

TEST(RptNmGotra, PrinterSetupDialogShowsUnderItsName) {
    Form f;
    QString shown;
    QObject scope;
    // Execute() blocks in its own event loop, so the probe is queued beforehand and runs once that
    // loop starts. It notes the dialog's name and closes it with Escape, and `scope` keeps the
    // timer from firing after the test has ended.
    QTimer::singleShot(0, &scope, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        shown = w->objectName();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // False is the answer for a dialog that was cancelled, here by the Escape key.
    EXPECT_FALSE(f.rpt->PrinterSetupDialog1->Execute(f.rpt));
    EXPECT_EQ(shown, "PrinterSetupDialog1");
    EXPECT_FALSE(f.rpt->isVisible());
}

} // namespace
