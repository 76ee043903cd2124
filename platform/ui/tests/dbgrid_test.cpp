// The data-aware grid: columns, the cursor in both directions, cell editing through the fields,
// pick lists, the ellipsis button, new rows from the keyboard, and reading rows lazily.
#include "platform/ui/dbgrid.h"
#include "platform/ui/tests/widgettest.h"
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>

namespace {

// The grid under test on a form, bound to a detail dataset that is still closed. Each test opens
// the data itself, with as many rows as it needs, before or after setting the columns.
class DBGridTest : public WidgetTest {
protected:
    void SetUp() override {
        // The base set-up must come first: the grid is created on the form it prepares.
        WidgetTest::SetUp();
        grid = new TDBGrid(form.get(), Client());
        grid->SetName(u"DBGDetalle");
        grid->SetBounds(4, 27, 673, 125);
        grid->SetDataSource(&data.source);
    }
    // The columns of the detail grid as the screen sets them.
    void DetailColumns() {
        // Tests address these columns by index: 0 is the date with the ellipsis button, 1 the day
        // type with a pick list, 2 a plain number that is typed in.
        TColumn* c = grid->Columns().Add();
        c->SetFieldName(u"FEC_CONV");
        c->SetWidth(119);
        c->SetButtonStyle(TColumnButtonStyle::cbsEllipsis);
        c = grid->Columns().Add();
        c->SetFieldName(u"TIP_DIAS");
        c->SetWidth(207);
        c->SetPickList(TStringList{u"Fijo", u"Días del Período"});
        c = grid->Columns().Add();
        c->SetFieldName(u"DIA_PERI");
        c->SetWidth(196);
    }
    QString Title(int column) const {
        // Reads through the model, so it checks the text the header is given rather than the
        // column object's own property.
        return grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QString Cell(int row, int column) const {
        return grid->model()->index(row, column).data().toString();
    }
    QPoint CellCenter(int row, int column) const {
        // The point is in viewport coordinates and is only meaningful once the grid is laid out,
        // so tests that click call ShowForm first.
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    void ClickCell(int row, int column) {
        // A scrolling view receives its mouse events on the viewport, not on the grid widget
        // itself.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(row, column));
    }
    // Focus in the grid on the given cell of the current row.
    void FocusCell(int column) {
        // The form is shown first because a hidden widget cannot hold the focus.
        ShowForm();
        grid->setFocus();
        grid->SetSelectedIndex(column);
    }
    // The open cell editor (closed ones are hidden until Qt deletes them).
    QWidget* Editor() const {
        // Qt creates cell editors as direct children of the viewport; stopping at that level keeps
        // out line edits nested inside other widgets.
        for (QWidget* w :
             grid->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) && !w->isHidden())
                return w;
        // Null means no cell is being edited, which several tests assert.
        return nullptr;
    }

    DetailData data;
    TDBGrid* grid = nullptr;
};

TEST_F(DBGridTest, ColumnsShowInOrderWithTitlesFromDisplayLabelsAndTheirWidths) {
    data.Open();
    DetailColumns();
    ASSERT_EQ(grid->model()->columnCount(), 3);
    EXPECT_EQ(Title(0), QStringLiteral("Fecha Convención"));
    EXPECT_EQ(Title(1), QStringLiteral("Tipo de Días"));
    EXPECT_EQ(Title(2), QStringLiteral("Días del Período"));
    EXPECT_EQ(grid->columnWidth(0), 119);
    EXPECT_EQ(grid->columnWidth(1), 207);
    EXPECT_EQ(grid->columnWidth(2), 196);
    EXPECT_EQ(Cell(0, 2), QStringLiteral("10"));
    // The one-letter day type shows as the pick list's text it stands for.
    EXPECT_EQ(Cell(1, 1), QStringLiteral("Días del Período"));

    // A caption set on the column takes the place of the field's display label.
    grid->Columns()[1]->Title().SetCaption(u"Tipo");
    EXPECT_EQ(Title(1), QStringLiteral("Tipo"));
    grid->Columns()[2]->SetVisible(false);
    EXPECT_TRUE(grid->isColumnHidden(2));

    // The columns stay the grid's own across a reopen.
    data.ds.Close();
    // Columns set by hand must survive closing the dataset; had they been rebuilt from the fields,
    // the width of 119 would be lost.
    data.Open();
    EXPECT_EQ(grid->model()->columnCount(), 3);
    EXPECT_EQ(grid->columnWidth(0), 119);
}

TEST_F(DBGridTest, WithoutColumnsTheVisibleFieldsShowAtTheirDefaultWidth) {
    // Hidden before opening, so two of the three fields remain for the grid to make its default
    // columns from.
    data.fecConv->SetVisible(false);
    data.Open();
    ASSERT_EQ(grid->Columns().State(), TDBGridColumnsState::csDefault);
    ASSERT_EQ(grid->model()->columnCount(), 2);
    EXPECT_EQ(Title(0), QStringLiteral("Tipo de Días"));
    EXPECT_EQ(Title(1), QStringLiteral("Días del Período"));
    // Wide enough for its title however narrow the field.
    const QFontMetrics titles(grid->horizontalHeader()->font());
    // Measured with the header's font, as that is what draws the title.
    EXPECT_GE(grid->columnWidth(0), titles.horizontalAdvance(QStringLiteral("Tipo de Días")));
    // The width on screen and the one the column object reports must agree.
    EXPECT_EQ(grid->columnWidth(0), grid->Columns()[0]->Width());
}

TEST_F(DBGridTest, ChoosingARowMovesTheDatasetWithItsMoveEvents) {
    data.Open(5);
    DetailColumns();
    ShowForm();
    std::vector<std::string> events;
    data.ds.BeforeScroll = [&](TDataSet*) { events.push_back("BeforeScroll"); };
    data.ds.AfterScroll = [&](TDataSet* d) {
        events.push_back("AfterScroll " + std::to_string(d->RecNo()));
    };
    // Grid rows count from 0 and RecNo from 1, so row 3 is record 4. A single pair of events shows
    // that the dataset jumps there in one move instead of stepping through records 2 and 3.
    ClickCell(3, 2);
    EXPECT_EQ(data.ds.RecNo(), 4);
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeScroll", "AfterScroll 4"}));
    EXPECT_EQ(grid->SelectedField(), data.diaPeri);

    // And the grid follows the dataset.
    data.ds.First();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    data.ds.Last();
    EXPECT_EQ(grid->currentIndex().row(), 4);
    // Moves made by the dataset change the row only; the column clicked earlier stays selected.
    EXPECT_EQ(grid->currentIndex().column(), 2);
}

TEST_F(DBGridTest, AMoveTheDatasetRefusesLeavesTheGridOnTheDatasetsRow) {
    data.Open(5);
    DetailColumns();
    ShowForm();
    // An exception from BeforeScroll stops the move before the dataset leaves its record. The grid
    // has to show the message once and put its own cursor back on row 0.
    data.ds.BeforeScroll = [](TDataSet*) {
        throw EDatabaseError(u"No se puede salir de esta fila.");
    };
    ClickCell(2, 0);
    EXPECT_EQ(data.ds.RecNo(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(U8(dialogs.shown[0]), "No se puede salir de esta fila.");
}

TEST_F(DBGridTest, TypingInACellEditsTheDatasetAndEnterWritesThroughTheField) {
    data.Open();
    DetailColumns();
    FocusCell(2);
    // The key that opens the editor also becomes its first character and replaces the old value: 7
    // and then 3 give "73", not "1073".
    QTest::keyClick(grid, Qt::Key_7);
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit);
    QWidget* editor = Editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_3);
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), QStringLiteral("73"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // Qt commits a cell on the next turn of the event loop
    EXPECT_EQ(data.diaPeri->AsInteger(), 73);
    EXPECT_EQ(Cell(0, 2), QStringLiteral("73"));
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit); // the row posts when it is left
    // Leaving the row posts it, which is when the change is counted.
    data.ds.Next();
    EXPECT_EQ(data.ds.ChangeCount(), 1);
}

TEST_F(DBGridTest, ARefusedCellShowsTheFieldsValueAndKeepsTheRowsValues) {
    data.Open();
    DetailColumns();
    FocusCell(2);
    // Puts a valid 8 in place of the stored 10 first, so the later checks can tell the field's
    // current value from the row's original one.
    QTest::keyClick(grid, Qt::Key_8);
    QTest::keyClick(Editor(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(data.diaPeri->AsInteger(), 8);

    // A letter is no number, so the field refuses it and the message quotes the text.
    QTest::keyClick(grid, Qt::Key_X);
    QWidget* editor = Editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(U8(dialogs.shown[0]).find("'x'"), std::string::npos) << U8(dialogs.shown[0]);
    ASSERT_EQ(Editor(), editor); // still open, on the value the field holds
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), QStringLiteral("8"));
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(data.diaPeri->AsInteger(), 8);

    // The refused text is not sent again: another row can be chosen, and the row with its 8 goes.
    ClickCell(2, 2);
    EXPECT_EQ(data.ds.RecNo(), 3);
    // Still one dialog: leaving the cell did not raise the error a second time.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(data.ds.ChangeCount(), 1);
}

TEST_F(DBGridTest, EscapeUndoesTheCellAndASecondEscapeTheRow) {
    data.Open();
    DetailColumns();
    FocusCell(2);
    // Three values are in play: 10 as stored, 8 written to the field, and a 5 only typed. The
    // first Escape drops the 5, the second takes the row back to 10.
    QTest::keyClick(grid, Qt::Key_8);
    QTest::keyClick(Editor(), Qt::Key_Return);
    QApplication::processEvents();
    QTest::keyClick(grid, Qt::Key_5);
    ASSERT_EQ(data.ds.State(), TDataSetState::dsEdit);
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(data.diaPeri->AsInteger(), 8);
    EXPECT_EQ(Cell(0, 2), QStringLiteral("8"));
    int cancelled = 0;
    // Attached after the first Escape, so the count covers only the one that cancels the row.
    grid->AfterCancel = [&](TObject*) { ++cancelled; };
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(data.diaPeri->AsInteger(), 10);
    EXPECT_EQ(cancelled, 1);
}

// An index in the pick list and the letter the field should hold after choosing it.
struct PickCase {
    int item;
    const char* stored;
};

// Adds the parameter to the existing fixture, which is not itself a parameterised test class.
class DBGridPickList : public DBGridTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(DBGridPickList, WritesTheChosenTextAndTheOneLetterFieldKeepsItsFirstLetter) {
    data.Open();
    DetailColumns();
    FocusCell(1);
    // Opens the editor directly, so no typed key can influence the choice in the list.
    grid->edit(grid->currentIndex());
    auto* combo = qobject_cast<QComboBox*>(Editor());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Fijo"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Días del Período"));
    // As the user does: open the list and click the item.
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    const QRect item = list->visualRect(list->model()->index(GetParam().item, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QApplication::processEvents();
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit);
    // The whole item text is written but one letter is kept: "Días del Período" is stored as "D".
    EXPECT_EQ(U8(data.tipDias->AsString()), GetParam().stored);
    EXPECT_EQ(Cell(0, 1), combo->itemText(GetParam().item));
    // Cutting the text to one letter must not surface as an error.
    EXPECT_TRUE(dialogs.shown.empty());
}

// The stored letter also names each case, so the letters must differ from one another.
INSTANTIATE_TEST_SUITE_P(Choices, DBGridPickList,
                         ::testing::Values(PickCase{0, "F"}, PickCase{1, "D"}),
                         [](const auto& info) { return std::string(info.param.stored); });

TEST_F(DBGridTest, EllipsisButtonRaisesTheEditButtonEventWithTheSelectedField) {
    data.Open();
    DetailColumns();
    std::vector<TField*> selected;
    grid->OnEditButtonClick = [&](TObject* sender) {
        ASSERT_EQ(sender, static_cast<TObject*>(grid));
        selected.push_back(grid->SelectedField());
    };
    FocusCell(0);
    QToolButton* button = grid->EditButton();
    EXPECT_EQ(button->objectName(), QStringLiteral("DBGDetalle_EditButton"));
    ASSERT_TRUE(button->isVisible());
    // The button must lie over the current cell, not merely be visible somewhere in the grid.
    EXPECT_TRUE(grid->visualRect(grid->currentIndex()).contains(button->geometry().center()));
    QTest::mouseClick(button, Qt::LeftButton);
    // Ctrl+Enter is the keyboard's way to the same event, hence two entries in the list.
    QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(selected, (std::vector<TField*>{data.fecConv, data.fecConv}));

    grid->SetSelectedIndex(1); // no button on a pick-list column
    EXPECT_FALSE(button->isVisible());
    // Raising the event does not by itself put the dataset in edit mode; that is left to the
    // handler.
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DBGridTest, InsertAndDownBelowTheLastRowMakeNewRowsAsUsersExpect) {
    data.Open(3);
    DetailColumns();
    FocusCell(2);
    // Down appends only from the last row, so the cursor goes there first; the count then rises
    // from 3 to 4.
    data.ds.Last();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(data.ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(data.ds.RecordCount(), 4);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 3);
    QTest::keyClick(grid, Qt::Key_Down); // one untouched new row at a time
    EXPECT_EQ(data.ds.RecordCount(), 4);
    QTest::keyClick(grid, Qt::Key_Up); // leaving it untouched drops it
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(data.ds.RecordCount(), 3);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(data.ds.RecNo(), 3);

    // An untouched new row above the clicked one goes away; the clicked row is still reached.
    data.ds.First();
    // Insert puts the new row above the current one, so it becomes record 1 and pushes the others
    // down.
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_EQ(data.ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(data.ds.RecNo(), 1);
    // At the click the grid shows new, first, second, third, so row 2 is the second record, with
    // 11. Dropping the new row shifts the numbers, and going by row number afterwards would land
    // on the third record.
    ClickCell(2, 2);
    EXPECT_EQ(data.ds.RecordCount(), 3);
    EXPECT_EQ(data.diaPeri->AsInteger(), 11);

    // A new row with something typed posts when another row is chosen.
    data.ds.First();
    QTest::keyClick(grid, Qt::Key_Insert);
    QTest::keyClick(grid, Qt::Key_4);
    QTest::keyClick(Editor(), Qt::Key_Return);
    QApplication::processEvents();
    ClickCell(2, 2);
    // Here the new row is kept, so the same second record, with its 11, is now number 3.
    EXPECT_EQ(data.ds.RecordCount(), 4);
    EXPECT_EQ(data.ds.RecNo(), 3);
    EXPECT_EQ(data.diaPeri->AsInteger(), 11);
}

TEST_F(DBGridTest, WithoutEditingTheGridOnlyBrowses) {
    data.Open();
    DetailColumns();
    // With these options neither typing nor Insert may change the data, though the double click
    // must still reach its handler.
    grid->SetOptions({TDBGridOption::dgTitles, TDBGridOption::dgIndicator,
                      TDBGridOption::dgColLines, TDBGridOption::dgRowLines, TDBGridOption::dgTabs});
    int doubleClicks = 0;
    grid->OnDblClick = [&](TObject*) { ++doubleClicks; };
    FocusCell(2);
    QTest::keyClick(grid, Qt::Key_5);
    QTest::keyClick(grid, Qt::Key_Insert);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(1, 2));
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(data.ds.RecordCount(), 3);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_FALSE(grid->EditButton()->isVisible());
}

TEST_F(DBGridTest, ThousandsOfRowsAreReadOnlyWhereTheyShow) {
    // A calculated field is worked out whenever a row is read, so counting its calculations counts
    // the rows the grid reads. It is added before the dataset opens.
    TField* calc = data.ds.AddField<TStringField>(u"NOMBRE", TFieldKind::fkCalculated);
    int calculations = 0;
    data.ds.OnCalcFields = [&](TDataSet*) {
        ++calculations;
        calc->SetAsString(u"x");
    };
    data.Open(5000);
    ShowForm();
    // Reset after showing, so opening the data and the first layout do not count.
    calculations = 0;
    (void)grid->grab();
    // Jumps to the far end, so the second paint needs a different screen of rows without those in
    // between.
    data.ds.Last();
    (void)grid->grab();
    EXPECT_EQ(grid->model()->rowCount(), 5000);
    EXPECT_EQ(grid->currentIndex().row(), 4999);
    // Two screens of rows, each calculated once per paint at most, give a few dozen.
    EXPECT_GT(calculations, 0);
    // Reading every row would take at least 5000 calculations, far beyond this limit.
    EXPECT_LT(calculations, 100);
}

} // namespace
