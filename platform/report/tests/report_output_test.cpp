// What a built report turns into: PDF files (texts, pages, paper, fonts), pixels where objects are
// placed, printer output, template files that load back, and the text, HTML and CSV exporters.
#include "platform/core/datetime.h"
#include "platform/report/exporters.h"
#include "platform/report/output.h"
#include "platform/report/render.h"
#include "platform/report/tests/reporttestutil.h"
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zrep;
using namespace zrep::test;

namespace {

// Dark and White leave a gap between grey 110 and 245, so a half-covered edge pixel satisfies
// neither. Probes therefore have to sit a few pixels away from an outline.
bool Dark(QRgb c) {
    return qGray(c) < 110;
}
bool White(QRgb c) {
    return qGray(c) > 245;
}

// Whether any pixel of the area (units, at 96 dpi one pixel each) is inked.
bool Inked(const QImage& img, QRectF area) {
    // toAlignedRect() rounds outwards, so a fractional area also takes in the pixels it partly
    // covers. The intersection keeps pixel() within the image; an area that lies wholly outside it
    // yields false.
    const QRect r = area.toAlignedRect().intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!White(img.pixel(x, y)))
                return true;
    return false;
}

// Drawn report with a few objects at chosen places.
void PlacedObjects(Report& rep) {
    // The band opens the page, so an object's place on the page is its own coordinates plus the
    // margins. InkLandsWhereObjectsArePlacedAndNowhereElse probes fixed points derived from the
    // numbers here; change both together.
    ReportPage& page = rep.AddPage(u"P");
    page.SetPaper(PaperSize::Letter);
    Band& band = page.AddBand(BandKind::ReportTitle, u"Title", 300);
    ShapeObject& box = band.AddShape(u"Box", ShapeKind::Rectangle, 100, 50, 80, 40);
    box.FillColor = kBlack;
    // A pen of 3 centred on y 150 inks roughly 148.5 to 151.5, which leaves the probes at 145 and
    // 155 on blank paper.
    band.AddLine(u"Rule", 0, 150, 740, 150).PenWidth = 3;
    TextObject& t = band.AddText(u"Word", 400, 200, 150, 30, u"MMMMMM");
    t.Font.Size = 16;
    t.Font.Bold = true;
    // This box spans x 100 to 380 and y 200 to 290, far larger than its two letters, so wrong
    // alignment moves the ink into an area that is checked to be blank.
    TextObject& corner = band.AddText(u"Corner", 100, 200, 280, 90, u"MM");
    corner.HorzAlign = HAlign::Right;
    corner.VertAlign = VAlign::Center;
}

} // namespace

TEST(ReportPdf, ListingPdfHoldsItsTextsOnEveryPage) {
    ListingData data;
    data.Fill(30, 2, 2);
    Report rep;
    BuildListing(rep, data);
    // The accented letter makes the title check cover text encoding in the document properties as
    // well.
    rep.PdfSettings.Title = "Parámetros";
    rep.PdfSettings.Author = "Autor de prueba";
    rep.PdfSettings.Subject = "Asunto de prueba";
    rep.PdfSettings.Creator = "Zorvan";
    ASSERT_TRUE(rep.PrepareReport());
    TempDir tmp;
    const QString pdf = tmp.File("listado.pdf");
    rep.ExportPdf(pdf);
    const QString info = RunTool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Parámetros")));
    EXPECT_TRUE(info.contains(QRegularExpression("Creator:\\s+Zorvan")));
    // Author and subject are looked up in the XMP metadata that -meta prints, while title and
    // creator are checked in the plain pdfinfo listing above.
    const QString meta = RunTool("pdfinfo", {"-meta", pdf});
    EXPECT_TRUE(meta.contains("Autor de prueba") && meta.contains("Asunto de prueba"));
    const int pages = rep.Prepared().PageCount();
    // At least three pages guarantee a first, a middle and a last one, so the loop below sees
    // pages where the record count must be absent as well as the one where it must appear.
    ASSERT_GE(pages, 3);
    EXPECT_EQ(PdfPages(pdf), pages);
    // Letter paper is 8.5 x 11 inches, and at 72 points per inch that gives 612 x 792.
    EXPECT_EQ(PdfPageSize(pdf), "612 x 792 pts");
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        const QString text = PdfText(pdf, p);
        EXPECT_TRUE(text.contains(QString("Página: %1").arg(p)));
        EXPECT_TRUE(text.contains("Empresa Demostración S.A."));
        EXPECT_TRUE(text.contains("Zorvan: ZNmGotra"));
        EXPECT_TRUE(text.contains("Usuario: ADMIN"));
        // Comparing two booleans checks both directions: the total has to be on the last page and
        // must be missing from the others.
        EXPECT_EQ(text.contains("Número de Registros de Detalle: 30"), p == pages);
    }
    // The "D" row prints its days, the "F" row none.
    const QString layout = PdfText(pdf, 1, true);
    // The flags keep the test from passing when no line matches, since the expectations inside the
    // loop would then not run at all.
    bool sawDays = false, sawFixed = false;
    for (const QString& line : layout.split('\n')) {
        if (line.contains("Días del Período")) {
            sawDays = true;
            EXPECT_TRUE(line.trimmed().endsWith("30")) << line.toStdString();
        }
        if (line.contains("Fijo")) {
            sawFixed = true;
            EXPECT_TRUE(line.trimmed().endsWith("Fijo")) << line.toStdString();
        }
    }
    EXPECT_TRUE(sawDays && sawFixed);
}

// The w and h values count for PaperSize::Custom alone; the other rows of the table leave them at
// 0. The size string has to match the text returned by PdfPageSize exactly.
struct PaperCase {
    PaperSize paper;
    Orientation orientation;
    double w, h; // custom mm
    const char* pdfSize;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as PaperCase. Failure messages then show the expected size instead of raw bytes.
void PrintTo(const PaperCase& c, std::ostream* os) {
    *os << c.pdfSize;
}

class ReportPaper : public ::testing::TestWithParam<PaperCase> {};

TEST_P(ReportPaper, PdfPagesHaveThePaperOfTheTemplate) {
    const PaperCase& c = GetParam();
    Report rep;
    ReportPage& page = rep.AddPage(u"P");
    if (c.paper == PaperSize::Custom)
        page.SetCustomPaper(c.w, c.h);
    else
        page.SetPaper(c.paper);
    page.PageOrientation = c.orientation;
    page.AddBand(BandKind::ReportTitle, u"T", 20).AddText(u"X", 0, 0, 100, 16, u"Hoja");
    ASSERT_TRUE(rep.PrepareReport());
    TempDir tmp;
    rep.ExportPdf(tmp.File("p.pdf"));
    EXPECT_EQ(PdfPageSize(tmp.File("p.pdf")), c.pdfSize);
}

// Expected sizes are in whole points, with mm / 25.4 * 72 rounded: 100 x 150 mm is 283.46 x 425.2,
// hence 283 x 425. Landscape A4 is 297 x 210 mm, hence 842 x 595, with the width first.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportPaper,
    ::testing::Values(PaperCase{PaperSize::Letter, Orientation::Portrait, 0, 0, "612 x 792 pts"},
                      PaperCase{PaperSize::A4, Orientation::Landscape, 0, 0, "842 x 595 pts"},
                      PaperCase{PaperSize::Custom, Orientation::Portrait, 100, 150,
                                "283 x 425 pts"}),
    [](const auto& info) {
        // Names follow the position in the table, so adding or reordering cases means editing this
        // too. A fourth case would also come out as CustomPortrait, and GoogleTest rejects
        // duplicate names.
        return std::string(info.index == 0   ? "LetterPortrait"
                           : info.index == 1 ? "A4Landscape"
                                             : "CustomPortrait");
    });

// Asks for three common font families and expects the Liberation fonts in the PDF, so the result
// depends on the fonts installed on the machine as well as on the exporter.
TEST(ReportPdf, FontsAreEmbeddedWithTheirStandIns) {
    Report rep;
    ReportPage& page = rep.AddPage(u"P");
    Band& b = page.AddBand(BandKind::ReportTitle, u"T", 100);
    b.AddText(u"A", 0, 0, 200, 16, u"Arial").Font.Family = u"Arial";
    b.AddText(u"B", 0, 20, 200, 16, u"Times").Font.Family = u"Times New Roman";
    TextObject& c = b.AddText(u"C", 0, 40, 200, 16, u"Courier");
    c.Font.Family = u"Courier New";
    c.Font.Italic = true;
    ASSERT_TRUE(rep.PrepareReport());
    TempDir tmp;
    rep.ExportPdf(tmp.File("f.pdf"));
    const QStringList lines = RunTool("pdffonts", {tmp.File("f.pdf")}).split('\n');
    for (const char* font : {"LiberationSans", "LiberationSerif", "LiberationMono-Italic"}) {
        // Starts as false, so a font that is absent from the listing fails just like one that is
        // listed but not embedded.
        bool embedded = false;
        for (const QString& l : lines) {
            // simplified() collapses the column padding so that each split part is one word. The
            // type can be two words, as in "CID TrueType", so columns are counted from the end.
            // The object id prints as two numbers: in "yes yes yes 12 0" the emb value is the
            // fifth word from the end, hence size - 5.
            const QStringList cols = l.simplified().split(' ');
            // name type encoding emb sub uni object id: "emb" is the fourth column from the end
            if (cols.size() > 5 && cols[0].contains(font))
                embedded = cols[cols.size() - 5] == "yes";
        }
        EXPECT_TRUE(embedded) << font;
    }
}

// The same probes run on two renderings, the directly painted page image and the exported PDF
// rasterised by pdftoppm, so the two output paths are held to the same geometry.
TEST(ReportRender, InkLandsWhereObjectsArePlacedAndNowhereElse) {
    Report rep;
    PlacedObjects(rep);
    ASSERT_TRUE(rep.PrepareReport());
    // The template sets no margins, so this relies on a new page having 10 mm ones: 10 / 25.4 * 96
    // is about 37.8 units, which are also pixels at 96 dpi.
    const double m = 10 * kUnitsPerMm; // 37.8
    const QImage img = RenderPageImage(rep.Prepared(), 0, 96);
    // Letter at 96 dpi is 8.5 * 96 = 816 by 11 * 96 = 1056. The test stops on a mismatch because
    // every probe below assumes this scale.
    ASSERT_EQ(img.size(), QSize(816, 1056));
    TempDir tmp;
    rep.ExportPdf(tmp.File("r.pdf"));
    // With -singlefile the tool adds just the extension and no page number to the output name, so
    // "r" becomes r.png.
    RunTool("pdftoppm", {"-r", "96", "-png", "-singlefile", tmp.File("r.pdf"), tmp.File("r")});
    const QImage fromPdf(tmp.File("r.png"));
    // If the conversion failed, the image is null with size 0 x 0, and the test ends here before
    // reading pixels from it.
    ASSERT_EQ(fromPdf.size(), img.size());
    for (const QImage* page : {&img, &fromPdf}) {
        SCOPED_TRACE(page == &img ? "image" : "pdf");
        // Filled box from (100, 50) to (180, 90) past the margins.
        EXPECT_TRUE(Dark(page->pixel(qRound(m + 140), qRound(m + 70))));
        // Two units inside the top left corner, which catches a box that is shifted or too small
        // even though its middle is filled. The white probes that follow lie 5 units beyond the
        // left, right and top edges.
        EXPECT_TRUE(Dark(page->pixel(qRound(m + 102), qRound(m + 52))));
        EXPECT_TRUE(White(page->pixel(qRound(m + 95), qRound(m + 70))));
        EXPECT_TRUE(White(page->pixel(qRound(m + 185), qRound(m + 70))));
        EXPECT_TRUE(White(page->pixel(qRound(m + 140), qRound(m + 45))));
        // A 3-unit rule across the band at y 150.
        EXPECT_TRUE(Dark(page->pixel(qRound(m + 370), qRound(m + 150))));
        EXPECT_TRUE(White(page->pixel(qRound(m + 370), qRound(m + 155))));
        EXPECT_TRUE(White(page->pixel(qRound(m + 370), qRound(m + 145))));
        // The word inside its box, nothing to its right or below it, nothing in the margins.
        EXPECT_TRUE(Inked(*page, QRectF(m + 400, m + 200, 150, 30)));
        // The box of the word ends at x 550 and y 230, so these areas start 10 units to its right
        // and 5 units below it.
        EXPECT_FALSE(Inked(*page, QRectF(m + 560, m + 195, 150, 40)));
        EXPECT_FALSE(Inked(*page, QRectF(m + 400, m + 235, 150, 40)));
        // Right-aligned and centred: ink at the right end, half way down, nowhere else in its box.
        EXPECT_TRUE(Inked(*page, QRectF(m + 340, m + 235, 40, 20)));
        // The box is split around the expected ink: the text must stay within the last 50 units of
        // the width, from x 330, and between y 225 and 265, around the middle at 245. This area
        // and the next two cover the rest.
        EXPECT_FALSE(Inked(*page, QRectF(m + 100, m + 200, 230, 90)));
        EXPECT_FALSE(Inked(*page, QRectF(m + 330, m + 200, 50, 25)));
        EXPECT_FALSE(Inked(*page, QRectF(m + 330, m + 265, 50, 25)));
        // Stopping 2 units short of the margin gives 35.8, so rows 0 to 35 are scanned and an
        // object starting right at the margin does not count.
        EXPECT_FALSE(Inked(*page, QRectF(0, 0, 816, m - 2)));
        EXPECT_FALSE(Inked(*page, QRectF(0, 0, m - 2, 1056)));
    }
}

// The format is both the encoding of the test picture and the name of the test case, so each must
// be unique and purely alphanumeric.
struct PictureCase {
    const char* format;
    bool center;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.format;
}

class ReportPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ReportPictures, BlobPicturesDrawInsideTheirBox) {
    const PictureCase& c = GetParam();
    MemoryReportData d({u"IMG"});
    d.AddRow({ImageBytes(c.format, QColor(200, 30, 30), 40, 20)});
    d.AddRow({Variant::Null()});
    Report rep;
    // The report is handed a pointer to the data. Declaring the data before the report means it is
    // destroyed after it.
    rep.AddDataset(u"D", &d);
    ReportPage& page = rep.AddPage(u"P");
    Band& band = page.AddBand(BandKind::MasterData, u"B", 120);
    band.DatasetName = u"D";
    PictureObject& pic = band.AddPicture(u"Pic", 100, 10, 200, 100);
    pic.DatasetName = u"D";
    pic.DataField = u"IMG";
    // Centring must make no difference here because the scaled picture leaves no spare room in its
    // box, so both values share the same expectations.
    pic.Center = c.center;
    ASSERT_TRUE(rep.PrepareReport());
    // The null picture of the second row prints nothing.
    ASSERT_EQ(rep.Prepared().ItemsOf(0, "Pic").size(), 1u);
    const QImage img = RenderPageImage(rep.Prepared(), 0, 96);
    const double m = 10 * kUnitsPerMm;
    // Scaled into the box keeping its 2:1 shape: 200 x 100 fills it whole.
    auto red = [&](double x, double y) {
        // The limits are loose because JPEG is lossy and does not give back exactly (200, 30, 30).
        QColor px = img.pixelColor(qRound(m + x), qRound(m + y));
        return px.red() > 150 && px.green() < 90 && px.blue() < 90;
    };
    EXPECT_TRUE(red(200, 60));
    // Four units inside the top left corner of the box at (100, 10). An unscaled 40 x 20 picture
    // centred in the box would not reach this point.
    EXPECT_TRUE(red(104, 14));
    EXPECT_FALSE(red(95, 60));
    // Below the box, which ends at y 110, but still inside the 120-unit band of the first row. A
    // picture in the second row would span y 130 to 230, so the next probe at 190 would hit it.
    EXPECT_FALSE(red(200, 115));
    EXPECT_FALSE(red(200, 190)); // second row: no picture
}

INSTANTIATE_TEST_SUITE_P(Table, ReportPictures,
                         ::testing::Values(PictureCase{"PNG", true}, PictureCase{"JPEG", false},
                                           PictureCase{"BMP", true}),
                         [](const auto& info) { return std::string(info.param.format); });

TEST(ReportRender, UnscaledPictureIsCentredAtItsOwnSize) {
    Report rep;
    ReportPage& page = rep.AddPage(u"P");
    PictureObject& pic =
        page.AddBand(BandKind::ReportTitle, u"T", 120).AddPicture(u"Pic", 0, 0, 200, 100);
    pic.Image = ImageBytes("PNG", QColor(30, 30, 200), 40, 20);
    // Without stretching, the 40 x 20 picture centred in the 200 x 100 box covers x 80 to 120 and
    // y 40 to 60. The probes lie 2 units inside and 5 units outside those edges. A stretched
    // picture would colour (75, 50), and an uncentred one would miss (100, 50).
    pic.StretchImage = false;
    pic.Center = true;
    ASSERT_TRUE(rep.PrepareReport());
    const QImage img = RenderPageImage(rep.Prepared(), 0, 96);
    const double m = 10 * kUnitsPerMm;
    auto blue = [&](double x, double y) {
        const QColor c = img.pixelColor(qRound(m + x), qRound(m + y));
        return c.blue() > 150 && c.red() < 100;
    };
    EXPECT_TRUE(blue(100, 50));
    EXPECT_TRUE(blue(82, 42));
    EXPECT_FALSE(blue(75, 50));
    EXPECT_FALSE(blue(100, 35));
}

TEST(ReportPrint, PrinterGetsTheChosenPagesAtTheirPaper) {
    ListingData data;
    data.Fill(30, 2, 2);
    Report rep;
    BuildListing(rep, data);
    ASSERT_TRUE(rep.PrepareReport());
    TempDir tmp;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(tmp.File("print.pdf"));
    // QPrinter merely stores the range; choosing the pages is up to Print. The range is 1-based
    // and inclusive, so 2 to 3 means two pages, and the listing must have at least three.
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    rep.Print(printer);
    EXPECT_EQ(PdfPages(tmp.File("print.pdf")), 2);
    EXPECT_EQ(PdfPageSize(tmp.File("print.pdf")), "612 x 792 pts");
    // The first page of the file carries number 2: printing a range keeps the numbers of the built
    // report rather than counting again from 1.
    EXPECT_TRUE(PdfText(tmp.File("print.pdf"), 1).contains("Página: 2"));
    EXPECT_TRUE(PdfText(tmp.File("print.pdf"), 2).contains("Página: 3"));
}

TEST(ReportTemplate, SavedTemplateLoadsBackAndBuildsTheSamePages) {
    ListingData data;
    data.Fill(12, 2, 2);
    Report rep;
    BuildListing(rep, data);
    rep.Title = u"Listado";
    rep.PdfSettings.Author = "Autor";
    rep.FindText(u"Memo23")->Frame = FrameTop | FrameBottom;
    // Double and trailing blanks are what careless XML whitespace handling would lose. The last
    // check of the test looks for them in the printed text.
    rep.FindText(u"Memo7")->Text = u"Texto con  dos blancos  ";
    ASSERT_TRUE(rep.PrepareReport());
    TempDir tmp;
    rep.SaveToFile(tmp.File("listado.fr3"));

    Report back;
    BuildListing(back, data); // datasets and handlers bound in code
    // Drops the template that BuildListing has just made, so the pages compared below come from
    // the file. The bindings made in code have to survive this, or the second build would have no
    // data.
    back.ClearTemplate();
    back.LoadFromFile(tmp.File("listado.fr3"));
    // Comparing the saved form of both reports covers every property that is written, but not one
    // that saving leaves out; the item-by-item comparison of the built pages complements it.
    EXPECT_EQ(back.SaveToXml(), rep.SaveToXml());
    EXPECT_EQ(back.Variables().size(), 4u);
    EXPECT_EQ(back.PdfSettings.Author, "Autor");
    ASSERT_TRUE(back.PrepareReport());
    const PreparedReport &a = rep.Prepared(), &b = back.Prepared();
    ASSERT_EQ(a.PageCount(), b.PageCount());
    for (int p = 0; p < a.PageCount(); ++p) {
        const auto &ia = a.Pages[static_cast<std::size_t>(p)].Items,
                   &ib = b.Pages[static_cast<std::size_t>(p)].Items;
        // Stops on a mismatch because the loop indexes both lists with the same i.
        ASSERT_EQ(ia.size(), ib.size());
        for (std::size_t i = 0; i < ia.size(); ++i) {
            EXPECT_EQ(ia[i].Object, ib[i].Object);
            EXPECT_EQ(ia[i].Rect, ib[i].Rect);
            if (ia[i].Object != "SysMemo3") {
                EXPECT_EQ(ia[i].Text, ib[i].Text); // the time of the build moves on
            }
            EXPECT_EQ(ia[i].Frame, ib[i].Frame);
        }
    }
    EXPECT_EQ(TextsOf(b, "Memo7").value(0), "Texto con  dos blancos  ");
}

TEST(ReportTemplate, UnreadableTemplatesAreRefusedAndLeaveTheReportAsItWas) {
    // Each entry fails for a different reason: not XML, wrong root element, a number that is not
    // one, an unknown band kind, a child band that does not exist, input cut off midway, and an
    // unsupported version. Several break after valid elements, so a loader that changed the report
    // while reading would leave traces.
    const char* bad[] = {
        "not xml at all",
        "<Other/>",
        "<Report Format=\"zplat-report\" Version=\"1\"><Page Name=\"P\" "
        "MarginLeft=\"diez\"/></Report>",
        "<Report Format=\"zplat-report\" Version=\"1\"><Page Name=\"P\"><Band Name=\"B\" "
        "Kind=\"Sideways\"/></Page></Report>",
        "<Report Format=\"zplat-report\" Version=\"1\"><Page Name=\"P\"><Band Name=\"B\" "
        "Kind=\"MasterData\" Child=\"Nadie\"/></Page></Report>",
        "<Report Format=\"zplat-report\" Version=\"1\"><Page Name=\"P\"><Band Name=\"B\" "
        "Kind=\"MasterData\"><Text Name=\"T\">x",
        "<Report Format=\"zplat-report\" Version=\"9\"/>",
    };
    ListingData data;
    data.Fill(1, 1, 1);
    Report rep;
    BuildListing(rep, data);
    const QByteArray before = rep.SaveToXml();
    for (const char* xml : bad) {
        EXPECT_THROW(rep.LoadFromXml(QByteArray(xml)), EReportError) << xml;
        // Checked after each attempt, so a template that damages the report is named in the
        // failure message.
        EXPECT_EQ(rep.SaveToXml(), before) << xml;
    }
    EXPECT_THROW(rep.LoadFromFile("/nonexistent/dir/x.fr3"), EReportError);
    EXPECT_THROW(rep.SaveToFile("/nonexistent/dir/x.fr3"), EReportError);
}

TEST(ReportExport, TextHtmlAndCsvCarryTheTextsInReadingOrder) {
    MemoryReportData d({u"A", u"B"});
    // This value holds both the separator and quotes to exercise CSV quoting, and the next row
    // holds markup to exercise HTML escaping.
    d.AddRow({"uno"_us, UnicodeString(u"con, coma y \"comillas\"")});
    d.AddRow({"dos"_us, "<b>&</b>"_us});
    Report rep;
    // Title is left unset, and the HTML page is expected to use this name as its title.
    rep.Name = u"Lista";
    rep.AddDataset(u"D", &d);
    ReportPage& page = rep.AddPage(u"P");
    page.AddBand(BandKind::PageHeader, u"H", 20).AddText(u"HA", 0, 0, 100, 16, u"Columna A");
    page.FindBand(u"H")->AddText(u"HB", 200, 0, 200, 16, u"Columna B");
    Band& band = page.AddBand(BandKind::MasterData, u"B", 20);
    band.DatasetName = u"D";
    band.AddFieldText(u"FA", 0, 0, 100, 16, u"D", u"A");
    band.AddFieldText(u"FB", 200, 0, 200, 16, u"D", u"B");
    // A drawn line has no text: it must add nothing to the text and CSV output, yet appear as a
    // line element in the HTML.
    band.AddLine(u"L", 0, 18, 400, 18);
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();

    // Blank lines are skipped, so vertical spacing in the text output does not matter; what
    // remains is the header and two rows.
    const QStringList text = ReportToText(r).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(text.size(), 3);
    EXPECT_TRUE(text[0].trimmed().startsWith("Columna A"));
    EXPECT_GT(text[0].indexOf("Columna B"), 20); // at its column, not right after A
    // Equal offsets show that the text exporter keeps objects with the same left edge in the same
    // character column across bands.
    EXPECT_EQ(text[0].indexOf("Columna B"), text[1].indexOf("con, coma"));
    EXPECT_TRUE(text[2].trimmed().startsWith("dos"));
    EXPECT_EQ(text[2].indexOf("dos"), text[0].indexOf("Columna A"));

    // A field with a comma or quotes is wrapped in quotes and its inner quotes are doubled, the
    // others stay bare, and each record ends in CR LF. Markup passes through unescaped, unlike in
    // HTML.
    EXPECT_EQ(ReportToCsv(r),
              "Columna A,Columna B\r\nuno,\"con, coma y \"\"comillas\"\"\"\r\ndos,<b>&</b>\r\n");
    CsvExportOptions semi;
    semi.Separator = ';';
    EXPECT_TRUE(ReportToCsv(r, semi).startsWith("Columna A;Columna B\r\nuno;\"con, coma"));

    const QString html = ReportToHtml(r).front();
    EXPECT_TRUE(html.contains("&lt;b&gt;&amp;&lt;/b&gt;"));
    EXPECT_TRUE(html.contains("<title>Lista</title>"));
    EXPECT_TRUE(
        html.contains("left:237.80px;top:57.80px")); // FB of the first row: margins + 200, + 20
    EXPECT_TRUE(html.contains("<line "));

    TempDir tmp;
    ExportText(r, tmp.File("a.txt"));
    ExportCsv(r, tmp.File("a.csv"));
    // The exporter returns the names of the files it wrote; for this one-page report that is
    // exactly the requested name.
    EXPECT_EQ(ExportHtml(r, tmp.File("a.html")), QStringList({tmp.File("a.html")}));
    QFile csv(tmp.File("a.csv"));
    // Opened without the Text flag, so line ends are not translated and the CR LF pairs on disk
    // must match the string.
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(csv.readAll()), ReportToCsv(r));
    EXPECT_THROW(ExportCsv(r, "/nonexistent/dir/a.csv"), EReportError);
}
