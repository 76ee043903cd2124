// The listing's template over data in memory: where its objects land on the page, what the PDF
// shows at those places, the day-type rule and the stored settings of its components.
#include "module/data/listing.h"
#include "module/reports/tests/listingtestdata.h"
#include "platform/core/datetime.h"
#include "platform/report/tests/reporttestutil.h"
#include <QImage>
#include <gtest/gtest.h>
#include <memory>

using namespace zrep;
using zrep::test::TempDir;

namespace {

// Page geometry of the template in its unit (1/96 inch): Letter paper, 10 mm margins.
constexpr double kMargin = 10 * kUnitsPerMm;
// 279.4 mm is 11 inches, so the page is 1056 units high, the same number the rendered page must
// have in pixels.
constexpr double kPageHeight = 279.4 * kUnitsPerMm;
constexpr double kHeaderTop = kMargin;
// From here to kSubTop each constant adds the height of the band above it, so the values hold for
// the first row of each level only: header 104, master 148, Child2 16, detail 16, Child1 20. With
// the margin at 37.795, the first master stands at 141.795 and the first subdetail at 341.795.
constexpr double kMasterTop = kHeaderTop + 104;
constexpr double kChild2Top = kMasterTop + 148;
constexpr double kDetailTop = kChild2Top + 16;
constexpr double kChild1Top = kDetailTop + 16;
constexpr double kSubTop = kChild1Top + 20;
// The footer is measured up from the bottom margin and not down from the rows, so it does not move
// with the number of rows: 1056 - 37.795 - 15.118 gives about 1003.09.
constexpr double kFooterTop = kPageHeight - kMargin - 15.11812;

// The member order matters: Bind hands the report the addresses of the tables inside data, so data
// is declared first and is destroyed after rep.
struct Listing {
    listingtest::MemoryListing data;
    Report rep;
    // The counts nest: details is per master and subs is per detail, so the defaults give one
    // master, two details and four subdetails.
    explicit Listing(int masters = 1, int details = 2, int subs = 2) {
        data.Fill(masters, details, subs);
        BuildParameterListing(rep);
        data.Bind(rep);
        listingtest::AnswerGlobals(rep, u"PRUEBA");
    }
};

// The expected box of one object, measured from the page's corner and not from its band. The
// object's name also becomes the name of the test case.
struct Place {
    const char* object;
    double left, top, width, height; // page units
};

// One build for the whole table.
class ListingPlaces : public testing::TestWithParam<Place> {
protected:
    // The build's result is stored instead of asserted here, so that each case checks it before it
    // reads the shared report.
    static void SetUpTestSuite() {
        listing_ = std::make_unique<Listing>();
        built_ = listing_->rep.PrepareReport();
    }
    static void TearDownTestSuite() { listing_.reset(); }
    static inline std::unique_ptr<Listing> listing_;
    static inline bool built_ = false;
};

TEST_P(ListingPlaces, ObjectStandsWhereTheTemplatePutsIt) {
    ASSERT_TRUE(built_);
    const Place& p = GetParam();
    // An object in a repeated band leaves one item per printed row. The expected places are those
    // of the first row, hence page 0 and front().
    const auto items = listing_->rep.Prepared().ItemsOf(0, QString::fromUtf8(p.object));
    // This has to stop the case, because front() on an empty list is undefined.
    ASSERT_FALSE(items.empty()) << p.object;
    const QRectF r = items.front()->Rect;
    // The tolerance absorbs the rounding of the template's decimals, such as 15.11812 against
    // 15.11811024, while a shift of a visible size still fails.
    EXPECT_NEAR(r.left(), p.left, 0.01) << p.object;
    EXPECT_NEAR(r.top(), p.top, 0.01) << p.object;
    EXPECT_NEAR(r.width(), p.width, 0.01) << p.object;
    EXPECT_NEAR(r.height(), p.height, 0.01) << p.object;
}

// The lines have zero width or height, and together they pin down a closed frame: Line2 ends at
// 120 + 620 = 740, where Line5 stands, and Line5 ends at 56 + 88 = 144, where Line4 runs. The last
// argument names each case after its object; gtest needs these names unique and made of letters,
// digits and underscores, so an object can be listed once.
INSTANTIATE_TEST_SUITE_P(
    FirstPage, ListingPlaces,
    testing::Values(
        Place{"Picture1", kMargin, kHeaderTop, 151.1812, 94.48825},
        // Stretched to the band's bottom.
        Place{"QryGnEmpreNOM_EMPR", kMargin + 151.1812, kHeaderTop + 11.33859, 489.5436,
              104 - 11.33859},
        Place{"QryGnEmpreNIT_EMPR", kMargin + 415.7483, kHeaderTop + 48.23624, 188.9765, 15.11812},
        Place{"Memo2", kMargin + 151.1812, kHeaderTop + 78.35436, 453.5436, 104 - 78.35436},
        Place{"SysMemo1", kMargin + 642.5201, kHeaderTop + 30.23624, 98.26778, 15.11811024},
        Place{"SysMemo3", kMargin + 642.5201, kHeaderTop + 60.47248, 98.26778, 15.11811024},
        Place{"Memo7", kMargin, kMasterTop, 140, 20},
        Place{"QryNmGotraNUM_CONF", kMargin + 140, kMasterTop + 20, 144, 16},
        Place{"Memo9", kMargin + 24, kMasterTop + 48, 96, 16},
        Place{"Memo14", kMargin + 8, kMasterTop + 120, 376, 16},
        Place{"QryNmGotraCOD_TADM", kMargin + 384, kMasterTop + 120, 356, 16},
        Place{"Line2", kMargin + 120, kMasterTop + 56, 620, 0},
        Place{"Line5", kMargin + 740, kMasterTop + 56, 0, 88},
        Place{"Line4", kMargin, kMasterTop + 144, 741, 0},
        Place{"Memo17", kMargin + 228, kChild2Top, 80, 16},
        Place{"QryNmGodtrFEC_CONV", kMargin + 8, kDetailTop, 220, 16},
        Place{"Memo19", kMargin + 228, kDetailTop, 244, 16},
        Place{"QryNmGodtrDIA_PERI", kMargin + 472, kDetailTop, 268, 16},
        Place{"Memo21", kMargin + 392, kChild1Top, 188, 16},
        Place{"QryNmGostrFEC_FINA", kMargin + 580, kSubTop, 160, 16},
        Place{"Memo3", kMargin, kFooterTop, 151.1812, 15.11812},
        Place{"Memo4", kMargin + 226.7718, kFooterTop, 188.9765, 15.11812}),
    [](const testing::TestParamInfo<Place>& i) { return std::string(i.param.object); });

// Greys from 110 to 245 are neither White nor Dark, so a half-tone pixel from smoothing fails both
// checks instead of passing one by chance.
bool White(QRgb c) {
    return qGray(c) > 245;
}
bool Dark(QRgb c) {
    return qGray(c) < 110;
}
// Whether any pixel of the area (page units, one pixel each at 96 dpi) is inked.
bool Inked(const QImage& img, QRectF area) {
    // The area grows outwards to whole pixels and is then cut to the image, which keeps pixel() in
    // range: 681.795 with a width of 90 covers columns 681 to 771. An area wholly off the page
    // becomes empty and counts as not inked.
    const QRect r = area.toAlignedRect().intersected(img.rect());
    // QRect's bottom() and right() name the last row and column inside the rectangle, so both
    // loops include them.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!White(img.pixel(x, y)))
                return true;
    return false;
}

// Checks the whole path from template to paper: the report is built, exported, turned into an
// image by an outside tool and then probed at the same coordinates the layout table uses.
TEST(ListingPage, PdfPageShowsTheObjectsAtTheirPlaces) {
    Listing listing;
    ASSERT_TRUE(listing.rep.PrepareReport());
    TempDir tmp;
    listing.rep.ExportPdf(tmp.File("listado.pdf"));
    // At 96 dpi one page unit is one pixel, so no scaling is needed below. The option -singlefile
    // keeps the page number out of the output name, which is why the image can be opened as
    // pagina.png.
    test::RunTool("pdftoppm", {"-r", "96", "-png", "-f", "1", "-l", "1", "-singlefile",
                               tmp.File("listado.pdf"), tmp.File("pagina")});
    QImage img(tmp.File("pagina.png"));
    ASSERT_FALSE(img.isNull());
    // Letter is 8.5 by 11 inches, so 816 by 1056 pixels. Any other size would put all the probes
    // below in the wrong place, so the test stops here.
    ASSERT_EQ(img.width(), 816);
    ASSERT_EQ(img.height(), 1056);
    auto px = [&](double x, double y) { return img.pixel(int(x), int(y)); };

    // The company logo (blue) is centred in the picture's box; the box's corner stays white.
    const QRgb logo = px(kMargin + 151.1812 / 2, kHeaderTop + 94.48825 / 2);
    // The test logo is filled with red 30, green 90 and blue 200; the limits leave room for small
    // colour changes on the way through the PDF.
    EXPECT_GT(qBlue(logo), 150);
    EXPECT_LT(qRed(logo), 80);
    // The logo is 120 by 80. Even scaled to the box's full height it is about 141.7 wide in a box
    // of 151.2, leaving some 4.7 units free at each side, so a point 2 units in is blue only if
    // the picture is distorted.
    EXPECT_TRUE(White(px(kMargin + 2, kHeaderTop + 2)));
    // The frame of the payroll classes: the top edge in two pieces with Memo9 in the gap, both
    // sides and the bottom edge.
    const double top = kMasterTop + 56;
    EXPECT_TRUE(Dark(px(kMargin + 12, top)));
    EXPECT_TRUE(Dark(px(kMargin + 400, top)));
    EXPECT_TRUE(Dark(px(kMargin + 730, top)));
    // 118 is inside Memo9's box, which spans 24 to 120, and just before Line2 begins at 120.
    EXPECT_TRUE(White(px(kMargin + 118, top))) << "the top edge leaves a gap for its title";
    // This area also crosses the height of the top edge, so a line drawn through the gap would
    // count as ink too; the white probe before it rules that out.
    EXPECT_TRUE(Inked(img, {kMargin + 26, kMasterTop + 48, 80, 14})) << "Memo9 in the gap";
    EXPECT_TRUE(Dark(px(kMargin, kMasterTop + 100)));
    EXPECT_TRUE(Dark(px(kMargin + 740, kMasterTop + 100)));
    EXPECT_TRUE(Dark(px(kMargin + 370, kMasterTop + 144)));
    EXPECT_TRUE(White(px(kMargin + 370, kMasterTop + 146)));
    // Texts in their boxes: page number at the header's right, the day type at its column, the
    // footer texts at the bottom margin, the program name right-aligned in its box.
    EXPECT_TRUE(Inked(img, {kMargin + 644, kHeaderTop + 31, 90, 13}));
    // The strip ends 29 units below the header's top, just above SysMemo1 at 30.24, so ink here
    // means that the text has moved up.
    EXPECT_FALSE(Inked(img, {kMargin + 642.5201, kHeaderTop + 20, 98, 9}));
    EXPECT_TRUE(Inked(img, {kMargin + 230, kDetailTop + 1, 80, 14}));
    EXPECT_FALSE(Inked(img, {kMargin + 160, kDetailTop + 1, 60, 14}))
        << "between date and day type";
    EXPECT_TRUE(Inked(img, {kMargin + 100, kFooterTop, 50, 15}));
    EXPECT_FALSE(Inked(img, {kMargin, kFooterTop, 40, 15})) << "Memo3 is right-aligned";
    EXPECT_TRUE(Inked(img, {kMargin + 228, kFooterTop, 60, 15}));
    // The strip starts just under the footer's box of 15.118 units and ends about one unit before
    // the paper's edge.
    EXPECT_FALSE(Inked(img, {kMargin, kFooterTop + 16, 740, kMargin - 2}))
        << "nothing below the footer";
}

TEST(ListingTexts, DetailLinesSubdetailLinesSummaryAndFooter) {
    Listing listing(2, 2, 1);
    ASSERT_TRUE(listing.rep.PrepareReport());
    const PreparedReport& r = listing.rep.Prepared();
    // Header, footer and summary texts are expected once below, which needs everything to fit on
    // one page.
    ASSERT_EQ(r.PageCount(), 1);
    // Rows alternate between "D" with 30 days and "F" without days.
    EXPECT_EQ(test::TextsOf(r, "Memo19"),
              (QStringList{"Días del Período", "Fijo", "Días del Período", "Fijo"}));
    // Four detail lines give two texts, because the "F" rows hold a null number of days and leave
    // no entry in the list.
    EXPECT_EQ(test::TextsOf(r, "QryNmGodtrDIA_PERI"), (QStringList{"30", "30"}));
    EXPECT_EQ(test::TextsOf(r, "Memo20").size(), 4) << "subdetail headings after every detail line";
    EXPECT_EQ(test::TextsOf(r, "QryNmGostrANO_PARA"),
              (QStringList{"2000", "2000", "2000", "2000"}));
    EXPECT_EQ(test::TextsOf(r, "QryNmGotraCOD_TNO1"), (QStringList{"1 Mensual", "1 Mensual"}));
    EXPECT_EQ(test::TextsOf(r, "QryNmGotraCOD_TADM"),
              (QStringList{"4 Administrativos", "4 Administrativos"}));
    // The count is of master rows, two here, although four detail lines were printed.
    EXPECT_EQ(test::TextsOf(r, "Memo23"), QStringList{"Número de Registros de Detalle: 2"});
    EXPECT_EQ(test::TextsOf(r, "Memo3"), QStringList{"Zorvan: ZNmGotra"});
    EXPECT_EQ(test::TextsOf(r, "Memo4"), QStringList{"Usuario: PRUEBA"});
    // The number is stored as a double and has to print without decimals or separators.
    EXPECT_EQ(test::TextsOf(r, "QryGnEmpreNIT_EMPR"), QStringList{"NIT: 900123456"});
    EXPECT_TRUE(test::TextsOf(r, "Shape1").isEmpty()) << "the header's invisible shape";
    // The rule's text does not stay in the template.
    EXPECT_EQ(listing.rep.FindText(u"Memo19")->Text, u"");
}

TEST(ListingTexts, EmptyLevelsStillPrintTheirParents) {
    Listing listing(2, 0, 0);
    ASSERT_TRUE(listing.rep.PrepareReport());
    const PreparedReport& r = listing.rep.Prepared();
    EXPECT_EQ(test::TextsOf(r, "Memo7").size(), 2) << "a master row without convention dates";
    EXPECT_EQ(test::TextsOf(r, "Memo16").size(), 2);
    EXPECT_EQ(test::TextsOf(r, "Memo23"), QStringList{"Número de Registros de Detalle: 2"});

    // One "D" row without subdetails: its line and the heading below it still print.
    Listing noRanges(1, 1, 0);
    ASSERT_TRUE(noRanges.rep.PrepareReport());
    EXPECT_EQ(test::TextsOf(noRanges.rep.Prepared(), "Memo19"), QStringList{"Días del Período"});
    EXPECT_EQ(test::TextsOf(noRanges.rep.Prepared(), "Memo20").size(), 1);

    // Even with no masters Fill adds the company row, and the report still yields one page with
    // its summary and footer.
    Listing empty(0, 0, 0);
    ASSERT_TRUE(empty.rep.PrepareReport());
    EXPECT_EQ(empty.rep.Prepared().PageCount(), 1);
    EXPECT_EQ(test::TextsOf(empty.rep.Prepared(), "Memo23"),
              QStringList{"Número de Registros de Detalle: 0"});
    EXPECT_EQ(test::TextsOf(empty.rep.Prepared(), "Memo3").size(), 1);
}

struct DayType {
    const char* name;
    // Held as a Variant so that null and unassigned codes can be tested beside texts.
    Variant code;
    const char* text;
};

class DayTypeRule : public testing::TestWithParam<DayType> {};

TEST_P(DayTypeRule, CodePrintsAsItsWords) {
    EXPECT_EQ(ustr::ToUtf8(DayTypeText(GetParam().code)), GetParam().text);
}

// The match is exact: lower case or a trailing blank is not recognised, and an unknown, null or
// unassigned code gives an empty text, not an error.
INSTANTIATE_TEST_SUITE_P(Codes, DayTypeRule,
                         testing::Values(DayType{"F", Variant(u"F"), "Fijo"},
                                         DayType{"D", Variant(u"D"), "Días del Período"},
                                         DayType{"LowerF", Variant(u"f"), ""},
                                         DayType{"LowerD", Variant(u"d"), ""},
                                         DayType{"OtherLetter", Variant(u"X"), ""},
                                         DayType{"EmptyText", Variant(u""), ""},
                                         DayType{"DWithABlank", Variant(u"D "), ""},
                                         DayType{"Null", Variant::Null(), ""},
                                         DayType{"Unassigned", Variant(), ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// No data is bound and nothing is built, so these are the values BuildParameterListing itself
// stores.
TEST(ListingTemplate, VariablesPageAndSettings) {
    Report rep;
    BuildParameterListing(rep);
    ASSERT_EQ(rep.Variables().size(), 4u);
    // The leading blank is part of the category's name and is compared as such.
    const std::pair<const char16_t*, const char16_t*> vars[] = {{u" Globales", u"gStCodUsua"},
                                                                {u" Globales", u"gStDateFormat"},
                                                                {u" Globales", u"gStNomProg"},
                                                                {u" Reporte", u"gSmCodEmpr"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rep.Variables()[i].Category, vars[i].first);
        EXPECT_EQ(rep.Variables()[i].Name, vars[i].second);
        EXPECT_TRUE(rep.Variables()[i].Value.IsNullOrEmpty());
    }
    ASSERT_EQ(rep.Pages().size(), 1u);
    const ReportPage& page = *rep.Pages()[0];
    EXPECT_EQ(page.Paper(), PaperSize::Letter);
    EXPECT_NEAR(page.PaperWidthMm(), 215.9, 0.01);
    EXPECT_NEAR(page.PaperHeightMm(), 279.4, 0.01);
    // The band width is the paper less both margins: 215.9 - 20 = 195.9 mm, or about 740.41 units.
    EXPECT_NEAR(page.BandWidth(), 740.409927, 0.01);
    std::vector<UnicodeString> bands;
    for (const auto& b : page.Bands())
        bands.push_back(b->Name);
    EXPECT_EQ(bands, (std::vector<UnicodeString>{u"PageHeader1", u"MasterData1", u"Child2",
                                                 u"DetailData1", u"Child1", u"SubdetailData1",
                                                 u"ReportSummary1", u"PageFooter1"}));
    EXPECT_EQ(rep.FindBand(u"MasterData1")->Child, rep.FindBand(u"Child2"));
    EXPECT_EQ(rep.FindBand(u"DetailData1")->Child, rep.FindBand(u"Child1"));
    EXPECT_EQ(rep.Preview.Zoom, 1.0);

    TListingPdfExport pdf;
    EXPECT_FALSE(pdf.Settings.OverwritePrompt);
    EXPECT_TRUE(pdf.Settings.ShowProgress);
    TListingDesigner designer;
    // The designer's default paper is separate from the listing's own page, which is Letter.
    EXPECT_EQ(designer.Defaults.Paper, PaperSize::A4);
    EXPECT_EQ(designer.Defaults.Extension, "fr3");
    EXPECT_EQ(designer.Defaults.Font, FontSpec{});
    EXPECT_EQ(designer.Defaults.Margins, 10.0);
}

} // namespace
