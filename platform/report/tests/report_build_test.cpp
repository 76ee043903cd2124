// Building reports: walking master, detail and subdetail data, page breaks, expressions, counts,
// handlers, stretching and shifting. Checked on the prepared pages the build produces.
#include "platform/core/datetime.h"
#include "platform/core/tests/casename.h"
#include "platform/report/tests/reporttestutil.h"
#include <gtest/gtest.h>

using namespace zrep;
using namespace zrep::test;

namespace {

// Looks through the pages for the one item an object printed. Any other count is recorded as a
// failure, and the search then returns null for no item or the last one found for several.
const PreparedItem* Only(const PreparedReport& r, const QString& object) {
    const PreparedItem* found = nullptr;
    int n = 0;
    for (int p = 0; p < r.PageCount(); ++p)
        for (const PreparedItem* it : r.ItemsOf(p, object)) {
            found = it;
            ++n;
        }
    EXPECT_EQ(n, 1) << object.toStdString();
    return found;
}

} // namespace

TEST(ReportWalk, MasterDetailAndSubdetailPrintInDataOrderWithChildBands) {
    ListingData data;
    // Two master rows, two detail rows for each and two subdetail rows for each detail: the counts
    // below follow from 2, 2 x 2 = 4 and 2 x 2 x 2 = 8.
    data.Fill(2, 2, 2);
    Report rep;
    int detailPrints = 0;
    BuildListing(rep, data, &detailPrints);
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();
    ASSERT_EQ(r.PageCount(), 1);

    // Band prints in order: master, its child, then per detail row the detail, its child and the
    // subdetail rows.
    QStringList order;
    // Items of one band print share a BandPrint number, so a change of number marks the next
    // print. Comparing numbers and not names keeps two subdetail rows in a row apart. Starting
    // from 0 relies on the first print having another number.
    int lastPrint = 0;
    for (const PreparedItem& it : r.Pages[0].Items)
        if (it.BandPrint != lastPrint) {
            order << it.BandName;
            lastPrint = it.BandPrint;
        }
    // The subdetail band stands twice because each detail has two rows of it. The whole list comes
    // to 1 + 2 x (2 + 4 + 4) + 2 = 23 prints.
    const QStringList perDetail = {"DetailData1", "Child1", "SubdetailData1", "SubdetailData1"};
    QStringList expected = {"PageHeader1"};
    for (int m = 0; m < 2; ++m)
        expected << "MasterData1"
                 << "Child2" << perDetail << perDetail;
    expected << "ReportSummary1"
             << "PageFooter1";
    EXPECT_EQ(order, expected);

    // Two details under each of two masters.
    EXPECT_EQ(detailPrints, 4);
    EXPECT_EQ(TextsOf(r, "Memo19"),
              QStringList({"Días del Período", "Fijo", "Días del Período", "Fijo"}));
    // One "30" per master: of its two detail rows, the one marked "Fijo" leaves this text out.
    EXPECT_EQ(TextsOf(r, "QryNmGodtrDIA_PERI"),
              QStringList({"30", "30"})); // the "F" rows print no days
    EXPECT_EQ(TextsOf(r, "QryNmGotraNUM_CONF"), QStringList({"1", "2"}));
    EXPECT_EQ(TextsOf(r, "QryNmGotraCOD_TNO1"), QStringList({"3 Clase tres", "3 Clase tres"}));
    EXPECT_EQ(TextsOf(r, "Memo23"), QStringList({"Número de Registros de Detalle: 2"}));
    EXPECT_EQ(TextsOf(r, "Memo3"), QStringList({"Zorvan: ZNmGotra"}));
    EXPECT_EQ(TextsOf(r, "Memo4"), QStringList({"Usuario: ADMIN"}));
    EXPECT_EQ(TextsOf(r, "SysMemo1"), QStringList({"Página: 1"}));
    EXPECT_EQ(TextsOf(r, "SysMemo2"), QStringList({"Fecha: " + ToQ(dt::DateToStr(dt::Date()))}));
    // The detail walked once per master row, the subdetail once per detail row.
    EXPECT_GE(data.Detail.FirstCalls(), 2);
    // Lower bounds, so a build may go back to the first row more often than the walk itself needs.
    EXPECT_GE(data.Sub.FirstCalls(), 4);
    // The handler's text change does not stay in the template.
    EXPECT_TRUE(rep.FindText(u"Memo19")->Text.empty());
    // One outline entry per master row, pointing at where it printed.
    ASSERT_EQ(r.Outline.size(), 2u);
    EXPECT_TRUE(r.Outline[1].Text.contains("2"));
    // An entry's Y is on the same scale as the item rectangles, from the top of the page and not
    // from the margin.
    EXPECT_DOUBLE_EQ(r.Outline[0].Y, r.ItemsOf(0, "Memo7")[0]->Rect.top());
}

TEST(ReportWalk, RowsWithoutChildrenStillPrintAndEmptyMasterGivesFrameAndSummary) {
    ListingData data;
    data.Fill(2, 1, 0); // details without year ranges
    // No detail row belongs to the master numbered 99, so it must add a master print and nothing
    // below it.
    data.Master.AddRow({Variant(std::int16_t(1)), Variant(99), Variant(dt::EncodeDate(2022, 5, 1)),
                        Variant(std::int16_t(3)), "Clase tres"_us}); // a master without details
    Report rep;
    BuildListing(rep, data);
    ASSERT_TRUE(rep.PrepareReport());
    EXPECT_EQ(TextsOf(rep.Prepared(), "QryNmGotraNUM_CONF"), QStringList({"1", "2", "99"}));
    // One detail for each of the two filled masters, none for 99.
    EXPECT_EQ(TextsOf(rep.Prepared(), "Memo19").size(), 2);
    EXPECT_EQ(TextsOf(rep.Prepared(), "Memo20").size(), 2); // the child of a detail without ranges

    // Told to, a master row without details is left out.
    rep.FindBand(u"MasterData1")->PrintIfDetailEmpty = false;
    // Preparing again without an argument replaces the earlier pages; appended, the list would
    // start with the 1, 2 and 99 of the first build.
    ASSERT_TRUE(rep.PrepareReport());
    EXPECT_EQ(TextsOf(rep.Prepared(), "QryNmGotraNUM_CONF"), QStringList({"1", "2"}));

    // With no master rows the page header, footer and summary still make one page, and the count
    // in the summary is 0.
    data.Master.Clear();
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();
    ASSERT_EQ(r.PageCount(), 1);
    EXPECT_EQ(TextsOf(r, "Memo23"), QStringList({"Número de Registros de Detalle: 0"}));
    EXPECT_EQ(TextsOf(r, "Memo3").size(), 1);
    EXPECT_TRUE(TextsOf(r, "Memo7").isEmpty());

    // This is the report's own switch, not the band's field of the same name. The build still
    // succeeds, but an empty master now leaves no pages.
    rep.PrintIfEmpty = false;
    ASSERT_TRUE(rep.PrepareReport());
    EXPECT_EQ(rep.Prepared().PageCount(), 0);
}

TEST(ReportPages, LongReportBreaksPagesWithHeaderAndFooterOnEveryPage) {
    ListingData data;
    data.Fill(30, 2, 2);
    Report rep;
    BuildListing(rep, data);
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();
    ASSERT_GE(r.PageCount(), 3);
    // The footer hangs from the bottom margin: page height, less the 10 mm margin, less the footer
    // band's own height of about 4 mm. Memo3 sits at the top of that band, so its position checks
    // the sum.
    const double footerTop = r.Pages[0].Height - 10 * kUnitsPerMm - 15.11812;
    for (int p = 0; p < r.PageCount(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(r.ItemsOf(p, "SysMemo1").size(), 1u);
        // The loop counts pages from 0, the printed number from 1.
        EXPECT_EQ(r.ItemsOf(p, "SysMemo1")[0]->Text, QString("Página: %1").arg(p + 1));
        ASSERT_EQ(r.ItemsOf(p, "Memo3").size(), 1u);
        EXPECT_NEAR(r.ItemsOf(p, "Memo3")[0]->Rect.top(), footerTop, 1e-6);
        // Nothing but the footer reaches into the footer's place.
        for (const PreparedItem& it : r.Pages[static_cast<std::size_t>(p)].Items)
            if (it.BandName != "PageFooter1") {
                // The tolerance lets a band end exactly at the footer's top in spite of rounding.
                EXPECT_LE(it.Rect.bottom(), footerTop + 1e-6) << it.Object.toStdString();
            }
    }
    EXPECT_EQ(r.ItemsOf(r.PageCount() - 1, "Memo23").size(), 1u);
    // The count runs on across page breaks: 30 master rows in one total, printed once on the last
    // page.
    EXPECT_EQ(TextsOf(r, "Memo23"), QStringList({"Número de Registros de Detalle: 30"}));
    // 30 x 2 x 2 = 120 subdetail rows, so a break neither drops a row nor prints it twice.
    EXPECT_EQ(TextsOf(r, "QryNmGostrANO_PARA").size(), 30 * 2 * 2);
}

TEST(ReportPages, BandThatDoesNotFitMovesWholeToTheNextPage) {
    MemoryReportData rows({u"N"});
    for (int i = 1; i <= 5; ++i)
        rows.AddRow({Variant(i)});
    Report rep;
    rep.AddDataset(u"Rows", &rows);
    ReportPage& page = rep.AddPage(u"P");
    page.SetPaper(PaperSize::Letter);
    page.AddBand(BandKind::PageHeader, u"Head", 100)
        .AddText(u"HeadText", 0, 0, 200, 16, u"Cabecera");
    // The text at the top and the line at 299, one unit above the band's bottom, mark both ends of
    // the block. If a break cut the band, the two would land on different pages.
    Band& data = page.AddBand(BandKind::MasterData, u"Block", 300);
    data.DatasetName = u"Rows";
    data.AddText(u"TopText", 0, 0, 200, 16, u"Fila [Rows.\"N\"]");
    data.AddLine(u"BottomLine", 0, 299, 700, 299);
    page.AddBand(BandKind::PageFooter, u"Foot", 50).AddText(u"FootText", 0, 0, 200, 16, u"Pie");
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();

    // 980 units between the margins, less header and footer, hold two blocks of 300.
    ASSERT_EQ(r.PageCount(), 3);
    const double top = 10 * kUnitsPerMm;
    for (int p = 0; p < 3; ++p) {
        auto texts = r.ItemsOf(p, "TopText");
        auto lines = r.ItemsOf(p, "BottomLine");
        ASSERT_EQ(texts.size(), p < 2 ? 2u : 1u);
        ASSERT_EQ(lines.size(), texts.size());
        // Each block starts right under the header and is whole on its page.
        EXPECT_DOUBLE_EQ(texts[0]->Rect.top(), top + 100);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The same print number proves that the text and the line at this index come from the
            // same row, so their distance can be compared.
            EXPECT_EQ(lines[i]->BandPrint, texts[i]->BandPrint);
            EXPECT_DOUBLE_EQ(lines[i]->Rect.top(), texts[i]->Rect.top() + 299);
        }
        EXPECT_EQ(r.ItemsOf(p, "HeadText").size(), 1u);
        ASSERT_EQ(r.ItemsOf(p, "FootText").size(), 1u);
        // The footer keeps its place at the bottom margin even on the last page, where a single
        // block leaves much of the page empty.
        EXPECT_DOUBLE_EQ(r.ItemsOf(p, "FootText")[0]->Rect.top(), r.Pages[0].Height - top - 50);
    }
    EXPECT_EQ(r.ItemsOf(2, "TopText")[0]->Text, "Fila 5");
}

TEST(ReportPages, FrameBandsPrintWhereTheirKindSays) {
    MemoryReportData m({u"K"});
    MemoryReportData d({u"K"});
    for (int k = 1; k <= 3; ++k)
        m.AddRow({Variant(k)});
    d.AddRow({Variant(1)});
    d.AddRow({Variant(1)});
    // The link limits the detail to rows whose K equals that of the current master row: two rows
    // for master 1, none for 2 and 3.
    d.LinkTo(&m, u"K", u"K");
    Report rep;
    rep.AddDataset(u"M", &m);
    rep.AddDataset(u"D", &d);
    ReportPage& page = rep.AddPage(u"P");
    page.AddBand(BandKind::ReportTitle, u"Title", 30)
        .AddText(u"TitleText", 0, 0, 100, 16, u"Título");
    page.AddBand(BandKind::PageHeader, u"Head", 20)
        .AddText(u"HeadText", 0, 0, 100, 16, u"Cabecera");
    page.AddBand(BandKind::ColumnHeader, u"Columns", 20)
        .AddText(u"ColText", 0, 0, 100, 16, u"Columnas");
    Band& master = page.AddBand(BandKind::MasterData, u"Master", 20);
    master.DatasetName = u"M";
    // The first row stays on the page that is already open, so three rows make three pages, not
    // four.
    master.StartNewPage = true;
    master.AddText(u"MasterText", 0, 0, 100, 16, u"Maestro [M.\"K\"]");
    Band& detail = page.AddBand(BandKind::DetailData, u"Detail", 16);
    detail.DatasetName = u"D";
    // Set on the data band, not on its header: it lets the header print for masters 2 and 3, which
    // have no detail rows.
    detail.PrintIfEmpty = true;
    detail.AddText(u"DetailText", 0, 0, 100, 16, u"Detalle");
    Band& head = page.AddBand(BandKind::Header, u"DetailHead", 16);
    // The expression reads the current master row, so it has a value even when the detail has no
    // row to stand on.
    head.AddText(u"DetailHeadText", 0, 0, 100, 16, u"Encabezado de [M.\"K\"]");
    detail.HeaderBand = &head;
    Band& foot = page.AddBand(BandKind::PageFooter, u"Foot", 20);
    // Of the three pages, the first two get the footer.
    foot.PrintOnLastPage = false;
    foot.AddText(u"FootText", 0, 0, 100, 16, u"Pie");
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();

    // One master row per page; title on the first page only, above the page header; the column
    // header under the page header on every page; no footer on the last page.
    ASSERT_EQ(r.PageCount(), 3);
    const double top = 10 * kUnitsPerMm;
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(r.ItemsOf(p, "TitleText").size(), p == 0 ? 1u : 0u);
        ASSERT_EQ(r.ItemsOf(p, "HeadText").size(), 1u);
        // On the first page the title's 30 units come before the header; later pages start with
        // the header at the margin.
        EXPECT_DOUBLE_EQ(r.ItemsOf(p, "HeadText")[0]->Rect.top(), top + (p == 0 ? 30 : 0));
        ASSERT_EQ(r.ItemsOf(p, "ColText").size(), 1u);
        // First page: title 30 + page header 20 = 50. Later pages: the header's 20 alone.
        EXPECT_DOUBLE_EQ(r.ItemsOf(p, "ColText")[0]->Rect.top(), top + (p == 0 ? 50 : 20));
        EXPECT_EQ(r.ItemsOf(p, "MasterText").size(), 1u);
        EXPECT_EQ(r.ItemsOf(p, "FootText").size(), p < 2 ? 1u : 0u);
    }
    // The detail's header comes before its rows, and with PrintIfEmpty also for a master without
    // detail rows.
    EXPECT_EQ(TextsOf(r, "DetailHeadText"),
              QStringList({"Encabezado de 1", "Encabezado de 2", "Encabezado de 3"}));
    EXPECT_EQ(TextsOf(r, "DetailText").size(), 2);
    EXPECT_LT(r.ItemsOf(0, "DetailHeadText")[0]->Rect.top(),
              r.ItemsOf(0, "DetailText")[0]->Rect.top());

    // A column header whose handler says no never prints.
    rep.SetBeforePrint(u"Columns", [](BeforePrintEvent& e) { e.Print = false; });
    ASSERT_TRUE(rep.PrepareReport());
    EXPECT_TRUE(TextsOf(rep.Prepared(), "ColText").isEmpty());
    // Page index 1 has no title, so the master follows the header's 20 units directly. With the
    // column header printed it would stand at 40: a band its handler refuses takes up no room.
    EXPECT_DOUBLE_EQ(rep.Prepared().ItemsOf(1, "MasterText")[0]->Rect.top(), top + 20);
}

TEST(ReportPages, PositionsLandRelativeToTheMarginsWithTheOrientationApplied) {
    Report rep;
    ReportPage& page = rep.AddPage(u"P");
    page.SetPaper(PaperSize::A4);
    // The paper keeps its portrait size of 210 x 297 mm; the orientation swaps the sides when the
    // page is prepared, which gives the 297 mm width checked below.
    page.PageOrientation = Orientation::Landscape;
    page.MarginLeft = 20;
    page.MarginTop = 15;
    Band& title = page.AddBand(BandKind::ReportTitle, u"Title", 40);
    title.AddText(u"T", 12.5, 7.25, 100, 16, u"Texto");
    // Without a dataset a data band prints once, which is enough to place a shape below the title.
    Band& band = page.AddBand(BandKind::MasterData, u"Once", 30);
    band.AddShape(u"Box", ShapeKind::Rectangle, 3, 4, 50, 20);
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();
    ASSERT_EQ(r.PageCount(), 1);
    EXPECT_NEAR(r.Pages[0].Width, 297 * kUnitsPerMm, 1e-9);
    EXPECT_NEAR(r.Pages[0].Height, 210 * kUnitsPerMm, 1e-9);
    EXPECT_EQ(r.Pages[0].Orientation, QPageLayout::Landscape);
    const QRectF t = r.ItemsOf(0, "T")[0]->Rect;
    // Margins are in millimetres and object positions in units, so just the margin is converted:
    // 20 mm is about 75.6 units, plus 12.5.
    EXPECT_DOUBLE_EQ(t.left(), 20 * kUnitsPerMm + 12.5);
    EXPECT_DOUBLE_EQ(t.top(), 15 * kUnitsPerMm + 7.25);
    const QRectF box = r.ItemsOf(0, "Box")[0]->Rect;
    EXPECT_DOUBLE_EQ(box.left(), 20 * kUnitsPerMm + 3);
    // Top margin, then the title band's 40 units, then the shape's own 4 within its band.
    EXPECT_DOUBLE_EQ(box.top(), 15 * kUnitsPerMm + 40 + 4);
    EXPECT_EQ(r.ItemsOf(0, "Box")[0]->Kind, ItemKind::Rect);
}

// ---- expressions

struct ExprCase {
    const char* text;
    const char* expected; // null when the build must fail
    const char* error;    // part of the error message
};

// GoogleTest finds this by overload and shows the expression's text in its messages instead of the
// bytes of the struct.
void PrintTo(const ExprCase& c, std::ostream* os) {
    *os << c.text;
}

class ReportExpressions : public ::testing::TestWithParam<ExprCase> {};

// Builds a report whose one text is the case's expression and compares what it prints for the
// first row, or, for a case without an expected text, the error the build throws.
TEST_P(ReportExpressions, TextPrintsAsExpected) {
    const ExprCase& c = GetParam();
    MemoryReportData d({u"NAME", u"NUM", u"NUL", u"FEC"});
    d.AddRow({"Ana"_us, Variant(7), Variant::Null(), Variant(dt::EncodeDate(2024, 3, 5))});
    d.AddRow({"Luis"_us, Variant(8), Variant::Null(), Variant(dt::EncodeDate(2024, 3, 6))});
    Report rep;
    rep.Title = u"Título del informe";
    rep.AddDataset(u"D", &d);
    // Declared without a value: it prints as empty, whereas a name that is neither declared nor
    // answered by the handler fails the build.
    rep.AddVariable(u" Globales", u"gDeclared");
    rep.AddVariable(u" Globales", u"gStored", "guardado"_us);
    int asked = 0;
    // Answers one name and leaves the value alone for others. That name is not declared in the
    // report, so the case for it shows that an answer from the handler is enough.
    rep.SetOnGetValue([&asked](const UnicodeString& name, Variant& v) {
        ++asked;
        if (name == u"gStNomProg")
            v = "ZNmGotra"_us;
    });
    ReportPage& page = rep.AddPage(u"P");
    Band& band = page.AddBand(BandKind::MasterData, u"Master", 20);
    band.DatasetName = u"D";
    band.AddText(u"T", 0, 0, 400, 16, ustr::FromUtf8(c.text));
    if (!c.expected) {
        try {
            rep.PrepareReport();
            // Reached when the build returns without throwing. FAIL records the failure and leaves
            // the test by a plain return, so the catch below does not see it.
            FAIL() << "no error for " << c.text;
        } catch (const EReportError& e) {
            // Looks for a part of the message, so the rest of its wording is free to change.
            EXPECT_NE(e.Message().find(ustr::FromUtf8(c.error)), UnicodeString::npos) << e.what();
        }
        // No earlier build exists here, so a failed one must leave no pages at all.
        EXPECT_EQ(rep.Prepared().PageCount(), 0);
        return;
    }
    ASSERT_TRUE(rep.PrepareReport());
    auto items = rep.Prepared().ItemsOf(0, "T");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front()->Text, QString::fromUtf8(c.expected));
}

// Dataset and field names match without regard to case, and a null prints as nothing between the
// texts around it. COUNT(Master) gives 0 in the band's own first print, because a print is counted
// after its texts are worked out. The cases with a null expected text each name a part of their
// error.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportExpressions,
    ::testing::Values(ExprCase{"[D.\"NAME\"]", "Ana", nullptr},
                      ExprCase{"Nombre: [D.\"NAME\"] ([D.\"NUM\"])", "Nombre: Ana (7)", nullptr},
                      ExprCase{"[d.\"name\"]!", "Ana!", nullptr},
                      ExprCase{"<[D.\"NUL\"]>", "<>", nullptr},
                      ExprCase{"[D.\"FEC\"]", "05/03/2024", nullptr},
                      ExprCase{"Página [PAGE#], fila [LINE#]", "Página 1, fila 1", nullptr},
                      ExprCase{"[gStNomProg]", "ZNmGotra", nullptr},
                      ExprCase{"<[gDeclared]>", "<>", nullptr},
                      ExprCase{"[gStored]", "guardado", nullptr},
                      ExprCase{"[TITLE]", "Título del informe", nullptr},
                      ExprCase{"[COUNT(Master)] antes", "0 antes", nullptr},
                      ExprCase{"[gUndeclared]", nullptr, "variable no declarada"},
                      ExprCase{"[D.\"NOPE\"]", nullptr, "no tiene el campo \"NOPE\""},
                      ExprCase{"[X.\"NAME\"]", nullptr, "no tiene el conjunto de datos \"X\""},
                      ExprCase{"[D.\"NAME\"", nullptr, "corchete de cierre"},
                      ExprCase{"[SUM(Master)]", nullptr, "función desconocida"},
                      ExprCase{"[COUNT(Nada)]", nullptr, "no existe"},
                      ExprCase{"[COUNT(Master,7)]", nullptr, "opciones de COUNT"}),
    zvtest::NameByText([](const ExprCase& c) { return std::string_view(c.text); }));

TEST(ReportHandlers, CountTakesPrintedBandsAndItsFlagsTheHiddenOnes) {
    MemoryReportData m({u"K"});
    MemoryReportData d({u"K", u"V"});
    for (int k = 1; k <= 5; ++k)
        m.AddRow({Variant(k)});
    // Master k gets k detail rows, 1 + 2 + 3 + 4 + 5 = 15 in all, so a count for one master and a
    // running total soon differ.
    for (int k = 1; k <= 5; ++k)
        for (int v = 0; v < k; ++v)
            d.AddRow({Variant(k), Variant(v)});
    d.LinkTo(&m, u"K", u"K");
    Report rep;
    rep.AddDataset(u"M", &m);
    rep.AddDataset(u"D", &d);
    ReportPage& page = rep.AddPage(u"P");
    Band& master = page.AddBand(BandKind::MasterData, u"Master", 16);
    master.DatasetName = u"M";
    master.AddText(u"MT", 0, 0, 100, 16, u"M[M.\"K\"]");
    Band& detail = page.AddBand(BandKind::DetailData, u"Detail", 10);
    // The detail band has no objects and so leaves no items on the page, yet its prints are
    // counted.
    detail.DatasetName = u"D";
    Band& footer = page.AddBand(BandKind::Footer, u"DetailFoot", 16);
    detail.FooterBand = &footer;
    // In the detail's footer the plain count covers the current master's rows, while option 2
    // keeps the running total: after the third master, 3 and 1 + 2 + 3 = 6.
    footer.AddText(u"FT", 0, 0, 200, 16, u"[COUNT(Detail)] de [COUNT(Detail,2)]");
    Band& summary = page.AddBand(BandKind::ReportSummary, u"Sum", 16);
    // The plain master count takes the printed rows 1, 3 and 5; option 1 adds the two hidden ones.
    // Here, outside any master row, the plain detail count covers the whole 15.
    summary.AddText(u"ST", 0, 0, 400, 16, u"[COUNT(Master)] / [COUNT(Master,1)] / [COUNT(Detail)]");
    // Even master rows are left out; their details still print.
    rep.SetBeforePrint(u"Master",
                       [&m](BeforePrintEvent& e) { e.Print = m.Value(u"K").AsInteger() % 2 == 1; });
    // An object's handler hides just that object.
    rep.SetBeforePrint(u"MT",
                       [&m](BeforePrintEvent& e) { e.Print = m.Value(u"K").AsInteger() != 3; });
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();
    // The third master's band still counts although its text is hidden, so the count is 3 while
    // just M1 and M5 are printed.
    EXPECT_EQ(TextsOf(r, "ST"), QStringList({"3 / 5 / 15"}));
    EXPECT_EQ(TextsOf(r, "FT"), QStringList({"1 de 1", "2 de 3", "3 de 6", "4 de 10", "5 de 15"}));
    EXPECT_EQ(TextsOf(r, "MT"), QStringList({"M1", "M5"}));
}

TEST(ReportHandlers, FailingBuildDropsItsPagesAndRestoresTheTemplate) {
    ListingData data;
    data.Fill(3, 1, 0);
    Report rep;
    BuildListing(rep, data);
    ASSERT_TRUE(rep.PrepareReport());
    const int before = rep.Prepared().PageCount();
    // Before it throws, the handler changes another object's text and its own object's visibility,
    // so the checks below cover the undoing of both kinds of change.
    rep.SetBeforePrint(u"QryNmGotraNUM_CONF", [](BeforePrintEvent& e) {
        e.Rep.FindText(u"Memo7")->Text = u"cambiado";
        e.Object->Visible = false;
        throw EServerError(u"servidor caído");
    });
    // Appending matters here: a build that replaces would not be expected to keep the earlier
    // pages. The handler's exception reaches the caller with its own type.
    EXPECT_THROW(rep.PrepareReport(false), EServerError);
    EXPECT_EQ(rep.Prepared().PageCount(), before); // the earlier build stays
    EXPECT_EQ(rep.FindText(u"Memo7")->Text, "Fecha Mínima"_us);
    EXPECT_TRUE(rep.FindObject(u"QryNmGotraNUM_CONF")->Visible);
}

TEST(ReportHandlers, ProgressReportsPagesAndCancelDropsTheBuild) {
    ListingData data;
    data.Fill(40, 2, 2);
    Report rep;
    BuildListing(rep, data);
    int calls = 0, rows = 0;
    rep.SetOnProgress([&](const BuildProgress& p, bool& cancel) {
        ++calls;
        rows = p.MasterRows;
        // The data need more than two pages, so the cancel falls in the middle of the build.
        cancel = p.Pages >= 2;
    });
    // A cancelled build returns false and does not throw, and its finished pages are dropped as
    // well.
    EXPECT_FALSE(rep.PrepareReport());
    EXPECT_EQ(rep.Prepared().PageCount(), 0);
    EXPECT_GT(calls, 2);
    // The last row number reported is below 40, which shows that the walk stopped and did not run
    // on to the end.
    EXPECT_LT(rows, 40);
    // Without removing the handler the next build would be cancelled at its second page too.
    rep.SetOnProgress(nullptr);
    EXPECT_TRUE(rep.PrepareReport());
    EXPECT_GT(rep.Prepared().PageCount(), 2);

    // Appending keeps the pages of the last build.
    const int one = rep.Prepared().PageCount();
    EXPECT_TRUE(rep.PrepareReport(false));
    EXPECT_EQ(rep.Prepared().PageCount(), 2 * one);
}

TEST(ReportLayout, GrowingTextPushesObjectsBelowAndStretchesTheBand) {
    MemoryReportData d({u"LONG"});
    d.AddRow({"una frase bastante larga que ocupa varias líneas en un cuadro angosto"_us});
    Report rep;
    rep.AddDataset(u"D", &d);
    ReportPage& page = rep.AddPage(u"P");
    // Places the objects so that the growing text meets a different rule in each of them. With
    // growth g the text ends at 16 + g, the shifted "Always" at 36 + g and "Overlapped" at 52 + g,
    // all measured from the band's top.
    Band& band = page.AddBand(BandKind::MasterData, u"B", 60);
    band.DatasetName = u"D";
    band.CanStretch = true;
    band.AddFieldText(u"Grow", 0, 0, 100, 16, u"D", u"LONG").Stretch = StretchMode::Grow;
    band.AddText(u"Always", 0, 20, 100, 16, u"a");
    band.AddText(u"Overlapped", 50, 40, 100, 16, u"b").Shift = ShiftMode::WhenOverlapped;
    band.AddText(u"Never", 20, 30, 20, 8, u"c").Shift = ShiftMode::Never;
    // Starts at 200, right of the growing text's 0 to 100, so growth does not concern it.
    band.AddText(u"Beside", 200, 20, 100, 16, u"d");
    band.AddLine(u"ToBand", 300, 0, 300, 10).Stretch = StretchMode::ToBand;
    // CanStretch stays off here, so the band keeps its 30 units although the text in it grows.
    Band& fixed = page.AddBand(BandKind::Child, u"Fixed", 30);
    band.Child = &fixed;
    fixed.AddFieldText(u"Grow2", 0, 0, 100, 16, u"D", u"LONG").Stretch = StretchMode::Grow;
    // Moved after creation to 40, below the growing text and past the band's own height: objects
    // are still pushed down in a band that does not stretch.
    fixed.AddText(u"After", 0, 0, 10, 10, u"x").Top = 40;
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();
    const double y0 = 10 * kUnitsPerMm;
    const QRectF grow = Only(r, "Grow")->Rect;
    // Makes sure the text really wraps; with no growth the checks on shifting would prove little.
    ASSERT_GT(Only(r, "Grow")->Lines.size(), 2);
    const double growth = grow.height() - 16;
    // The added 2 is the text's vertical inset, 1 unit above and 1 below.
    EXPECT_NEAR(grow.height(), Only(r, "Grow")->Lines.size() * r.Fonts[0].LineHeight + 2, 1e-6);
    const QRectF always = Only(r, "Always")->Rect;
    EXPECT_NEAR(always.top(), y0 + 20 + growth, 1e-6);
    // Pushed down only as far as the grown objects above now reach into it.
    EXPECT_NEAR(Only(r, "Overlapped")->Rect.top(), always.bottom(), 1e-6);
    EXPECT_NEAR(Only(r, "Never")->Rect.top(), y0 + 30, 1e-6);
    EXPECT_NEAR(Only(r, "Beside")->Rect.top(), y0 + 20, 1e-6);
    // The stretched band ends with its lowest object; the 4 empty units that the design has below
    // that object are not kept.
    const double bandBottom = always.bottom() + 16; // the Overlapped text's bottom
    EXPECT_NEAR(Only(r, "ToBand")->Rect.bottom(), bandBottom, 1e-6);
    // The child follows the stretched band; it does not stretch itself.
    EXPECT_NEAR(Only(r, "Grow2")->Rect.top(), bandBottom, 1e-6);
    // Its own top of 40, plus what the text above it gained over its design height of 16.
    EXPECT_NEAR(Only(r, "After")->Rect.top(),
                bandBottom + 40 + (Only(r, "Grow2")->Rect.height() - 16), 1e-6);
}

TEST(ReportLayout, TextIsBrokenIntoLinesThatFitItsWidth) {
    Report rep;
    ReportPage& page = rep.AddPage(u"P");
    Band& band = page.AddBand(BandKind::ReportTitle, u"B", 100);
    // The box is 120 wide with an inset of 2 on each side, which leaves 116 for the text. The line
    // break in the text must start a new line wherever the wrapping stands.
    band.AddText(u"Wrap", 0, 0, 120, 100,
                 u"alfa beta gama delta épsilon zeta eta theta\nsegundo párrafo");
    TextObject& single = band.AddText(u"NoWrap", 0, 0, 50, 20, u"una línea sin cortes");
    single.WordWrap = false;
    band.AddText(u"Word", 0, 0, 40, 100, u"supercalifragilístico");
    // A width of 1 could not hold the text, so the printed width must come from the text itself.
    TextObject& label = band.AddText(u"Label", 0, 0, 1, 16, u"Etiqueta");
    label.AutoWidth = true;
    ASSERT_TRUE(rep.PrepareReport());
    const PreparedReport& r = rep.Prepared();
    const PreparedItem* wrap = Only(r, "Wrap");
    ASSERT_GE(wrap->Lines.size(), 3);
    // A broken line may keep the space it was broken at, so doubled spaces are reduced before
    // comparing. The test is that no word is lost, repeated or moved.
    EXPECT_EQ(wrap->Lines.join(' ').replace("  ", " "),
              QString("alfa beta gama delta épsilon zeta eta theta segundo párrafo"));
    EXPECT_EQ(wrap->Lines.back(), "segundo párrafo");
    for (double w : wrap->LineWidths)
        EXPECT_LE(w, 116.01);
    EXPECT_EQ(Only(r, "NoWrap")->Lines.size(), 1);
    // The text is wider than its 50 units and may not wrap, so it stays one line and is marked to
    // be cut off at the box.
    EXPECT_TRUE(Only(r, "NoWrap")->Clip);
    // A word wider than its box is broken inside. Joining the pieces with nothing between them
    // must give the word back, so no hyphen is added and no letter lost.
    EXPECT_EQ(Only(r, "Word")->Lines.join(QString()), QString("supercalifragilístico"));
    EXPECT_GT(Only(r, "Word")->Lines.size(), 1);
    // The width of the text plus the horizontal inset of 2 on both sides.
    EXPECT_NEAR(Only(r, "Label")->Rect.width(), Only(r, "Label")->LineWidths[0] + 4, 1e-9);
}
