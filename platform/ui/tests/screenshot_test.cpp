// A small form with the data-aware controls together, painted: the grid's colour hook decides
// each row's background. With ZV_SCREENSHOT_DIR set, the picture is written there to look at.
#include "platform/ui/datebutton.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include "platform/ui/tests/widgettest.h"
#include <QDir>
#include <QHeaderView>
#include <QImage>

namespace {

// Rows alternate between two colours, as the suite's grid does.
class StripedGrid : public TDBGrid {
public:
    using TDBGrid::TDBGrid;
    // The base class fills in both colours first, so the foreground and the look of a selected
    // cell stay as they were. Only the background of unselected cells is replaced: even rows,
    // counted from 0, are white and odd ones clInfoBk.
    void GetCellColors(int row, int column, bool selected, QColor& background,
                       QColor& foreground) const override {
        TDBGrid::GetCellColors(row, column, selected, background, foreground);
        if (!selected)
            background = row % 2 ? clInfoBk : clWhite;
    }
};

using ScreenshotTest = WidgetTest;

TEST_F(ScreenshotTest, GridEditAndNavigatorPaintTogether) {
    DetailData data;
    // Six records, so that rows 2 and 3, whose colours are sampled below, exist and are not the
    // current one.
    data.Open(6);
    form->SetBounds(100, 100, 690, 260);
    form->SetCaption(u"Parámetros Prima de Antiguedad");
    TFont title{u"Arial", 11, {TFontStyle::fsBold}, clBlack};

    auto* label = new TLabel(form.get(), Client());
    label->SetBounds(23, 8, 120, 14);
    label->SetCaption(u"Días del Período");
    auto* edit = new TDBEdit(form.get(), Client());
    edit->SetBounds(23, 24, 81, 22);
    // The edit, the grid and the navigator share one data source, so moving the dataset once must
    // move all three.
    edit->SetDataSource(&data.source);
    edit->SetDataField(u"DIA_PERI");
    label->SetFocusControl(edit);
    auto* date = new TDateButton(form.get(), Client());
    date->SetBounds(106, 23, 22, 23);
    date->SetFlat(true);

    auto* panel = new TPanel(form.get(), Client());
    panel->SetName(u"Panel1");
    panel->SetBounds(4, 54, 673, 23);
    panel->SetCaption(u"Detalle");
    panel->SetBevelInner(TPanelBevel::bvRaised);
    panel->SetBevelOuter(TPanelBevel::bvLowered);
    panel->SetFont(title);

    auto* grid = new StripedGrid(form.get(), Client());
    grid->SetName(u"DBGDetalle");
    grid->SetBounds(4, 78, 673, 125);
    grid->SetTitleFont(TFont{u"Arial", 11, {}, clBlack});
    grid->SetDataSource(&data.source);
    // The order fixes the column indexes: DIA_PERI becomes column 2, the one whose pixels are
    // sampled.
    for (auto [name, width] :
         {std::pair{u"FEC_CONV", 119}, {u"TIP_DIAS", 207}, {u"DIA_PERI", 196}}) {
        TColumn* c = grid->Columns().Add();
        c->SetFieldName(name);
        c->SetWidth(width);
    }
    grid->Columns()[0]->SetButtonStyle(TColumnButtonStyle::cbsEllipsis);

    auto* nav = new TDBNavigator(form.get(), Client());
    nav->SetName(u"ZNavegador1");
    nav->SetBounds(443, 206, 234, 25);
    nav->SetFlat(true);
    nav->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                            TNavigateBtn::nbLast, TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                            TNavigateBtn::nbEdit, TNavigateBtn::nbPost, TNavigateBtn::nbCancel});
    nav->SetDataSource(&data.source);

    ShowForm();
    // Moves from the first record to the second, which is row 1 in the grid. This has to come
    // before the grab, or the picture would show the old position.
    data.ds.Next();
    // Renders the form with its children into an image whose coordinates are the form's own, which
    // is why the helpers below map their points to the form.
    const QImage img = form->grab().toImage();
    ASSERT_FALSE(img.isNull());
    if (const QByteArray dir = qgetenv("ZV_SCREENSHOT_DIR"); !dir.isEmpty())
        img.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("widgets.png")));

    // The third row's last cell and the fourth's: the hook's colours, clear of the text.
    auto cellPixel = [&](int row) {
        // Three pixels in from the top right corner of the cell, past the grid line and away from
        // the digits.
        QRect r = grid->visualRect(grid->model()->index(row, 2));
        // The cell's rectangle is relative to the grid's viewport, so the point goes through the
        // client area to the form before the image is read.
        QPoint inGrid = grid->viewport()->mapTo(Client(), r.topRight() + QPoint(-3, 3));
        return img.pixelColor(Client()->mapTo(form.get(), inGrid));
    };
    // The indicator marks the current row only.
    auto darkInIndicator = [&](int row) {
        // Column 0 begins where the row header ends, so the strip to scan reaches from the cell's
        // left edge back by the header's width.
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        const QPoint at = grid->viewport()->mapTo(form.get(), r.topLeft());
        int dark = 0;
        // Counts the pixels darker than 80 on the 0 to 255 lightness scale. The mark is dark on a
        // light header, so a row without it counts 0.
        for (int y = at.y(); y < at.y() + r.height(); ++y)
            for (int x = at.x() - grid->verticalHeader()->width(); x < at.x(); ++x)
                dark += img.pixelColor(x, y).lightness() < 80;
        return dark;
    };
    EXPECT_GT(darkInIndicator(1), 0);
    EXPECT_EQ(darkInIndicator(2), 0);
    // Row 2 gives 2 % 2 = 0, so white; row 3 gives 1, so clInfoBk.
    EXPECT_EQ(cellPixel(2), clWhite);
    EXPECT_EQ(cellPixel(3), clInfoBk);
    // The edit shows the second record's DIA_PERI, so it followed the move along with the grid.
    EXPECT_EQ(edit->text(), QStringLiteral("11"));
    EXPECT_EQ(grid->currentIndex().row(), 1);
}

} // namespace
