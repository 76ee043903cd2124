// The listing and the report form in the loaded module: the screen's four print entries open one
// preview of the listing built from the server's rows, and page set-up shows the report form's
// printer set-up dialog. The module is loaded as the host does, on a demo database.
// Qt first: the menu header holds guarded pointers to Qt menus it only declares.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "appserver/store/demodata.h"
#include "appserver/tests/testdb.h"
#include "framework/loginglobals.h"
#include "framework/rdcomconnection.h"
#include "framework/tests/countingserver.h"
#include "module/crearprograma.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/listing.h"
#include "module/reports/rptnmgotra.h"
#include "module/screen/frmnmgotra.h"
#include "platform/report/preview.h"
#include "platform/report/tests/reporttestutil.h"
#include "platform/ui/menus.h"
#include "platform/ui/speedbutton.h"
#include "platform/ui/tests/guiapp.h"
#include <functional>
#include <gtest/gtest.h>
#include <utility>

using namespace zrep;

namespace {

class LoadedModule : public ::testing::Test {
protected:
    LoadedModule() {
        ResetLoginGlobals();
        CrearPrograma({u"local", demo.Uri, u"", u"ana", demo.AnaPassword, u"1", u"", u"1.0;2024"});
    }
    ~LoadedModule() override {
        if (DtmNmGotra)
            if (ReportPreview* w = DtmNmGotra->frxRNmGotra->Report().PreviewWindow())
                delete w;
        LiberarPrograma();
        ResetLoginGlobals();
    }
    static int OpenPreviews() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<ReportPreview*>(w) && w->isVisible())
                ++n;
        return n;
    }

    zsrvtest::DemoServer demo{3, 6};
};

// The walk over every row of the chain, declared: one request instead of one per row, and the
// same pages.
TEST_F(LoadedModule, TheListingAsksItsRowsInOneRequestAndPrintsTheSame) {
    auto counting = std::make_shared<CountingServer>(FrmNmGotra->DCOMCnction->AppServer());
    FrmNmGotra->DCOMCnction->Attach(counting);
    TListingReport& rep = *DtmNmGotra->frxRNmGotra;
    auto printed = [&] {
        QStringList lines;
        const PreparedReport& p = rep.Report().Prepared();
        for (int page = 0; page < p.PageCount(); ++page)
            for (const QString& line : p.PageText(page).split(u'\n'))
                if (!line.startsWith(QStringLiteral("Hora:"))) // the time of the build
                    lines << line;
        return lines;
    };
    auto ahead = std::exchange(rep.BeforeWalk, nullptr);
    QApplication::processEvents(); // another action
    ASSERT_TRUE(rep.PrepareReport());
    const int rowByRow = counting->Requests();
    const QStringList expected = printed();
    rep.BeforeWalk = ahead;
    QApplication::processEvents();
    counting->Forget();
    ASSERT_TRUE(rep.PrepareReport());
    EXPECT_EQ(counting->Requests(), 1);
    EXPECT_GT(rowByRow, 2);
    EXPECT_GT(expected.size(), 20);
    EXPECT_EQ(printed(), expected);
}

TEST_F(LoadedModule, ReportFormHoldsItsTitlesAndStaysHidden) {
    ASSERT_NE(RptNmGotra, nullptr);
    EXPECT_EQ(RptNmGotra->QCKReporte->ReportTitle(), u"NOMINA - Parámetros Prima de Antiguedad");
    EXPECT_EQ(RptNmGotra->QRLblDescripcion->Text,
              u"Descripción de Parámetros Prima de Antiguedad.");
    EXPECT_FALSE(RptNmGotra->isVisible());
    EXPECT_FALSE(RptNmGotra->QryEmpresa->Active());
}

TEST_F(LoadedModule, EveryPrintEntryShowsTheOnePreviewOfTheListing) {
    FrmNmGotra->show();
    TListingReport& listing = *DtmNmGotra->frxRNmGotra;
    const std::pair<const char*, std::function<void()>> entries[] = {
        {"spbReporte", [] { QTest::mouseClick(FrmNmGotra->spbReporte, Qt::LeftButton); }},
        {"spbPreview", [] { QTest::mouseClick(FrmNmGotra->spbPreview, Qt::LeftButton); }},
        {"Imprimir3", [] { FrmNmGotra->Imprimir3->Action()->trigger(); }},
        {"Imprimir1", [] { FrmNmGotra->Imprimir1->Action()->trigger(); }}};
    ReportPreview* first = nullptr;
    for (const auto& [name, use] : entries) {
        listing.Report().Prepared().Clear();
        use();
        ReportPreview* w = listing.Report().PreviewWindow();
        ASSERT_NE(w, nullptr) << name;
        if (!first)
            first = w;
        EXPECT_EQ(w, first) << name << ": the preview is refreshed, not opened twice";
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_EQ(OpenPreviews(), 1) << name;
        ASSERT_GT(w->PageCount(), 0) << name << ": built anew";
        // Built from the server's rows for the logged-in user.
        const QString page = listing.Report().Prepared().PageText(0);
        EXPECT_TRUE(page.contains(zrep::ToQ(zsrv::DemoCompanyName(1)))) << name;
        EXPECT_TRUE(page.contains(QStringLiteral("Usuario: ANA"))) << name;
        EXPECT_TRUE(page.contains(QStringLiteral("Zorvan: ZNmGotra"))) << name;
        EXPECT_TRUE(w->Find(QStringLiteral("Días del Período"), true)) << name;
    }
    const QString last =
        listing.Report().Prepared().PageText(listing.Report().Prepared().PageCount() - 1);
    EXPECT_TRUE(last.contains(QStringLiteral("Número de Registros de Detalle: 1")))
        << "the current company's row only";
}

TEST_F(LoadedModule, PageSetupShowsThePrinterSetupDialogOfTheReportForm) {
    FrmNmGotra->show();
    const int master = DtmNmGotra->QryNmGotra->RecNo();
    QString shown;
    WhenModal([&](QWidget* w) {
        shown = w->objectName();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    FrmNmGotra->PrepararPgina1->Action()->trigger();
    EXPECT_EQ(shown, "PrinterSetupDialog1");
    // Cancelled: nothing changed, nothing else of the report form appeared.
    EXPECT_FALSE(RptNmGotra->isVisible());
    EXPECT_EQ(OpenPreviews(), 0);
    EXPECT_EQ(DtmNmGotra->QryNmGotra->RecNo(), master);
    EXPECT_TRUE(FrmNmGotra->isVisible());
}

} // namespace
