// The host's focus mark: a page tab and a combo box with the focus carry a two-pixel frame in the
// palette's highlight colour, which the plain style's faint outline is not; without the focus,
// nothing of it.
#include "platform/ui/focusmarkstyle.h"
#include "platform/ui/tests/guiapp.h"
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

int PixelsOf(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

// The pixels of a two-pixel frame just inside `size`.
int Frame(QSize size) {
    return 2 * 2 * (size.width() + size.height()) - 16;
}

QImage Combo(QStyle& style, bool focus) {
    QComboBox box;
    box.addItem(QStringLiteral("Empresa de demostración 1"));
    box.resize(180, 24);
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.rect = QRect(QPoint(0, 0), box.size());
    option.currentText = box.currentText();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (focus)
        option.state |= QStyle::State_HasFocus;
    QImage image(box.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    style.drawComplexControl(QStyle::CC_ComboBox, &option, &painter, &box);
    return image;
}

TEST(FocusMark, AComboBoxWithTheFocusIsFramedInTheHighlightColour) {
    GuiApp();
    FocusMarkStyle style;
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_GE(PixelsOf(Combo(style, true), highlight), Frame(QSize(180, 24)));
    EXPECT_LT(PixelsOf(Combo(style, false), highlight), Frame(QSize(180, 24)) / 4);
    // The plain style's own mark is not such a frame.
    EXPECT_LT(PixelsOf(Combo(*QApplication::style(), true), highlight), Frame(QSize(180, 24)) / 4);
}

TEST(FocusMark, APageTabWithTheFocusIsFramedInTheHighlightColour) {
    GuiApp();
    FocusMarkStyle style;
    QWidget window;
    auto* bar = new QTabBar(&window);
    bar->setStyle(&style);
    bar->addTab(QStringLiteral("General"));
    bar->addTab(QStringLiteral("Detalle"));
    bar->setFocusPolicy(Qt::StrongFocus);
    window.resize(300, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor highlight = bar->palette().color(QPalette::Active, QPalette::Highlight);
    auto* other = new QComboBox(&window);
    other->move(0, 40);
    other->show();
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    const int without = PixelsOf(bar->grab().toImage(), highlight);
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->hasFocus(); }));
    const int with = PixelsOf(bar->grab().toImage(), highlight);
    // The mark around the current tab: a frame as large as the tab, nearly.
    const QSize tab = bar->tabRect(bar->currentIndex()).size() - QSize(4, 3);
    EXPECT_GE(with - without, Frame(tab)) << with << " " << without;
    bar->setStyle(nullptr);
}

} // namespace
