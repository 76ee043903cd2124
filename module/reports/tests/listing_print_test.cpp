// The listing on a real printer: a CUPS server of the test's own with a queue that keeps each job
// as a PDF. The preview's print button opens the system's print dialog listing the queue, and the
// file the queue received is the listing on Letter paper; both page set-ups offer the queue and
// the listing's paper.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "appserver/store/demodata.h"
#include "appserver/tests/testdb.h"
#include "framework/loginglobals.h"
#include "module/crearprograma.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/listing.h"
#include "module/reports/rptnmgotra.h"
#include "module/screen/frmnmgotra.h"
#include "platform/report/preview.h"
#include "platform/report/tests/privatecupstest.h"
#include "platform/report/tests/reporttestutil.h"
#include "platform/ui/menus.h"
#include "platform/ui/speedbutton.h"
#include "platform/ui/tests/guiapp.h"
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QPageSize>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zrep;

namespace {

// Loads the module against a demo server while the base class supplies the print queue. Both tests
// drive the real form and preview and answer the modal dialogs from callbacks.
class ListingOnAPrinter : public PrivateCupsTest {
protected:
    void SetUp() override {
        PrivateCupsTest::SetUp();
        // A skip in the base class ends only its own SetUp, so it has to be checked here before
        // the module is loaded.
        if (IsSkipped())
            return;
        ResetLoginGlobals();
        CrearPrograma({u"local", demo.Uri, u"", u"ana", demo.AnaPassword, u"1", u"", u"1.0;2024"});
        FrmNmGotra->show();
    }
    void TearDown() override {
        // gtest runs TearDown after a skipped SetUp too, and then there is no loaded module to
        // take down.
        if (!CupsRuns())
            return;
        // The preview goes first, while the data module that holds its report still exists.
        if (ReportPreview* w = DtmNmGotra->frxRNmGotra->Report().PreviewWindow())
            delete w;
        LiberarPrograma();
        ResetLoginGlobals();
    }
    // A null box gives an empty list, so a missing control shows up as a failed comparison and not
    // as a crash.
    static QStringList Items(QComboBox* box) {
        QStringList items;
        for (int i = 0; box && i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }

    // As a member it is ready before SetUp reads its address and password, and it lives until
    // after TearDown has unloaded the module.
    zsrvtest::DemoServer demo{2, 1};
};

TEST_F(ListingOnAPrinter, ThePreviewPrintsTheListingOnTheSystemsQueue) {
    QTest::mouseClick(FrmNmGotra->spbPreview, Qt::LeftButton);
    ReportPreview* preview = DtmNmGotra->frxRNmGotra->Report().PreviewWindow();
    ASSERT_NE(preview, nullptr);
    const int pages = preview->PageCount();
    ASSERT_GT(pages, 0);

    QStringList printers;
    QString chosen;
    // The callback has to be set before the click, because the click does not return until the
    // modal dialog closes. What it reads is copied into locals, since the dialog is not to be
    // relied on afterwards.
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QStringLiteral("PrintDialog"));
        auto* list = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        printers = Items(list);
        chosen = list ? list->currentText() : QString();
        dialog->accept();
    });
    QTest::mouseClick(preview->findChild<QToolButton*>(QStringLiteral("btnPrint")), Qt::LeftButton);
    EXPECT_TRUE(printers.contains(QLatin1String(PrivateCups::kQueue)))
        << printers.join(u',').toStdString();
    EXPECT_EQ(chosen, QLatin1String(PrivateCups::kQueue)); // the system's default

    // The queue works in its own process, so the output has to be awaited before it is read.
    ASSERT_TRUE(cups_->WaitForOutput()) << "the queue received nothing";
    const QString text = test::PdfText(cups_->Output());
    EXPECT_TRUE(text.contains(ToQ(zsrv::DemoCompanyName(1)))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Parámetros prima de antigüedad")));
    EXPECT_TRUE(text.contains(QStringLiteral("Usuario: ANA")));
    EXPECT_EQ(test::PdfPages(cups_->Output()), pages);
    // PDF sizes are in points, 72 to the inch: 8.5 by 11 inches is 612 by 792.
    EXPECT_TRUE(test::PdfPageSize(cups_->Output()).startsWith(QStringLiteral("612 x 792")))
        << test::PdfPageSize(cups_->Output()).toStdString(); // Letter, as the listing is
    // The job is named as the file would be, in the queue as on the screen.
    EXPECT_EQ(cups_->JobTitle(), ToQ(FrmNmGotra->NombreArchivo()));
    EXPECT_TRUE(cups_->JobTitle().startsWith(QStringLiteral("Parámetros prima de antigüedad - ")))
        << cups_->JobTitle().toStdString();
}

// The screen's page set-up and the preview's: the queue, on the listing's paper.
TEST_F(ListingOnAPrinter, BothPageSetupsOfferTheQueueOnLetterPaper) {
    // Asked of Qt instead of spelled out, so that it matches the name Qt gives the paper.
    const QString letter = QPageSize(QPageSize::Letter).name();
    struct Seen {
        QString name;
        QStringList printers;
        QString paper;
        // A margin box that is not found leaves -1, which cannot pass for a real margin.
        double leftMargin = -1;
    };
    // Call it before the action that opens the dialog. The callback keeps a reference to seen, so
    // that object must live until the dialog has closed.
    auto look = [](Seen& seen) {
        WhenModal([&seen](QWidget* w) {
            seen.name = w->objectName();
            seen.printers = Items(w->findChild<QComboBox*>(QStringLiteral("cmbImpresora")));
            if (auto* paper = w->findChild<QComboBox*>(QStringLiteral("cmbPapel")))
                seen.paper = paper->currentText();
            if (auto* left = w->findChild<QDoubleSpinBox*>(QStringLiteral("edtMargenIzquierdo")))
                seen.leftMargin = left->value();
            // Rejecting ends the modal loop, so the click or trigger returns, and leaves the
            // set-up unaccepted.
            static_cast<QDialog*>(w)->reject();
        });
    };
    Seen screen, preview;
    look(screen);
    FrmNmGotra->PrepararPgina1->Action()->trigger();
    EXPECT_EQ(screen.name, QStringLiteral("PrinterSetupDialog1"));
    // The whole list is compared, so a printer from outside the test's own server would fail here.
    EXPECT_EQ(screen.printers, QStringList{QLatin1String(PrivateCups::kQueue)});
    EXPECT_EQ(screen.paper, letter);

    QTest::mouseClick(FrmNmGotra->spbPreview, Qt::LeftButton);
    ReportPreview* window = DtmNmGotra->frxRNmGotra->Report().PreviewWindow();
    ASSERT_NE(window, nullptr);
    look(preview);
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("btnPageSetup")),
                      Qt::LeftButton);
    EXPECT_EQ(preview.name, QStringLiteral("PageSetupDialog"));
    EXPECT_EQ(preview.printers, QStringList{QLatin1String(PrivateCups::kQueue)});
    EXPECT_EQ(preview.paper, letter);
    // The template's own margin of 10 mm.
    EXPECT_DOUBLE_EQ(preview.leftMargin, 10.0);
}

} // namespace
