// The plain controls: placement and names, labels and their focus controls, bevels, pages,
// buttons with modal results and the form's Enter and Escape, edits' key presses, code combo
// boxes, menus, and who frees what.
#include "platform/core/exceptions.h"
#include "platform/ui/button.h"
#include "platform/ui/combobox.h"
#include "platform/ui/edit.h"
#include "platform/ui/groupbox.h"
#include "platform/ui/label.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/panel.h"
#include "platform/ui/scrollbox.h"
#include "platform/ui/speedbutton.h"
#include "platform/ui/tests/widgettest.h"
#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>

namespace {

using ControlsTest = WidgetTest;

TEST_F(ControlsTest, ControlsSitAtTheirDesignedPlaceUnderTheirNameAndTheOwnerFindsThem) {
    auto* group = new TGroupBox(form.get(), Client());
    group->SetName(u"GroupBox1");
    group->SetBounds(24, 71, 633, 229);
    group->SetCaption(u"  Clases de  Nómina  ");
    auto* label = new TLabel(form.get(), group);
    label->SetName(u"LblTipoNomina1");
    label->SetBounds(134, 24, 74, 14);
    label->SetCaption(u"Clase Nómina 1");
    EXPECT_EQ(label->geometry(), QRect(134, 24, 74, 14)); // relative to the group box
    EXPECT_EQ(group->title(), QStringLiteral("  Clases de  Nómina  "));
    // The caption sits on the frame's top edge: the edge runs through its middle, beside it and
    // not under it.
    const QImage picture = group->grab().toImage();
    // The rectangle is in the group box's own coordinates, the same as those of the grabbed
    // picture, so its edges can be used directly as pixel positions.
    const QRect caption = group->CaptionRect();
    const int edge = caption.center().y();
    const QRgb line = group->palette().color(QPalette::Mid).rgb();
    EXPECT_GT(caption.height(), 6);
    EXPECT_EQ(picture.pixel(caption.left() - 4, edge), line);
    EXPECT_EQ(picture.pixel(caption.right() + 4, edge), line);
    // The caption starts with two spaces, so a pixel just inside its left end meets no letter. It
    // must still differ from the line colour, which shows that the frame is broken for the whole
    // caption, blanks included.
    EXPECT_NE(picture.pixel(caption.left() + 2, edge), line); // a blank of the caption
    EXPECT_NE(picture.pixel(caption.right() + 4, 1), line);   // nothing above it
    // The name was set with capitals and is looked up in lower case: the owner's search ignores
    // case.
    EXPECT_EQ(form->FindComponent(u"lbltiponomina1"), label);
    EXPECT_EQ(FindControl<TLabel>(form.get(), QStringLiteral("LblTipoNomina1")), label);
    // The name exists but belongs to a label, so a typed search for a panel gives null instead of
    // a wrongly cast pointer.
    EXPECT_EQ(FindControl<TPanel>(form.get(), QStringLiteral("LblTipoNomina1")), nullptr);

    // Freed by Qt with its parent, a control leaves its owner's list; freed by its owner, it
    // leaves its parent.
    const int before = form->ComponentCount();
    // Qt deletes the label as a child of the group box, so two components leave the form's list,
    // not one.
    delete group;
    EXPECT_EQ(form->ComponentCount(), before - 2);
    auto* edit = new TEdit(form.get(), Client());
    QPointer<TEdit> watch(edit);
    // This goes through the component side of the class. The guarded pointer turning null shows
    // that the widget side was destroyed with it, and the client area must keep no dead child.
    delete static_cast<TComponent*>(edit);
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(Client()->findChildren<TEdit*>().isEmpty());
}

TEST_F(ControlsTest, ClickOnALabelFocusesItsControlAndReportsTheMouseDown) {
    auto* edit = new TEdit(form.get(), Client());
    edit->SetBounds(23, 32, 81, 22);
    auto* label = new TLabel(form.get(), Client());
    label->SetBounds(23, 16, 65, 14);
    label->SetCaption(u"&Fecha Mínima");
    label->SetFocusControl(edit);
    std::vector<TMouseButton> downs;
    // The handler gets the label as sender through its TObject base, hence the cast in the
    // comparison.
    label->OnMouseDown = [&](TObject* sender, TMouseButton b, TShiftState, int, int) {
        EXPECT_EQ(sender, static_cast<TObject*>(label));
        downs.push_back(b);
    };
    auto* other = new TEdit(form.get(), Client());
    other->SetBounds(135, 32, 99, 22);
    ShowForm();
    // Focus starts in the other edit; otherwise the first edit might hold it already and the click
    // would prove nothing.
    other->setFocus();
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
    // The right button is reported as well, so the list holds both buttons in the order they were
    // pressed.
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_EQ(downs, (std::vector<TMouseButton>{TMouseButton::mbLeft, TMouseButton::mbRight}));
    other->setFocus();
    // The ampersand stands before the F, so the key is Alt+F. It is sent to the form, not to the
    // label, because a mnemonic has to work from wherever the focus is.
    QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier); // the caption's mnemonic
    EXPECT_TRUE(edit->hasFocus());
}

// One pair of bevels and the colours expected along the diagonal at the top left corner: the outer
// bevel paints pixel (0, 0) and the inner one pixel (1, 1).
struct BevelCase {
    const char* name;
    TPanelBevel outer;
    TPanelBevel inner;
    QColor topLeft;     // the first pixel of the frame
    QColor innerCorner; // one pixel in
};
// GoogleTest finds this by the argument's type and prints the case's name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const BevelCase& c, std::ostream* os) {
    *os << c.name;
}

// WidgetTest is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class PanelBevels : public WidgetTest, public ::testing::WithParamInterface<BevelCase> {};

// Light falls from the top left. A raised bevel is therefore highlighted at (0, 0) and in shadow
// at the bottom right corner, and a lowered one the other way round.
TEST_P(PanelBevels, DrawLightAndShadowOnTheRightSides) {
    const BevelCase& c = GetParam();
    auto* panel = new TPanel(form.get(), Client());
    panel->SetName(u"Panel1");
    panel->SetBounds(4, 3, 673, 23);
    panel->SetBevelOuter(c.outer);
    panel->SetBevelInner(c.inner);
    // Without an inner bevel the pixel at (1, 1) is plain background, so the colour is fixed here
    // for the RaisedAlone case to compare with.
    panel->SetColor(clBtnFace);
    const QImage img = panel->grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), c.topLeft);
    EXPECT_EQ(img.pixelColor(1, 1), c.innerCorner);
    // The opposite corner takes the opposite colour.
    if (c.outer != TPanelBevel::bvNone) {
        EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1),
                  c.outer == TPanelBevel::bvRaised ? clBtnShadow : clBtnHighlight);
    }
}

// RaisedInLowered, for example, expects shadow at (0, 0) from the lowered outer bevel, highlight
// at (1, 1) from the raised inner one, and highlight again in the opposite corner. The last
// argument turns each case's name into the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Bevels, PanelBevels,
    ::testing::Values(BevelCase{"RaisedInLowered", TPanelBevel::bvLowered, TPanelBevel::bvRaised,
                                clBtnShadow, clBtnHighlight},
                      BevelCase{"LoweredInRaised", TPanelBevel::bvRaised, TPanelBevel::bvLowered,
                                clBtnHighlight, clBtnShadow},
                      BevelCase{"RaisedAlone", TPanelBevel::bvRaised, TPanelBevel::bvNone,
                                clBtnHighlight, clBtnFace}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, PageControlKeepsItsPagesAndReportsOnlyTheUsersChoice) {
    auto* pages = new TPageControl(form.get(), Client());
    pages->SetName(u"PctNmGotra");
    pages->SetBounds(0, 0, 690, 380);
    auto* general = new TTabSheet(form.get(), pages);
    general->SetName(u"TabGeneral");
    general->SetCaption(u"General");
    auto* detalle = new TTabSheet(form.get(), pages);
    detalle->SetCaption(u"Detalle");
    int changes = 0;
    // The counter is attached before the page is changed by code, so that the zero checked below
    // really covers those two changes.
    pages->OnChange = [&](TObject*) { ++changes; };
    ASSERT_EQ(pages->PageCount(), 2);
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Detalle"));
    EXPECT_EQ(pages->Pages(1), detalle);
    // Index and page pointer are two ways to the same setting: each is set once and read back
    // through the other.
    pages->SetActivePageIndex(1);
    EXPECT_EQ(pages->ActivePage(), detalle);
    pages->SetActivePage(general);
    EXPECT_EQ(pages->ActivePageIndex(), 0);
    EXPECT_EQ(changes, 0);
    ShowForm();
    QTabBar* bar = pages->tabBar();
    // The click lands in the middle of the second tab, as laid out after the form was shown. This
    // is the one change in the test that comes from the user, so the counter goes from 0 to 1.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(pages->ActivePage(), detalle);
    EXPECT_EQ(changes, 1);
    // The freed page is the active one, so the control has to fall back to the other page. That
    // switch must stay silent, and the counter remains at 1.
    delete static_cast<TComponent*>(detalle); // a page freed is no choice of the user
    EXPECT_EQ(pages->PageCount(), 1);
    EXPECT_EQ(changes, 1);
    // One page is left, so 0 is the only valid index. An index past the end raises instead of
    // being clamped or ignored.
    EXPECT_THROW(pages->SetActivePageIndex(3), EListError);
}

// Enter and Escape on a modal form with a default and a cancel button, whatever has the focus.
struct DialogKeyCase {
    const char* name;
    Qt::Key key;
    // With the focus on the cancel button, Enter must click that button and not the default one;
    // the third case relies on this.
    bool focusOnCancel;
    TModalResult result;
    const char* clicked;
};
void PrintTo(const DialogKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class FormDialogKeys : public WidgetTest, public ::testing::WithParamInterface<DialogKeyCase> {};

TEST_P(FormDialogKeys, ClickTheDefaultOrTheCancelButton) {
    const DialogKeyCase& c = GetParam();
    auto* edit = new TEdit(form.get(), Client());
    edit->SetName(u"edtBusqueda");
    edit->SetBounds(203, 23, 356, 21);
    auto* ok = new TBitBtn(form.get(), Client());
    ok->SetName(u"BitBtnAceptar");
    ok->SetBounds(26, 13, 92, 29);
    ok->SetCaption(u"Aceptar");
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    auto* cancel = new TBitBtn(form.get(), Client());
    // The kind alone supplies the caption, the modal result and the answer to Escape: the test
    // sets none of them on this button, yet expects "Cancelar" and mrCancel.
    cancel->SetKind(TBitBtnKind::bkCancel);
    cancel->SetName(u"BitBtn2");
    cancel->SetBounds(26, 44, 92, 29);
    std::vector<std::string> clicked;
    ok->OnClick = [&](TObject*) {
        // The result is the form's before the handler runs.
        EXPECT_EQ(form->ModalResult(), mrOk);
        clicked.push_back("Aceptar");
    };
    cancel->OnClick = [&](TObject*) { clicked.push_back("Cancelar"); };
    // The steps have to be handed over before ShowModal(), which does not return until the form
    // closes.
    WhenModal([&](QWidget* w) {
        w->activateWindow();
        // Focus set in a window that is not active does not reach the widget yet, and
        // focusWidget() below could then be null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        if (c.focusOnCancel)
            cancel->setFocus();
        else
            edit->setFocus();
        // The key goes to whichever widget has the focus, so the form's own handling of Enter and
        // Escape is tested along the path a real key takes.
        QTest::keyClick(QApplication::focusWidget(), c.key);
    });
    EXPECT_EQ(form->ShowModal(), c.result);
    // The list must hold exactly one entry. A button clicked twice for one key, or both buttons
    // clicked, would fail here.
    EXPECT_EQ(clicked, std::vector<std::string>{c.clicked});
    EXPECT_EQ(cancel->Caption(), u"Cancelar");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormDialogKeys,
    ::testing::Values(DialogKeyCase{"EnterInAnEdit", Qt::Key_Return, false, mrOk, "Aceptar"},
                      DialogKeyCase{"EscapeInAnEdit", Qt::Key_Escape, false, mrCancel, "Cancelar"},
                      DialogKeyCase{"EnterOnAFocusedButton", Qt::Key_Return, true, mrCancel,
                                    "Cancelar"}),
    [](const auto& info) { return std::string(info.param.name); });

// The modal result is set before the handler runs, so an exception from the handler cannot take it
// back: the message is shown, and ShowModal() still returns mrOk.
TEST_F(ControlsTest, AHandlerThatRaisesIsShownAndTheFormStillClosesWithTheButtonsResult) {
    auto* ok = new TButton(form.get(), Client());
    ok->SetModalResult(mrOk);
    ok->OnClick = [](TObject*) { throw Exception(u"Falló el manejador."); };
    WhenModal([&](QWidget*) { QTest::mouseClick(ok, Qt::LeftButton); });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"Falló el manejador."});
}

TEST_F(ControlsTest, KeyPressSeesEachCharacterBeforeTheTextChanges) {
    auto* edit = new TEdit(form.get(), Client());
    std::vector<std::string> seen; // text before each key, then the key
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    // The key comes by reference, and what the handler leaves in it decides what is typed: zero
    // drops the character and another value replaces it.
    edit->OnKeyPress = [&](TObject*, char16_t& key) {
        seen.push_back(edit->text().toStdString() + "|" + static_cast<char>(key));
        if (key == u'x')
            key = 0; // swallowed
        else if (key == u'b')
            key = u'B'; // typed as another
    };
    ShowForm();
    edit->setFocus();
    // Traced through: 'a' meets an empty text and is typed, 'x' meets "a" and is dropped, 'b'
    // meets "a" and is typed as 'B'. The text ends as "aB" after two changes, because the dropped
    // key does not count as one.
    QTest::keyClicks(edit, "axb");
    EXPECT_EQ(edit->text(), QStringLiteral("aB"));
    EXPECT_EQ(seen, (std::vector<std::string>{"|a", "a|x", "a|b"}));
    EXPECT_EQ(changes, 2);
    edit->SetText(u"12"); // changes by code notify too
    EXPECT_EQ(changes, 3);
}

TEST_F(ControlsTest, CodeComboKeepsCodesBesideItemsAndReportsOnlyTheUsersPick) {
    auto* combo = new TCodeComboBox(form.get(), Client());
    combo->SetName(u"CmbCampos");
    combo->SetStyle(TComboBoxStyle::csDropDownList);
    combo->SetDropDownCount(15);
    combo->AddItem(u"Código", u"COD_TNOM");
    combo->AddItem(u"Nombre", u"NOM_TNOM");
    std::vector<std::string> events;
    combo->OnClick = [&](TObject*) { events.push_back("click " + U8(combo->Code())); };
    combo->OnChange = [&](TObject*) { events.push_back("change " + U8(combo->Code())); };
    // From here to the check for no events, the selection is moved by code alone. Neither event
    // may fire, although both handlers are already attached.
    combo->SetItemIndex(0);
    EXPECT_EQ(combo->Code(), u"COD_TNOM");
    EXPECT_TRUE(combo->SetCode(u"NOM_TNOM"));
    EXPECT_EQ(combo->Text(), u"Nombre");
    // An unknown code is answered with false and leaves the selection where it was, on item 1.
    EXPECT_FALSE(combo->SetCode(u"OTRO"));
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_TRUE(events.empty());
    ShowForm();
    combo->setFocus();
    // The selection moves up from item 1 to item 0. OnClick comes before OnChange, and both
    // handlers already read the new code.
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(events, (std::vector<std::string>{"click COD_TNOM", "change COD_TNOM"}));
    // Items and codes are parallel lists matched by position, so clearing must empty both. With
    // nothing selected the code is an empty string, not an error.
    combo->ClearItems();
    EXPECT_EQ(combo->Items().Count(), 0);
    EXPECT_EQ(combo->Codes().Count(), 0);
    EXPECT_EQ(combo->Code(), u"");
}

TEST_F(ControlsTest, MenuItemsRunTheirHandlersAndAreFoundByName) {
    auto* menu = new TMainMenu(form.get(), form.get());
    menu->SetName(u"MMnFrm");
    auto* archivo = new TMenuItem(form.get());
    archivo->SetName(u"Archivo1");
    archivo->SetCaption(u"&Archivo");
    menu->Add(archivo);
    auto* imprimir = new TMenuItem(form.get());
    imprimir->SetName(u"Imprimir1");
    imprimir->SetCaption(u"&Imprimir");
    archivo->Add(imprimir);
    int clicks = 0;
    // The handler serves two checks: it counts the runs, and on the second one it raises, to show
    // that an exception from a menu item ends as a shown message.
    imprimir->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, static_cast<TObject*>(imprimir));
        if (++clicks == 2)
            throw Exception(u"Sin impresora.");
    };
    EXPECT_EQ(form->MenuBar(), menu->MenuBar());
    EXPECT_EQ(form->FindComponent(u"Imprimir1"), imprimir);
    ASSERT_NE(archivo->SubMenu(), nullptr);
    // The submenu holds the item's own action, not a copy, so triggering that action is the same
    // as choosing the item.
    EXPECT_EQ(archivo->SubMenu()->actions().value(0), imprimir->Action());
    // A choice from the menu and a call from code must run the same handler. The first run passes
    // and the second raises, which gives two clicks and one message.
    imprimir->Action()->trigger();
    imprimir->Click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"Sin impresora."});
    auto* n1 = new TMenuItem(form.get());
    n1->SetCaption(u"-");
    archivo->Add(n1);
    EXPECT_TRUE(n1->Action()->isSeparator());
    EXPECT_EQ(n1->Action()->text(), QString()); // a line, not a section titled "-"
    // The item still answers with the dash it was given, although its action carries no text.
    EXPECT_EQ(n1->Caption(), u"-");
    // Freeing an item has to take it out of its parent's list and its action out of the Qt menu; a
    // leftover in either would point at a dead object.
    delete static_cast<TComponent*>(imprimir); // leaves its menu
    delete static_cast<TComponent*>(n1);
    EXPECT_EQ(archivo->Count(), 0);
    EXPECT_TRUE(archivo->SubMenu()->actions().isEmpty());
}

TEST_F(ControlsTest, SpeedButtonsTakeNoFocusAndClickFromCodeWhileHidden) {
    auto* button = new TSpeedButton(form.get(), Client());
    button->SetBounds(681, 19, 28, 28);
    button->SetFlat(true);
    QPixmap twoStates(40, 20);
    twoStates.fill(Qt::red);
    // With one glyph, the default, the whole 40 by 20 strip is the icon. Setting two glyphs
    // afterwards cuts it again, and the icon size becomes 20 by 20.
    button->SetGlyph(twoStates);
    button->SetNumGlyphs(2);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->iconSize(), QSize(20, 20));
    // Hiding the button must not stop a click made by code, so the counter still goes up.
    button->SetVisible(false);
    button->Click();
    EXPECT_EQ(clicks, 1);
    button->SetVisible(true);
    ShowForm();
    // A real click arrives through Qt's clicked signal and must run the handler once, not twice:
    // the counter goes from 1 to 2.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, AClientAlignedControlFillsTheScrollBoxAndFollowsItsSize) {
    auto* box = new TScrollBox(form.get(), Client());
    box->SetName(u"ScBFrm");
    box->SetBounds(0, 0, 400, 300);
    auto* pages = new TPageControl(form.get(), box->ClientArea());
    // These bounds are larger than the box. The client alignment set next has to override them, or
    // the page control would keep 848 by 410.
    pages->SetBounds(0, 0, 848, 410);
    pages->SetAlign(TAlign::alClient);
    ShowForm();
    EXPECT_EQ(pages->size(), box->viewport()->size());
    box->SetBounds(0, 0, 500, 350);
    // Pending resize and layout events are run first, so the comparison sees the settled sizes.
    QApplication::processEvents();
    EXPECT_EQ(pages->size(), box->viewport()->size());

    // Controls placed beyond the box make it scroll.
    auto* far = new TPanel(form.get(), box->ClientArea());
    far->SetBounds(10, 600, 50, 20);
    far->show();
    // The panel's top at 600 plus its height of 20 gives 620, the least height the inner area
    // needs to show all of it.
    EXPECT_EQ(box->ClientArea()->minimumHeight(), 620);
}

TEST_F(ControlsTest, TabOrderFollowsTheNumbersGiven) {
    auto* a = new TEdit(form.get(), Client());
    auto* b = new TEdit(form.get(), Client());
    auto* c = new TEdit(form.get(), Client());
    // The edits were created as a, b, c but are numbered c, a, b. Tab from c must therefore reach
    // a and then b, which creation order alone would not give.
    c->SetTabOrder(0);
    a->SetTabOrder(1);
    b->SetTabOrder(2);
    ShowForm();
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Tab);
    EXPECT_TRUE(a->hasFocus());
    QTest::keyClick(a, Qt::Key_Tab);
    EXPECT_TRUE(b->hasFocus());
}

} // namespace
