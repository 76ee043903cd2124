// The screen on screens of every size: it opens inside the screen's available area, scrolls what
// does not fit, gives its grids the room of a larger window, and comes back where it was left.
// Run on the test screen as it is, and again on a 1024 x 700 screen and on a 1600 x 1000 one at
// scale 2 (see CMakeLists.txt).
#include "framework/frmformamaestro.h"
#include "module/screen/tests/screentest.h"
#include "platform/core/tests/casename.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/panel.h"
#include "platform/ui/windowplacement.h"
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

namespace {

struct FitCase {
    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.what; }
    const char* what;
    QSize size, minimum;
    QMargins frame;
    QRect available, over;
    QRect expected;
};

class FitWindowTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWindowTable, OpensInsideTheAvailableArea) {
    const FitCase& c = GetParam();
    const QRect got = FitWindow(c.size, c.minimum, c.frame, c.available, c.over);
    EXPECT_EQ(got, c.expected) << c.what;
    if (c.available.isValid() && c.minimum.width() <= c.available.width()) {
        const QRect outer(got.topLeft(), got.size() + QSize(c.frame.left() + c.frame.right(),
                                                            c.frame.top() + c.frame.bottom()));
        EXPECT_TRUE(c.available.contains(outer)) << c.what;
    }
}

const QMargins kFrame(6, 32, 6, 6);
INSTANTIATE_TEST_SUITE_P(
    Screens, FitWindowTable,
    ::testing::Values(FitCase{"the main window on 1024x700, centred",
                              {866, 522},
                              {},
                              kFrame,
                              {0, 0, 1024, 700},
                              {},
                              {73, 70, 866, 522}},
                      FitCase{"the main window at scale 2 on 1600x1000 (800x500), shrunk",
                              {866, 522},
                              {},
                              kFrame,
                              {0, 0, 800, 500},
                              {},
                              {0, 0, 788, 462}},
                      FitCase{"the preview on 1024x700 under a task bar",
                              {900, 700},
                              {},
                              kFrame,
                              {0, 0, 1024, 670},
                              {},
                              {56, 0, 900, 632}},
                      FitCase{"a dialog centred on its window",
                              {300, 200},
                              {},
                              kFrame,
                              {0, 0, 1024, 700},
                              {100, 100, 600, 400},
                              {244, 181, 300, 200}},
                      FitCase{"a dialog over a window near the edge stays on the screen",
                              {300, 200},
                              {},
                              kFrame,
                              {0, 0, 1024, 700},
                              {900, 500, 200, 200},
                              {712, 462, 300, 200}},
                      FitCase{"never below its minimum",
                              {866, 522},
                              {700, 480},
                              kFrame,
                              {0, 0, 640, 480},
                              {},
                              {0, 0, 700, 480}},
                      FitCase{"a second screen's area",
                              {400, 300},
                              {},
                              QMargins(),
                              {1024, 0, 800, 600},
                              {},
                              {1224, 150, 400, 300}}),
    zvtest::NameByText([](const FitCase& c) { return std::string_view(c.what); }));

class Geometry : public Screen {
protected:
    void SetUp() override {
        // More companies than the master grid shows at its designed height.
        demo = std::make_unique<zsrvtest::DemoServer>(8, 4);
        LoadModule(u"local", demo->Uri, u"");
        ASSERT_TRUE(dir.isValid());
        placement = std::make_unique<WindowPlacement>(Settings());
    }
    void TearDown() override {
        placement.reset();
        Screen::TearDown();
    }
    std::unique_ptr<QSettings> Settings() const {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("zorvan.conf")),
                                           QSettings::IniFormat);
    }
    QRect Available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Shown, and laid out as the window system leaves it.
    void ShowPlaced() {
        Show();
        QApplication::processEvents();
    }
    QRect At(const char* name) const {
        QWidget* w = W(name);
        return w ? w->geometry() : QRect();
    }

    QTemporaryDir dir;
    std::unique_ptr<WindowPlacement> placement;
};

TEST_F(Geometry, TheWindowOpensInsideTheScreenAndScrollsWhatDoesNotFit) {
    ShowPlaced();
    const QRect available = Available();
    EXPECT_TRUE(available.contains(form->frameGeometry()))
        << "window " << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
        << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
    const QSize designed(866, 502);
    EXPECT_EQ(form->DesignedClientSize(), designed);
    // The client area keeps at least its designed size; what the window cannot show scrolls.
    EXPECT_GE(form->ClientArea()->width(), designed.width());
    EXPECT_GE(form->ClientArea()->height(), designed.height());
    QScrollArea* scroll = form->ClientScroll();
    const bool narrow = form->width() < designed.width();
    const bool low = form->ClientHeight() < designed.height();
    EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), narrow);
    if (low) {
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    }
    if (!narrow && !low) {
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        // It fits: centred on the screen.
        EXPECT_NEAR(form->frameGeometry().center().x(), available.center().x(), 2);
        EXPECT_NEAR(form->frameGeometry().center().y(), available.center().y(), 2);
    }
    // Designed places, wherever the window is.
    EXPECT_EQ(At("DBGDetalle"), QRect(4, 27, 673, 125));
    EXPECT_EQ(At("ZNavegador2"), QRect(443, 293, 234, 25));
}

TEST_F(Geometry, ALargerWindowGivesTheGridsTheRoom) {
    Show();
    W<TPageControl>("PctNmGotra")->SetActivePageIndex(1);
    const int gridAtDesign = W("DBGFrm")->height();
    const int pageAtDesign = W("PctNmGotra")->height();
    form->resize(866 + 200, 522 + 180);
    QApplication::processEvents();
    const int grew = W("PctNmGotra")->height() - pageAtDesign;
    // The master grid shows every company's row now; the pages take the rest.
    auto* master = W<TDBGrid>("DBGFrm");
    EXPECT_GT(master->height(), gridAtDesign);
    EXPECT_FALSE(master->verticalScrollBar()->isVisible());
    EXPECT_GT(grew, 0);
    // Both grids wider by the window's 200 and higher by the page's share, in their proportion;
    // the navigators keep their distance to the right edge.
    const QRect detalle = At("DBGDetalle"), anos = At("DBGSubDetalle");
    EXPECT_EQ(detalle.width(), 673 + 200);
    EXPECT_EQ(anos.width(), 673 + 200);
    EXPECT_EQ(detalle.height() - 125 + anos.height() - 84, grew);
    EXPECT_NEAR(detalle.height() - 125, grew * 125 / 209, 1);
    EXPECT_EQ(At("ZNavegador1").right(), detalle.right());
    EXPECT_EQ(At("ZNavegador1").top(), detalle.bottom() + 2);
    EXPECT_EQ(At("Panel3").top(), detalle.bottom() + 33);
    EXPECT_EQ(At("ZNavegador2").top(), anos.bottom() + 2);

    // Back at the designed size, every control at its designed place again.
    form->resize(866, 522);
    QApplication::processEvents();
    EXPECT_EQ(W("DBGFrm")->height(), gridAtDesign);
    EXPECT_EQ(At("DBGDetalle"), QRect(4, 27, 673, 125));
    EXPECT_EQ(At("Panel3"), QRect(4, 184, 673, 23));
    EXPECT_EQ(At("DBGSubDetalle"), QRect(4, 208, 673, 84));
    EXPECT_EQ(At("ZNavegador2"), QRect(443, 293, 234, 25));
}

TEST_F(Geometry, SizeAndPlaceComeBackWhenTheyStillFit) {
    ShowPlaced();
    const QRect available = Available();
    const QSize size(std::min(available.width() - 60, 900), std::min(available.height() - 60, 560));
    const QPoint at = available.topLeft() + QPoint(10, 10);
    form->resize(size);
    form->move(at);
    QApplication::processEvents();
    form->hide();
    EXPECT_EQ(Settings()->value(QStringLiteral("ventanas/FrmNmGotra")).toRect(), QRect(at, size));
    form->resize(866, 522);
    ShowPlaced();
    EXPECT_EQ(form->size(), size);
    EXPECT_EQ(form->pos(), at);
    form->hide();

    // Kept on a screen that is no longer there: placed as at the first time.
    Settings()->setValue(QStringLiteral("ventanas/FrmNmGotra"),
                         QRect(available.right() + 400, 0, 866, 522));
    ShowPlaced();
    EXPECT_TRUE(available.contains(form->frameGeometry()));
}

} // namespace
