// The frame's components on their own: grid colours, the date button's field, the navigator's
// buttons, the code combo box and the help keys of captions.
#include "framework/frmformamaestro.h"
#include "framework/zinfoayuda.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "framework/zscmbcodigo.h"
#include "framework/zsfecha.h"
#include "platform/ui/datepicker.h"
#include "platform/ui/label.h"
#include "platform/ui/tests/widgettest.h"
#include <QTest>
#include <QToolButton>

namespace {

class Components : public WidgetTest {};

// Rows count from 0: even ones take colour A and odd ones B, so row 7 gives 2,2,2. Selection wins
// over the band: row 1 gives 3,3,3 once selected.
TEST_F(Components, GridRowsAlternateAndTheCurrentCellTakesTheFocusColour) {
    TZorvanDBgrid grid(nullptr, Client());
    grid.SetColorFilaA(QColor(1, 1, 1));
    grid.SetColorFilaB(QColor(2, 2, 2));
    grid.SetColorFoco(QColor(3, 3, 3));
    struct Case {
        int row;
        bool selected;
        QColor background;
    } cases[] = {{0, false, {1, 1, 1}},
                 {1, false, {2, 2, 2}},
                 {2, false, {1, 1, 1}},
                 {7, false, {2, 2, 2}},
                 {1, true, {3, 3, 3}}};
    for (const Case& c : cases) {
        QColor bg, fg;
        grid.GetCellColors(c.row, 0, c.selected, bg, fg);
        EXPECT_EQ(bg, c.background) << c.row << " " << c.selected;
    }
    // No colour of its own: the plain grid's.
    grid.SetColorFilaB(QColor());
    // Band B is now an invalid QColor, so odd row 1 falls back to the grid's own 9,9,9.
    grid.SetColor(QColor(9, 9, 9));
    QColor bg, fg;
    grid.GetCellColors(1, 0, false, bg, fg);
    EXPECT_EQ(bg, QColor(9, 9, 9));
}

// Answers for the user without opening a window. With `accept` false it returns before touching
// `date`, as a cancelled pick would; `asked` counts both outcomes.
class FixedPicker : public IDatePicker {
public:
    bool PickDate(TDateTime& date, QWidget*) override {
        ++asked;
        if (!accept)
            return false;
        date = answer;
        return true;
    }
    bool accept = true;
    TDateTime answer = dt::EncodeDate(2021, 3, 14);
    int asked = 0;
};

TEST_F(Components, AHiddenDateButtonWritesThePickedDayIntoItsDatField) {
    DetailData data;
    data.Open(2);
    FixedPicker picker;
    // The picker is a local of this test, so the earlier one must be put back before it goes out
    // of scope. Only EXPECT checks stand in between: a failed one does not return early, so the
    // restore at the end is still reached.
    IDatePicker* before = SetDatePicker(&picker);
    TZsFecha button(nullptr, Client());
    button.SetDatField(u"FEC_CONV");
    button.SetDataSource(&data.source);
    button.hide();
    // The field set through SetDatField is read back through DataField: both reach one setting.
    EXPECT_EQ(button.DataField(), u"FEC_CONV");
    EXPECT_EQ(button.NumGlyphs(), 2);
    EXPECT_EQ(button.Glyph().size(), QSize(40, 21));

    // A cancelled pick must not even start an edit, so the dataset is still browsing after the
    // first click.
    picker.accept = false;
    button.Click();
    EXPECT_EQ(data.ds.State(), TDataSetState::dsBrowse);
    picker.accept = true;
    button.Click();
    // Two clicks, the cancelled one included.
    EXPECT_EQ(picker.asked, 2);
    // The picked day is written but not posted: the row stays in edit until something else posts
    // it.
    EXPECT_EQ(data.ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(data.fecConv->AsDateTime(), dt::EncodeDate(2021, 3, 14));
    EXPECT_TRUE(button.isHidden());
    EXPECT_TRUE(dialogs.shown.empty());
    SetDatePicker(before);
}

TEST_F(Components, NavigatorShowsTheNineEditingButtonsFlat) {
    TZNavegador nav(nullptr, Client());
    nav.SetName(u"ZNavegador9");
    nav.SetBounds(0, 0, 234, 25);
    // Needed before the isVisible checks, because Qt reports a child widget as visible only once
    // its window is shown.
    ShowForm();
    EXPECT_TRUE(nav.Flat());
    EXPECT_TRUE(nav.ConfirmDelete());
    EXPECT_EQ(nav.VisibleButtons(), ZNavegadorBotonesEdicion());
    // Walks every button of the enumeration, so nbRefresh is shown to be the only hidden one; the
    // flat look is checked on it as well.
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        const auto b = static_cast<TNavigateBtn>(i);
        EXPECT_EQ(nav.Button(b)->isVisible(), b != TNavigateBtn::nbRefresh) << i;
        EXPECT_TRUE(nav.Button(b)->autoRaise()) << i;
    }
}

// Follows one selection through its states. CodigoEntero answers false both with nothing chosen
// and with a code that is no number, and gives 12 for "12".
TEST_F(Components, CodeComboKeepsACodeBesideEachItem) {
    TZsCmbCodigo box(nullptr, Client());
    box.AddItem(u"Uno", u"1");
    box.AddItem(u"Doce", u"12");
    box.AddItem(u"Sin número", u"x");
    EXPECT_FALSE(box.isEditable());
    int code = -1;
    box.SetItemIndex(-1);
    EXPECT_FALSE(box.CodigoEntero(code)) << "nothing chosen";
    ASSERT_TRUE(box.SetCode(u"12"));
    EXPECT_EQ(box.Text(), u"Doce");
    ASSERT_TRUE(box.CodigoEntero(code));
    EXPECT_EQ(code, 12);
    ASSERT_TRUE(box.SetCode(u"x"));
    EXPECT_FALSE(box.CodigoEntero(code));
    // No item has code 7, so the call is refused and the selection made before, "x", stays.
    EXPECT_FALSE(box.SetCode(u"7"));
    EXPECT_EQ(box.Code(), u"x");
}

// ---- help keys

class HelpKeys : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        data.Open(3);
        data.ds.Next(); // the second row: day type "D", 11 days
        for (int i = 0; i < 3; ++i) {
            labels[i] = new TLabel(form.get(), Client());
            labels[i]->SetName(u"Lbl" + ustr::IntToStr(i));
            labels[i]->SetCaption(u"Clase " + ustr::IntToStr(i));
            // Tops at 10, 40 and 70 with a height of 14, so the captions do not overlap and each
            // press reaches one label.
            labels[i]->SetBounds(10, 10 + 30 * i, 80, 14);
        }
        ayuda = new TZInfoAyuda(form.get());
        ayuda->SetDataSource(&data.source);
        ShowForm();
    }
    void Press(TLabel* l, Qt::MouseButton b = Qt::LeftButton) {
        // The point (5, 5) is relative to the label and lies inside its 80 by 14 area.
        QTest::mousePress(l, b, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(l, b, Qt::NoModifier, QPoint(5, 5));
    }
    static Variant Paths(std::initializer_list<const char16_t*> items) {
        // The upper bound is inclusive: two paths give an array from 0 to 1.
        Variant v = Variant::CreateArray(0, static_cast<int>(items.size()) - 1);
        int i = 0;
        for (const char16_t* s : items)
            v[i++] = Variant(UnicodeString(s));
        return v;
    }
    DetailData data;
    TLabel* labels[3] = {};
    TZInfoAyuda* ayuda = nullptr;
};

TEST_F(HelpKeys, APressOnACaptionShowsItsProgramPathAndTheRecordsKey) {
    // Three captions but two paths: the third caption is still taken, and its text says "(sin
    // ruta)".
    ayuda->AsignarEventosMouseDown({labels[0], labels[1], labels[2]},
                                   Paths({u"Nomina/Tablas/A", u"Nomina/Tablas/B"}));
    // The first name is the one shown and the second is the field read, so the second row's
    // DIA_PERI gives "COD_TNOM = 11".
    ayuda->CrearLlavesInformacion(u"COD_TNOM", u"DIA_PERI", labels[0]);
    ayuda->CrearLlavesInformacion(u"TIP_DIAS", u"TIP_DIAS", labels[2]);

    Press(labels[0]);
    // This caption has a path but no key, so its message has no "Llave" line.
    Press(labels[1]);
    Press(labels[2]);
    // A right press shows nothing, which is why three messages are expected after four presses.
    Press(labels[0], Qt::RightButton);
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0], u"Programa: Nomina/Tablas/A\nLlave: COD_TNOM = 11");
    EXPECT_EQ(dialogs.shown[1], u"Programa: Nomina/Tablas/B");
    EXPECT_EQ(dialogs.shown[2], u"Programa: (sin ruta)\nLlave: TIP_DIAS = D");

    // Set up again (the next company change): the new paths replace the old ones.
    ayuda->AsignarEventosMouseDown({labels[0]}, Paths({u"Otra/Ruta"}));
    // The key is read at the press, not when it was set up: on the third row the same caption
    // gives 12. Its key also outlasts the second AsignarEventosMouseDown, which is given only
    // paths.
    data.ds.Next();
    Press(labels[0]);
    ASSERT_EQ(dialogs.shown.size(), 4u);
    EXPECT_EQ(dialogs.shown[3], u"Programa: Otra/Ruta\nLlave: COD_TNOM = 12");
}

TEST_F(HelpKeys, AnEmptyPathArrayStillTakesTheCaptionsAndANullKeySaysSo) {
    // Bounds 0 to -1 make an array with no elements.
    ayuda->AsignarEventosMouseDown({labels[0]}, Variant::CreateArray(0, -1));
    ayuda->CrearLlavesInformacion(u"COD_TNOM", u"DIA_PERI", labels[0]);
    // The field can be cleared only while the row is in edit. Nothing is posted, so the message
    // shows the value as it stands in the edit.
    data.ds.Edit();
    data.diaPeri->Clear();
    Press(labels[0]);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], u"Programa: (sin ruta)\nLlave: COD_TNOM = (sin valor)");
}

// No SetDataSource call is made here: the help is owned by the frame and finds the record through
// its dtsFrm. Texto is asked directly, so no press or message box is involved.
TEST_F(HelpKeys, WithoutADataSourceTheBaseFormsMasterIsRead) {
    TfrmFormaMaestro frame(nullptr);
    frame.dtsFrm->SetDataSet(&data.ds);
    TLabel label(&frame, frame.ClientArea());
    TZInfoAyuda help(&frame);
    help.AsignarEventosMouseDown({&label}, Paths({u"P"}));
    help.CrearLlavesInformacion(u"COD_TNOM", u"DIA_PERI", &label);
    EXPECT_EQ(help.Texto(&label), u"Programa: P\nLlave: COD_TNOM = 11");
}

} // namespace
