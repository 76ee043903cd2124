// A read-only dataset: every way a control has of changing it is closed (the edit takes no
// typing, the grid opens no editor and shows no ellipsis, the navigator's insert, delete and edit
// are disabled, the date button too), the dataset itself refuses the changes, and everything
// opens again once it stops being read-only.
#include "platform/ui/datebutton.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dbnavigator.h"
#include "platform/ui/tests/widgettest.h"
#include <QToolButton>

namespace {

class ReadOnlyData : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        data.Open();
        edit = new TDBEdit(form.get(), Client());
        edit->SetBounds(4, 4, 81, 22);
        edit->SetDataSource(&data.source);
        edit->SetDataField(u"DIA_PERI");
        grid = new TDBGrid(form.get(), Client());
        grid->SetBounds(4, 30, 500, 120);
        grid->SetDataSource(&data.source);
        TColumn* c = grid->Columns().Add();
        c->SetFieldName(u"FEC_CONV");
        c->SetButtonStyle(TColumnButtonStyle::cbsEllipsis);
        grid->Columns().Add()->SetFieldName(u"DIA_PERI");
        nav = new TDBNavigator(form.get(), Client());
        nav->SetBounds(4, 160, 260, 25);
        nav->SetDataSource(&data.source);
        nav->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbNext, TNavigateBtn::nbInsert,
                                TNavigateBtn::nbDelete, TNavigateBtn::nbEdit});
        date = new TDateButton(form.get(), Client());
        date->SetBounds(100, 4, 22, 22);
        date->SetDataSource(&data.source);
        date->SetDataField(u"FEC_CONV");
        ShowForm();
    }
    // What the controls offer, and whether the ellipsis shows on the date cell.
    std::vector<bool> Offered() {
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QApplication::processEvents();
        auto* ellipsis = grid->findChild<QToolButton*>();
        return {!edit->isReadOnly(),
                grid->editTriggers() != QAbstractItemView::NoEditTriggers,
                (grid->model()->index(0, 1).flags() & Qt::ItemIsEditable) != 0,
                ellipsis && ellipsis->isVisible(),
                nav->Button(TNavigateBtn::nbInsert)->isEnabled(),
                nav->Button(TNavigateBtn::nbDelete)->isEnabled(),
                nav->Button(TNavigateBtn::nbEdit)->isEnabled(),
                date->isEnabled()};
    }

    DetailData data;
    TDBEdit* edit = nullptr;
    TDBGrid* grid = nullptr;
    TDBNavigator* nav = nullptr;
    TDateButton* date = nullptr;
};

TEST_F(ReadOnlyData, ClosesEveryWayToChangeTheRowsAndOpensThemAgain) {
    const std::vector<bool> all(8, true), none(8, false);
    ASSERT_EQ(Offered(), all);

    data.ds.SetReadOnly(true);
    EXPECT_EQ(Offered(), none);
    // Moving still works, and the navigator's moves stay.
    EXPECT_TRUE(nav->Button(TNavigateBtn::nbNext)->isEnabled());
    data.ds.Next();
    EXPECT_EQ(data.ds.RecNo(), 2);
    // Typing into the edit changes nothing; the dataset refuses every change itself.
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("7"));
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
    for (auto change : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append, &TDataSet::Delete})
        EXPECT_THROW((data.ds.*change)(), EDatabaseError);
    EXPECT_EQ(data.ds.RecordCount(), 3);
    EXPECT_TRUE(data.ds.ReadOnly());

    data.ds.SetReadOnly(false);
    EXPECT_EQ(Offered(), all);
    data.ds.Edit();
    // A row in edit neither becomes read-only nor stops being so.
    EXPECT_THROW(data.ds.SetReadOnly(true), EDatabaseError);
    EXPECT_FALSE(data.ds.ReadOnly());
}

} // namespace
