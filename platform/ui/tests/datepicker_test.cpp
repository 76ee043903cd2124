// The date button writes the picked day into its field, also while hidden; the Qt picker dialog
// answers to Enter and Escape.
#include "platform/ui/datebutton.h"
#include "platform/ui/datepicker.h"
#include "platform/ui/tests/widgettest.h"
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QStyle>

namespace {

// Answers every request with the day given, or cancels; remembers the day it was offered.
class ScriptedPicker : public IDatePicker {
public:
    // The date is both input and output: it arrives as the day to start from, and is overwritten
    // only when the answer is accepted.
    bool PickDate(TDateTime& date, QWidget*) override {
        ++asked;
        offered = date;
        if (!accept)
            return false;
        date = answer;
        return true;
    }
    bool accept = true;
    // This differs from the row's own date, 1 January 2020, so a write to the field cannot go
    // unnoticed.
    TDateTime answer = dt::EncodeDate(2024, 2, 29);
    TDateTime offered;
    int asked = 0;
};

class DateButtonTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The picker is one setting shared by the whole program. The call returns the one it
        // replaces, which is kept for TearDown().
        previous_ = SetDatePicker(&picker);
        data.Open();
        button = new TDateButton(form.get(), Client());
        button->SetName(u"ZsFecConvencion");
        button->SetBounds(420, 155, 22, 23);
        button->SetVisible(false);
        button->SetFlat(true);
        button->SetDataSource(&data.source);
        button->SetDataField(u"FEC_CONV");
    }
    void TearDown() override {
        // The scripted picker is a member of this fixture and dies with it, so the earlier one is
        // put back first. Otherwise the program would keep a pointer to a dead object.
        SetDatePicker(previous_);
        WidgetTest::TearDown();
    }
    ScriptedPicker picker;
    DetailData data;
    TDateButton* button = nullptr;

private:
    IDatePicker* previous_ = nullptr;
};

TEST_F(DateButtonTest, AHiddenButtonsClickEditsTheRowAndWritesThePickedDay) {
    ShowForm();
    ASSERT_FALSE(button->isVisible());
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    button->Click();
    EXPECT_EQ(picker.asked, 1);
    EXPECT_EQ(picker.offered, dt::EncodeDate(2020, 1, 1)); // starts from the field's date
    // The click puts the row into edit and writes the field but does not post, so the user can
    // still cancel the change.
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(data.fecConv->AsDateTime(), dt::EncodeDate(2024, 2, 29));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DateButtonTest, CancellingThePickerWritesNothing) {
    picker.accept = false;
    button->Click();
    EXPECT_EQ(picker.asked, 1);
    // A cancelled pick must not leave the row in edit either; the dataset is still just browsing.
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(data.fecConv->AsDateTime(), dt::EncodeDate(2020, 1, 1));
}

TEST_F(DateButtonTest, AFieldThatIsNotThereIsShownAsAnError) {
    button->SetDataField(u"FEC_NADA");
    button->Click();
    // The missing field is noticed before the picker opens, so the user is not asked for a day
    // that could not be stored.
    EXPECT_EQ(picker.asked, 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(U8(dialogs.shown[0]).find("FEC_NADA"), std::string::npos) << U8(dialogs.shown[0]);
}

struct DialogKeyCase {
    const char* name;
    Qt::Key key;
    bool accepted;
};
void PrintTo(const DialogKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class DatePickerDialogKeys : public ::testing::TestWithParam<DialogKeyCase> {};

TEST_P(DatePickerDialogKeys, EnterTakesTheChosenDayAndEscapeLeavesTheDate) {
    // This fixture is not a WidgetTest, so the test itself calls GuiApp() before it makes any
    // widget.
    GuiApp();
    QtDatePicker picker;
    TDateTime date = dt::EncodeDate(2013, 5, 20);
    const Qt::Key key = GetParam().key;
    WhenModal([key](QWidget* w) {
        ASSERT_EQ(w->objectName(), QStringLiteral("DatePickerDialog"));
        auto* calendar = w->findChild<QCalendarWidget*>(QStringLiteral("Calendar"));
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->selectedDate(), QDate(2013, 5, 20)); // opens on the field's date
        // The day is moved in both cases. Escape therefore has to discard a changed selection, and
        // not merely close an untouched dialog.
        calendar->setSelectedDate(QDate(2013, 6, 3));
        // The key goes where the user's would: to the control with the focus.
        QWidget* focused = QApplication::focusWidget();
        // The focused widget may be null or lie outside the dialog; the key then goes to the
        // dialog itself.
        QTest::keyClick(focused && w->isAncestorOf(focused) ? focused : w, key);
    });
    const bool accepted = picker.PickDate(date, nullptr);
    EXPECT_EQ(accepted, GetParam().accepted);
    // Enter gives the day chosen in the calendar, 3 June. Escape leaves the caller's variable at
    // 20 May.
    EXPECT_EQ(date, GetParam().accepted ? dt::EncodeDate(2013, 6, 3) : dt::EncodeDate(2013, 5, 20));
}

INSTANTIATE_TEST_SUITE_P(Keys, DatePickerDialogKeys,
                         ::testing::Values(DialogKeyCase{"Enter", Qt::Key_Return, true},
                                           DialogKeyCase{"Escape", Qt::Key_Escape, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The title bar writes "Seleccione la fecha — <program>": the dialog leaves it room, where the
// calendar alone made it so narrow that the title was cut ("Seleccione la fecha — Zo…").
TEST(DatePickerDialogTitle, LeavesRoomForTheWholeTitleBesideTheProgramsName) {
    GuiApp();
    const QString before = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvan"));
    TDatePickerDialog dialog;
    dialog.show();
    // Window managers write titles larger than the dialog's text: a fifth larger, bold here.
    QFont bold = dialog.font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    const int text =
        QFontMetrics(bold).horizontalAdvance(QStringLiteral("Seleccione la fecha \u2014 Zorvan"));
    const int bar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    EXPECT_GE(dialog.width(), text + 4 * bar);
    EXPECT_GE(dialog.minimumWidth(), text + 4 * bar);
    QGuiApplication::setApplicationDisplayName(before);
}

} // namespace
