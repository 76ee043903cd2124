// The parameter listing built from a demo database through the data module and the real
// in-process server, written to PDF and read back with pdftotext.
#include "appserver/store/demodata.h"
#include "framework/loginglobals.h"
#include "module/data/listing.h"
#include "module/data/tests/dmtestsupport.h"
#include "platform/core/application.h"
#include "platform/report/tests/reporttestutil.h"
#include <QRegularExpression>

using namespace zrep;
using zrep::test::TempDir;

namespace {

class ListingFromDemo : public DataModuleTest {
protected:
    ListingFromDemo() {
        // As the screen does on a company change: the company row for the header.
        dm->QryGnEmpre->Close();
        dm->QryGnEmpre->ParamByName(u"PSM_COD_EMPR")->SetAsSmallInt(1);
        dm->QryGnEmpre->Open();
    }

    // Builds the listing and writes it to a PDF; returns its path.
    QString BuildPdf() {
        EXPECT_TRUE(dm->frxRNmGotra->PrepareReport(true));
        const QString pdf = tmp.File(QStringLiteral("listado.pdf"));
        dm->frxRNmGotra->ExportPdf(pdf);
        return pdf;
    }
    static QString Text(const QString& pdf, int page = 0, bool layout = false) {
        QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
        if (layout)
            args << QStringLiteral("-layout");
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                 << QString::number(page);
        return test::RunTool(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
    }
    // The lines of the text that hold `what`, blanks squeezed.
    static QStringList LinesWith(const QString& text, const QString& what) {
        QStringList out;
        for (const QString& l : text.split(QLatin1Char('\n')))
            if (l.simplified().contains(what))
                out << l.simplified();
        return out;
    }

    // The pages the listing needs by the engine's rule (a band that does not fit moves whole to
    // the next page, below the page header; the footer keeps its place at the bottom), for the
    // detail rows of each company and the subdetail rows of each detail row.
    static int ExpectedPages(const std::vector<std::vector<int>>& subsOfDetails) {
        const double margin = 10 * kUnitsPerMm;
        const double top = margin + 104;
        const double limit = 279.4 * kUnitsPerMm - margin - 15.11812;
        double y = top;
        bool used = false;
        int pages = 1;
        auto put = [&](double h) {
            if (used && y + h > limit + 0.01) {
                ++pages;
                y = top;
            }
            y += h;
            used = true;
        };
        for (const std::vector<int>& details : subsOfDetails) {
            put(148);
            put(16);
            for (int subs : details) {
                put(16);
                put(20);
                for (int i = 0; i < subs; ++i)
                    put(16);
            }
        }
        put(32);
        return pages;
    }
    std::vector<int> SubsOfDetails(int company) const {
        std::vector<int> out;
        const DataPacket d = ServerDetail(company);
        const auto conv = static_cast<std::size_t>(zsrvtest::FieldIndex(d, u"FEC_CONV"));
        for (const PacketRow& r : d.Rows)
            out.push_back(
                static_cast<int>(ServerSubdetail(company, r[conv].AsDateTime()).Rows.size()));
        return out;
    }

    TempDir tmp;
};

TEST_F(ListingFromDemo, PrintsHeaderDayTypesCountAndFooterOnEveryPage) {
    // Company 1 with ten more convention dates, enough to break pages.
    {
        auto other = demo.Ana();
        const DataPacket detail = zsrvtest::Detail(*other, 1);
        Delta d = zsrvtest::EmptyDelta(detail);
        for (int year = 2000; year < 2010; ++year)
            d.Rows.push_back(zsrvtest::InsertRow(detail,
                                                 {{u"ACT_USUA", Variant(UnicodeString(u"ANA"))},
                                                  {u"ACT_HORA", Variant(Jan1(year))},
                                                  {u"ACT_ESTA", Variant(UnicodeString(u"A"))},
                                                  {u"COD_EMPR", Variant(std::int16_t(1))},
                                                  {u"FEC_CONV", Variant(Jan1(year))},
                                                  {u"TIP_DIAS", Variant(UnicodeString(u"F"))}},
                                                 year));
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    }
    OpenMasterAt(2);
    const QString pdf = BuildPdf();
    ASSERT_EQ(dm->QryNmGotra->RecordCount(), 3);
    const int masters = 1; // the current company's row only

    const QString all = Text(pdf);
    const QString company = zrep::ToQ(zsrv::DemoCompanyName(1));
    EXPECT_TRUE(all.contains(company));
    EXPECT_TRUE(all.contains(QStringLiteral("NIT: 800010037"))) << all.left(400).toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Nómina - Parámetros prima de antigüedad")));
    EXPECT_TRUE(all.contains(QStringLiteral("Número de Registros de Detalle: %1").arg(masters)));
    EXPECT_EQ(all.count(QStringLiteral("Número de Registros de Detalle:")), 1);

    // Day types as words: 2023 is "D" with 15 days, 2021 "D" with 30, 2024 and 2022 "F".
    const QString layout = Text(pdf, 0, true);
    auto date = [](int year) { return zrep::ToQ(dt::DateTimeToStr(Jan1(year))); };
    const QStringList d2023 = LinesWith(layout, date(2023) + QStringLiteral(" Días del Período"));
    ASSERT_EQ(d2023.size(), masters) << "one detail line, of the current company";
    for (const QString& l : d2023)
        EXPECT_EQ(l, date(2023) + QStringLiteral(" Días del Período 15"));
    for (const QString& l : LinesWith(layout, date(2021) + QStringLiteral(" Días")))
        EXPECT_EQ(l, date(2021) + QStringLiteral(" Días del Período 30"));
    const QStringList f2024 = LinesWith(layout, date(2024) + QStringLiteral(" Fijo"));
    ASSERT_EQ(f2024.size(), masters);
    for (const QString& l : f2024)
        EXPECT_EQ(l, date(2024) + QStringLiteral(" Fijo")) << "no days";
    // The year ranges under a convention date: two halves of its year.
    EXPECT_FALSE(
        LinesWith(layout,
                  QStringLiteral("2023 %1 %2")
                      .arg(date(2023), zrep::ToQ(dt::DateTimeToStr(dt::EncodeDate(2023, 6, 30)))))
            .isEmpty());

    // Long enough to break pages: every page has its header and its footer.
    const int pages = test::PdfPages(pdf);
    EXPECT_EQ(pages, dm->frxRNmGotra->Report().Prepared().PageCount());
    EXPECT_EQ(pages, ExpectedPages({SubsOfDetails(1)}));
    ASSERT_GT(pages, 1);
    for (int p = 1; p <= pages; ++p) {
        const QString page = Text(pdf, p);
        EXPECT_TRUE(page.contains(company)) << p;
        EXPECT_TRUE(page.contains(QStringLiteral("Página: %1").arg(p))) << p;
        EXPECT_TRUE(page.contains(QStringLiteral("Zorvan: ZNmGotra"))) << p;
        EXPECT_TRUE(page.contains(QStringLiteral("Usuario: ANA"))) << p;
    }

    // The walk leaves the screen where it was: the master on company 2, its detail with it.
    EXPECT_EQ(dm->QryNmGotraCOD_EMPR->AsInteger(), 2);
    EXPECT_EQ(dm->QryNmGodtrCOD_EMPR->AsInteger(), 2);
    EXPECT_EQ(dm->QryNmGostrCOD_EMPR->AsInteger(), 2);
    EXPECT_EQ(dm->QryNmGostrFEC_CONV->AsDateTime().Val, dm->QryNmGodtrFEC_CONV->AsDateTime().Val);
}

TEST_F(ListingFromDemo, ReadsTheUserAndTheRowsAsTheyStandAtEachBuild) {
    // Company 3 loses its convention dates, and 2023 of company 2 its year ranges: both levels
    // still print their parents.
    Exec("DELETE FROM NM_GOSTR WHERE COD_EMPR = 3");
    Exec("DELETE FROM NM_GODTR WHERE COD_EMPR = 3");
    Exec("DELETE FROM NM_GOSTR WHERE COD_EMPR = 2 AND ANO_PARA = 2023");
    OpenMasterAt(1);
    gStCodiUsua = u"ROSA";
    ASSERT_TRUE(dm->frxRNmGotra->PrepareReport(true));
    const PreparedReport& r = dm->frxRNmGotra->Report().Prepared();
    EXPECT_EQ(test::TextsOf(r, "Memo7").size(), 1) << "the current company's row only";
    EXPECT_EQ(test::TextsOf(r, "Memo16").size(), 1);
    EXPECT_EQ(test::TextsOf(r, "Memo23"), QStringList{"Número de Registros de Detalle: 1"});
    EXPECT_EQ(test::TextsOf(r, "QryNmGodtrFEC_CONV").size(), 6);
    EXPECT_EQ(test::TextsOf(r, "Memo20").size(), 6) << "headings under every convention date";
    EXPECT_EQ(test::TextsOf(r, "QryNmGostrANO_PARA").size(), 12);

    // Company 3, whose dates are gone, prints its row and nothing of another company's.
    Application().SetTag(3);
    ASSERT_TRUE(dm->frxRNmGotra->PrepareReport(true));
    EXPECT_EQ(test::TextsOf(r, "Memo7").size(), 1);
    EXPECT_EQ(test::TextsOf(r, "QryNmGodtrFEC_CONV").size(), 0);
    EXPECT_EQ(test::TextsOf(r, "QryNmGostrANO_PARA").size(), 0);
    Application().SetTag(1);
    for (const QString& u : test::TextsOf(r, "Memo4"))
        EXPECT_EQ(u, "Usuario: ROSA");
    // The class names that the master's rules calculate follow each code.
    for (const QString& t : test::TextsOf(r, "QryNmGotraCOD_TNO1"))
        EXPECT_TRUE(t.startsWith(QStringLiteral("1 ")) && t.size() > 2) << t.toStdString();
}

TEST_F(ListingFromDemo, ComponentsBindTheDataModulesDatasets) {
    const TListingReport& rep = *dm->frxRNmGotra;
    std::vector<UnicodeString> names;
    for (const auto& d : rep.Report().Datasets())
        names.push_back(d.first);
    EXPECT_EQ(names, (std::vector<UnicodeString>{u"QryGnEmpre", u"QryNmGodtr", u"QryNmGotra",
                                                 u"QryNmGostr"}));
    const std::pair<TListingDataSet*, TDataSet*> links[] = {{dm->frxDBQryGnEmpre, dm->QryGnEmpre},
                                                            {dm->frxDBQryNmGotra, dm->QryNmGotra},
                                                            {dm->frxDBQryNmGodtr, dm->QryNmGodtr},
                                                            {dm->frxDBQryNmGostr, dm->QryNmGostr}};
    for (auto [component, dataSet] : links) {
        EXPECT_EQ(component->DataSet(), dataSet);
        EXPECT_EQ(UnicodeString(u"frxDB") + component->UserName, component->Name());
        EXPECT_FALSE(component->CloseDataSource);
        EXPECT_FALSE(component->BCDToCurrency);
    }
    // The components stand in the data module's component order.
    std::vector<UnicodeString> order;
    for (int i = 0; i < dm->ComponentCount(); ++i)
        order.push_back(dm->Components(i)->Name());
    const auto at = std::find(order.begin(), order.end(), u"frxRNmGotra");
    ASSERT_NE(at, order.end());
    EXPECT_EQ(std::vector<UnicodeString>(at, order.end()),
              (std::vector<UnicodeString>{u"frxRNmGotra", u"frxDBQryGnEmpre", u"frxDBQryNmGotra",
                                          u"frxDBQryNmGodtr", u"frxDBQryNmGostr", u"frxPDFExport1",
                                          u"frxDesigner1"}));
    EXPECT_EQ(rep.PdfExport, dm->frxPDFExport1);
    EXPECT_EQ(rep.Designer, dm->frxDesigner1);
    EXPECT_EQ(rep.ScriptLanguage, u"PascalScript");
    EXPECT_EQ(rep.PrinterName, u"Por defecto");

    Variant v;
    dm->frxRNmGotraGetValue(u"gStNomProg", v);
    EXPECT_EQ(v.AsString(), u"ZNmGotra");
    Variant other(UnicodeString(u"sin cambio"));
    dm->frxRNmGotraGetValue(u"gstnomprog", other);
    dm->frxRNmGotraGetValue(u"gStDateFormat", other);
    EXPECT_EQ(other.AsString(), u"sin cambio") << "other names keep the value passed in";
}

TEST_F(ListingFromDemo, ServerFailureWhileTheDetailReopensReachesTheCaller) {
    OpenMasterAt(2); // the walk moves to the current company's row, 1
    server->FailFetchesOf.insert(u"DtsPNmGodtr");
    EXPECT_THROW(dm->frxRNmGotra->PrepareReport(true), EServerError);
    server->FailFetchesOf.clear();
    EXPECT_FALSE(dm->QryNmGotra->ControlsDisabled()) << "the datasets' controls hear again";
}

} // namespace
