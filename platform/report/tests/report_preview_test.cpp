// The preview window and the designer, driven through their widgets as a user would.
#include "platform/core/application.h"
#include "platform/core/tests/recordingdialogs.h"
#include "platform/report/designer.h"
#include "platform/report/dialogs.h"
#include "platform/report/output.h"
#include "platform/report/preview.h"
#include "platform/report/render.h"
#include "platform/report/tests/reporttestutil.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace zrep;
using namespace zrep::test;

namespace {

// Keys typed by the tests are plain ASCII: the key helpers know no others.

// Answers the printer's dialogs the preview opens; the files and questions are answered by the
// dialog service the fixture installs.
class FakePrinters : public PrinterDialogs {
public:
    // Each test sets just the handler it needs. An unset one makes the dialog return false, which
    // the preview sees as a cancel. The handler gets the printer by reference, so it can change
    // settings before answering.
    std::function<bool(QPrinter&)> OnPrint, OnPageSetup;

    bool PrintSetup(QWidget*, QPrinter& printer, int, int) override {
        return OnPrint && OnPrint(printer);
    }
    bool PageSetup(QWidget*, QPrinter& printer) override {
        return OnPageSetup && OnPageSetup(printer);
    }
};

// Searches the whole widget tree below w, by type as well as by name. A miss is recorded with the
// name, but EXPECT does not end the test, so the caller still gets the null.
template <class T> T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void Click(QWidget* w, const char* name) {
    QTest::mouseClick(Child<QWidget>(w, name), Qt::LeftButton);
}

// Ctrl+A selects the old contents, so the typed keys replace them instead of adding to them. Spin
// boxes and the zoom box still need a Return afterwards to commit the value.
void TypeInto(QWidget* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    QApplication::processEvents(); // a tree just shown gets its size
    // Scrolling comes before the rectangle is read, because visualItemRect gives the item's place
    // at the current scroll position. That rectangle is in viewport coordinates, so the click goes
    // to the viewport and not to the tree.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// Looks at every level of the tree and expects exactly one match. With none, value(0) gives null
// instead of reading past an empty list.
QTreeWidgetItem* ItemNamed(QTreeWidget* tree, const QString& text) {
    auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << text.toStdString();
    return found.value(0);
}

// Hidden windows are left out, so the tests can tell one preview shown twice from two previews.
int OpenPreviews() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ReportPreview" && w->isVisible())
            ++n;
    return n;
}

// Each test starts with the listing built and its preview open on the first page. The window
// belongs to the report side: the fixture keeps a plain pointer and does not delete it.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.Fill(30, 2, 2);
        BuildListing(rep, data);
        // The application outlives the fixture, so the service it had is kept here and put back in
        // TearDown, before dialogs is destroyed.
        previous = Application().SetDialogService(&dialogs);
        printers = std::make_shared<FakePrinters>();
        rep.SetPrinters(printers);
        pv = rep.ShowReport(true);
        ASSERT_NE(pv, nullptr);
        pv->resize(1000, 800);
        pages = rep.Prepared().PageCount();
        // Navigation, search and outline tests need matches and rows beyond the first page, so a
        // listing shorter than this stops the test here.
        ASSERT_GE(pages, 3);
    }
    void TearDown() override {
        // Pending events run while the recording service is still installed, so a question raised
        // by one of them does not open a real dialog.
        QApplication::processEvents();
        Application().SetDialogService(previous);
    }
    // The file the user picks at the next question.
    void Picks(const QString& file) { dialogs.files.push_back(FromQ(file)); }

    // Declared before rep, and so destroyed after it, because the report's bands are bound to
    // these rows.
    ListingData data;
    Report rep;
    RecordingDialogs dialogs;
    IDialogService* previous = nullptr;
    std::shared_ptr<FakePrinters> printers;
    ReportPreview* pv = nullptr;
    int pages = 0;
    TempDir tmp;
};

} // namespace

TEST_F(PreviewTest, ShowsTheFreshBuildAndNavigatesItsPages) {
    EXPECT_TRUE(pv->isVisible());
    EXPECT_EQ(OpenPreviews(), 1);
    EXPECT_EQ(Child<QLabel>(pv, "lblPageCount")->text(), QString("de %1").arg(pages));
    auto* spin = Child<QSpinBox>(pv, "spnPage");
    // The spin box counts pages from 1 and CurrentPage from 0, so the same page reads 1 here and 0
    // there.
    EXPECT_EQ(spin->value(), 1);
    EXPECT_FALSE(Child<QWidget>(pv, "btnPrior")->isEnabled());

    Click(pv, "btnNext");
    EXPECT_EQ(pv->CurrentPage(), 1);
    EXPECT_EQ(spin->value(), 2);
    Click(pv, "btnLast");
    EXPECT_EQ(pv->CurrentPage(), pages - 1);
    EXPECT_FALSE(Child<QWidget>(pv, "btnNext")->isEnabled());
    Click(pv, "btnPrior");
    EXPECT_EQ(pv->CurrentPage(), pages - 2);
    Click(pv, "btnFirst");
    EXPECT_EQ(pv->CurrentPage(), 0);
    TypeInto(spin, "3");
    // Return commits the typed number: page 3 in the box is index 2.
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(pv->CurrentPage(), 2);
    QTest::keyClick(pv, Qt::Key_PageDown);
    EXPECT_EQ(pv->CurrentPage(), 3);

    // Showing again builds anew from the data as it stands, in the same window.
    data.Fill(2, 1, 1);
    // The window was left on index 3, which the new one-page build does not have, so showing again
    // must also go back to the first page.
    EXPECT_EQ(rep.ShowReport(true), pv);
    EXPECT_EQ(OpenPreviews(), 1);
    EXPECT_EQ(Child<QLabel>(pv, "lblPageCount")->text(), "de 1");
    EXPECT_EQ(pv->CurrentPage(), 0);
    EXPECT_TRUE(rep.Prepared().PageText(0).contains("Número de Registros de Detalle: 2"));
}

TEST_F(PreviewTest, ZoomResizesThePage) {
    QWidget* view = Child<QWidget>(pv, "pagView");
    const int width = view->width();
    // Letter paper is 8.5 inches wide, 816 pixels at 96 per inch, and the view leaves 10 pixels on
    // each side of the page. Zoom scales the page but not that border: 1.25 gives 1020 + 20, and
    // 0.5 gives 408 + 20.
    EXPECT_EQ(width, 816 + 20);
    Click(pv, "btnZoomIn");
    EXPECT_DOUBLE_EQ(pv->Zoom(), 1.25);
    EXPECT_NEAR(view->width(), 816 * 1.25 + 20, 1);
    auto* zoom = Child<QComboBox>(pv, "cmbZoom");
    EXPECT_EQ(zoom->currentText(), "125%");
    TypeInto(zoom->lineEdit(), "50%");
    QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(pv->Zoom(), 0.5);
    EXPECT_EQ(view->width(), 408 + 20);
    // Down to the last choice, "Página completa", and up to "Ancho de página".
    for (int i = 0; i < zoom->count(); ++i)
        QTest::keyClick(zoom, Qt::Key_Down);
    // Down stops at the last entry without wrapping, so pressing it count() times reaches the end
    // from any start, and one Up then lands on the entry before it.
    QTest::keyClick(zoom, Qt::Key_Up);
    EXPECT_EQ(zoom->currentIndex(), zoom->count() - 2);
    // The fitted page is compared with the scroll area's viewport, found by the object name Qt
    // gives it. Two pixels are allowed for rounding.
    EXPECT_NEAR(
        view->width(),
        Child<QWidget>(pv, "scrPage")->findChild<QWidget*>("qt_scrollarea_viewport")->width(), 2);
    Click(pv, "btnZoomOut");
    // The step down from a fitted zoom is no fixed number, so just a loose bound is checked: less
    // than twice the starting 836 pixels.
    EXPECT_LT(view->width(), width * 2);
}

TEST_F(PreviewTest, FindGoesThroughAllPagesMarksTheTextAndStartsOverAtTheEnd) {
    auto* edit = Child<QLineEdit>(pv, "edtFind");
    // The lower-case key also shows that the search ignores case, and it stops just before the
    // accented letter.
    TypeInto(edit, "fecha m"); // typed keys are plain ASCII
    Click(pv, "btnFind");
    ASSERT_NE(pv->Found(), nullptr);
    EXPECT_EQ(pv->FoundPage(), 0);
    // Found is the whole printed item, not just the characters that matched.
    EXPECT_EQ(pv->Found()->Text, "Fecha Mínima");
    // The mark is drawn over the found text.
    const QImage shot = Child<QWidget>(pv, "pagView")->grab().toImage();
    // The item's rectangle is in page units, which equal pixels at zoom 1. Adding 10 skips the
    // border around the page in the view.
    const QRectF r(10 + pv->Found()->Rect.left(), 10 + pv->Found()->Rect.top(),
                   pv->Found()->Rect.width(), pv->Found()->Rect.height());
    int yellow = 0, all = 0;
    for (int y = qCeil(r.top()) + 1; y < r.bottom() - 1; ++y)
        for (int x = qCeil(r.left()) + 1; x < r.right() - 1; ++x, ++all) {
            const QColor c = shot.pixelColor(x, y);
            // The comparison adds 0 or 1. Glyphs cover part of the mark, so a third of the pixels
            // being yellow is enough.
            yellow += c.red() > 200 && c.green() > 180 && c.blue() < 150;
        }
    EXPECT_GT(yellow, all / 3);

    // The first match is already current, so this many clicks go one past the page's last. With 4
    // matches, three clicks reach the second to fourth and the next one goes to page index 1. This
    // holds while the text appears in Memo7 alone.
    const auto onFirst = rep.Prepared().ItemsOf(0, "Memo7").size();
    for (std::size_t i = 0; i < onFirst; ++i)
        Click(pv, "btnFind");
    EXPECT_EQ(pv->FoundPage(), 1);
    EXPECT_EQ(pv->CurrentPage(), 1);

    TypeInto(edit, "Registros de Detalle");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(pv->CurrentPage(), pages - 1);
    // The summary line prints once, at the end, so searching on from it finds nothing and clears
    // Found. The search after that starts over and reaches the same line again.
    Click(pv, "btnFind");
    EXPECT_EQ(pv->Found(), nullptr);
    EXPECT_TRUE(Child<QLabel>(pv, "lblStatus")->text().startsWith("No se encontró el texto"));
    Click(pv, "btnFirst");
    Click(pv, "btnFind");
    EXPECT_EQ(pv->FoundPage(), pages - 1);
}

TEST_F(PreviewTest, OutlineListsTheMasterRowsAndGoesToThem) {
    auto* tree = Child<QTreeWidget>(pv, "treeOutline");
    EXPECT_FALSE(tree->isVisible());
    Click(pv, "btnOutline");
    ASSERT_TRUE(tree->isVisible());
    ASSERT_EQ(tree->topLevelItemCount(), 30);
    const OutlineEntry& e = rep.Prepared().Outline[24];
    // An entry on the first page would prove nothing, since that page is already current before
    // the click.
    ASSERT_GT(e.Page, 0);
    EXPECT_EQ(tree->topLevelItem(24)->text(0), e.Text);
    ClickItem(tree, tree->topLevelItem(24));
    EXPECT_EQ(pv->CurrentPage(), e.Page);
}

TEST_F(PreviewTest, ExportAndPrintGoThroughTheirDialogs) {
    // The name is picked without an extension, and the export is expected to add it.
    Picks(tmp.File("salida"));
    Click(pv, "btnExportPdf");
    ASSERT_TRUE(QFile::exists(tmp.File("salida.pdf")));
    EXPECT_EQ(PdfPages(tmp.File("salida.pdf")), pages);
    EXPECT_TRUE(Child<QLabel>(pv, "lblStatus")->text().startsWith("Exportado a"));

    // Asked before replacing a file, and refused: the file stays.
    rep.PdfSettings.OverwritePrompt = true;
    dialogs.answer = mrNo;
    // The bytes are kept so that the refusal is checked by content, as the file would exist either
    // way.
    const QByteArray before = [&] {
        QFile f(tmp.File("salida.pdf"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    Picks(tmp.File("salida.pdf"));
    Click(pv, "btnExportPdf");
    QFile again(tmp.File("salida.pdf"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), before);

    int printAsked = 0;
    // Sends the job to a PDF file, so no real printer is needed, and limits it to page 2. Both
    // calls set the same output, so the answer alone decides whether the file appears.
    printers->OnPrint = [&](QPrinter& p) {
        ++printAsked;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(tmp.File("impreso.pdf"));
        p.setPrintRange(QPrinter::PageRange);
        p.setFromTo(2, 2);
        return printAsked == 1; // the second time the user cancels
    };
    Click(pv, "btnPrint");
    ASSERT_TRUE(QFile::exists(tmp.File("impreso.pdf")));
    EXPECT_EQ(PdfPages(tmp.File("impreso.pdf")), 1);
    EXPECT_TRUE(PdfText(tmp.File("impreso.pdf")).contains("Página: 2"));
    // Removed so that a file found after the cancelled print could come from that print alone.
    QFile::remove(tmp.File("impreso.pdf"));
    Click(pv, "btnPrint");
    EXPECT_EQ(printAsked, 2);
    EXPECT_FALSE(QFile::exists(tmp.File("impreso.pdf")));
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(PreviewTest, PageSetupBuildsAgainOnTheChosenPaper) {
    QPageLayout shown;
    printers->OnPageSetup = [&](QPrinter& p) {
        // The layout is copied before it is replaced, so the checks below see what the preview
        // offered.
        shown = p.pageLayout();
        p.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                    QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter));
        return true;
    };
    Click(pv, "btnPageSetup");
    EXPECT_EQ(shown.pageSize().id(), QPageSize::Letter); // the report's own paper was offered
    EXPECT_NEAR(shown.margins(QPageLayout::Millimeter).left(), 10, 1e-6);
    // The chosen paper is written back to the report's own page object, and the build then uses
    // it: landscape A4 is 297 mm wide.
    const ReportPage& page = *rep.Pages().front();
    EXPECT_EQ(page.Paper(), PaperSize::A4);
    EXPECT_EQ(page.PageOrientation, Orientation::Landscape);
    EXPECT_NEAR(page.MarginLeft, 5, 1e-6);
    EXPECT_NEAR(rep.Prepared().Pages[0].Width, 297 * kUnitsPerMm, 1e-6);
    EXPECT_GT(rep.Prepared().PageCount(), pages); // shorter pages, more of them
    EXPECT_EQ(Child<QLabel>(pv, "lblPageCount")->text(),
              QString("de %1").arg(rep.Prepared().PageCount()));
}

TEST_F(PreviewTest, DesignerChangesSaveToATemplateThatLoadsBack) {
    Click(pv, "btnEdit");
    ReportDesigner* d = pv->Designer();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(d->objectName(), "ReportDesigner");

    auto* tree = Child<QTreeWidget>(d, "treeObjects");
    ClickItem(tree, ItemNamed(tree, "Memo23"));
    ASSERT_NE(d->Selected(), nullptr);
    EXPECT_EQ(ToQ(d->Selected()->Name), "Memo23");
    EXPECT_TRUE(Child<QLabel>(d, "lblObject")->text().startsWith("Memo23"));
    auto* text = Child<QPlainTextEdit>(d, "edtText");
    EXPECT_EQ(text->toPlainText(), "Número de Registros de Detalle: [COUNT(MasterData1,0)]");
    TypeInto(text, "Total de maestros: [COUNT(MasterData1,0)]");
    auto* size = Child<QDoubleSpinBox>(d, "spnFontSize");
    TypeInto(size, "14");
    QTest::keyClick(size, Qt::Key_Return);
    // One click toggles the box, and Memo23 starts bold, so the font ends up not bold.
    Click(d, "chkBold");
    auto* left = Child<QDoubleSpinBox>(d, "spnLeft");
    TypeInto(left, "50");
    QTest::keyClick(left, Qt::Key_Return);
    // Refers to the report's own object: the designer edits the template in place, so changes show
    // here before anything is saved.
    const TextObject& memo23 = *rep.FindText(u"Memo23");
    EXPECT_EQ(memo23.Font.Size, 14);
    EXPECT_FALSE(memo23.Font.Bold);
    EXPECT_EQ(memo23.Left, 50);

    // Dragging an object in the design view moves it.
    QWidget* view = Child<QWidget>(d, "designView");
    ReportObject* memo7 = rep.FindObject(u"Memo7");
    // The press point comes from the designer, so the drag starts on the object wherever the view
    // draws it. The new Left and Top are the mouse's offset, 10 and 5.
    const QPoint at = d->ViewPosition(*memo7);
    QTest::mousePress(view, Qt::LeftButton, {}, at);
    QTest::mouseMove(view, at + QPoint(10, 5));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at + QPoint(10, 5));
    EXPECT_EQ(d->Selected(), memo7);
    EXPECT_DOUBLE_EQ(memo7->Left, 10);
    EXPECT_DOUBLE_EQ(memo7->Top, 5);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(d, "spnLeft")->value(), 10);

    // A new text goes into the selected object's band with the designer's font.
    Click(d, "btnAddText");
    ASSERT_NE(d->Selected(), nullptr);
    EXPECT_EQ(d->Selected()->Owner(), rep.FindBand(u"MasterData1"));
    EXPECT_EQ(static_cast<TextObject*>(d->Selected())->Font, rep.Designer.Font);
    // Copied because the name is needed at the end, when the designer is closed and the selection
    // is no longer there to ask.
    const UnicodeString added = d->Selected()->Name;

    Picks(tmp.File("plantilla"));
    Click(d, "btnSave");
    ASSERT_TRUE(QFile::exists(tmp.File("plantilla.fr3")));
    EXPECT_FALSE(d->Modified());

    // An unreadable file is reported and changes nothing.
    QFile bad(tmp.File("malo.fr3"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Well-formed XML, but not a template, so the load must fail on its content and leave the
    // current objects in place.
    bad.write("<Report/>");
    bad.close();
    Picks(tmp.File("malo.fr3"));
    Click(d, "btnOpen");
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(rep.FindText(u"Memo23"), nullptr);

    // Closing the designer builds the preview again with the changes.
    Click(d, "btnClose");
    QApplication::processEvents();
    EXPECT_TRUE(
        rep.Prepared().PageText(rep.Prepared().PageCount() - 1).contains("Total de maestros: 30"));

    Report back;
    ListingData data2;
    data2.Fill(30, 2, 2);
    BuildListing(back, data2);
    // BuildListing supplies the data and handlers, and clearing the template then drops its
    // layout. What prints below can therefore come from the saved file alone.
    back.ClearTemplate();
    back.LoadFromFile(tmp.File("plantilla.fr3"));
    ASSERT_TRUE(back.PrepareReport());
    const PreparedReport& r = back.Prepared();
    const int last = r.PageCount() - 1;
    ASSERT_EQ(r.ItemsOf(last, "Memo23").size(), 1u);
    const PreparedItem& total = *r.ItemsOf(last, "Memo23")[0];
    EXPECT_EQ(total.Text, "Total de maestros: 30");
    EXPECT_EQ(r.Fonts[static_cast<std::size_t>(total.Font)].Style.Size, 14);
    EXPECT_FALSE(r.Fonts[static_cast<std::size_t>(total.Font)].Style.Bold);
    // Printed positions include the page's left margin: 10 mm in units, plus the object's own Left
    // of 50.
    EXPECT_DOUBLE_EQ(total.Rect.left(), 10 * kUnitsPerMm + 50);
    const PreparedItem& moved = *r.ItemsOf(0, "Memo7")[0];
    EXPECT_DOUBLE_EQ(moved.Rect.left(), 10 * kUnitsPerMm + 10);
    // The added text sits in the master band, so it prints once for each of the 30 masters.
    EXPECT_EQ(TextsOf(r, ToQ(added)).size(), 30);
}

TEST(PreviewProgress, CancelledBuildShowsNoPreview) {
    ListingData data;
    data.Fill(10, 1, 1);
    Report rep;
    BuildListing(rep, data);
    rep.SetOnProgress([](const BuildProgress&, bool& cancel) { cancel = true; });
    // Counted first because windows of earlier tests may still be open; the check is that the
    // cancelled build adds none.
    const int before = OpenPreviews();
    EXPECT_EQ(rep.ShowReport(true), nullptr);
    EXPECT_EQ(OpenPreviews(), before);
    EXPECT_EQ(rep.Prepared().PageCount(), 0);
}

TEST(PrinterSetup, DialogShowsUnderItsNameAndReportsCancel) {
    PrinterSetupDialog setup(u"PrinterSetupDialog1");
    QString shown;
    QObject scope; // the timer goes with the test
    // Execute blocks in its own event loop, so the Escape is queued beforehand and runs once that
    // loop starts. If no modal window is up, shown stays empty and the name check fails.
    QTimer::singleShot(0, &scope, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        shown = w->objectName();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_FALSE(setup.Execute());
    EXPECT_EQ(shown, "PrinterSetupDialog1");
}

namespace {

// Saved pages open again as they were shown, without the data; a file that is not one is said.
TEST_F(PreviewTest, SavedPagesOpenAgainAsTheyWereWithoutTheData) {
    // Texts and picture are taken now because opening a file replaces the report's prepared pages.
    std::vector<QString> texts;
    for (int p = 0; p < pages; ++p)
        texts.push_back(rep.Prepared().PageText(p));
    const QImage firstPage = RenderPageImage(rep.Prepared(), 0, 96);
    Picks(tmp.File("paginas")); // the extension is added
    Click(pv, "btnSave");
    ASSERT_TRUE(QFile::exists(tmp.File("paginas.zvp")));

    data.Fill(1, 1, 1); // the data changes; the saved pages do not
    // Rebuilding down to one page makes sure that the pages seen after opening come from the file
    // and not from the earlier build.
    rep.PrepareReport(true);
    pv->Refresh();
    ASSERT_EQ(pv->PageCount(), 1);
    Picks(tmp.File("paginas.zvp"));
    Click(pv, "btnOpen");
    ASSERT_EQ(pv->PageCount(), pages);
    for (int p = 0; p < pages; ++p)
        EXPECT_EQ(rep.Prepared().PageText(p), texts[static_cast<std::size_t>(p)]) << p;
    EXPECT_EQ(RenderPageImage(rep.Prepared(), 0, 96), firstPage); // drawn the same, fonts and all
    EXPECT_TRUE(dialogs.errors.empty());

    QFile other(tmp.File("otro.zvp"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The extension is right and the content is not, so the refusal has to come from reading the
    // file.
    other.write("no es un informe");
    other.close();
    Picks(tmp.File("otro.zvp"));
    Click(pv, "btnOpen");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(ToQ(dialogs.errors[0]).contains("otro.zvp"));
    EXPECT_EQ(pv->PageCount(), pages); // what was shown stays
}

TEST_F(PreviewTest, QuickExportWritesThePdfBesideTheOthersWithoutAsking) {
    rep.Title = u"Parámetros";
    // The test does not create this folder, so the export has to. The file name comes from the
    // title, accent included.
    rep.Preview.QuickExportDir = tmp.File("documentos");
    Click(pv, "btnQuickExport");
    Click(pv, "btnQuickExport");
    EXPECT_TRUE(dialogs.asked.empty()); // nothing asked
    EXPECT_EQ(PdfPages(tmp.File("documentos/Parámetros.pdf")), pages);
    EXPECT_EQ(PdfPages(tmp.File("documentos/Parámetros (2).pdf")), pages); // never over the first
}

TEST_F(PreviewTest, EveryButtonHasAnIconATooltipAndAName) {
    for (QToolButton* b : pv->findChildren<QToolButton*>()) {
        if (b->objectName().isEmpty())
            continue; // Qt's own, inside other widgets
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
        EXPECT_FALSE(b->text().isEmpty()) << b->objectName().toStdString();
    }
    Report titled;
    // Name and title differ, so the caption check shows that the title is the one used.
    titled.Name = u"frxRNmGotra";
    titled.Title = u"Parámetros prima de antigüedad";
    // Declared after its report and so destroyed before it.
    ReportPreview window(titled);
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("Vista previa - Parámetros prima de antigüedad"));
}

} // namespace
