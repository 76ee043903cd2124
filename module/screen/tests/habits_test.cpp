// The keys a clerk brings from other programs: Ctrl+S saves whatever is pending wherever the
// focus is, Ctrl+P, Ctrl+F, Ctrl+H and F1 open their windows, Ctrl+Q and Alt+F4 leave asking about
// pending changes, Escape closes the preview and the history; the master grid keeps Tab inside a
// company's row and follows the company with the keyboard as with the mouse; the menu panel's
// ✓ and ✗ act on whatever is pending.
#include "framework/frmformamaestro.h"
#include "framework/zscmbcodigo.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/dbnavigator.h"
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace zsrvtest;

namespace {

using Habits = Screen;

QWidget* Window(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

// A key as the user presses it, at the control with the focus in `window`.
void Press(QWidget* window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* at = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(at, static_cast<Qt::Key>(key), mods);
    QApplication::processEvents();
}

TEST_F(Habits, CtrlSAndTheMenuPanelsTickSaveWhateverIsPendingWhereverTheFocusIs) {
    ShowDetail();
    auto* grid = W<TDBGrid>("DBGDetalle");
    ToDaysOfPeriodRow();
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    TypeIntoCell(grid, "DIA_PERI", QStringLiteral("21"));
    ASSERT_EQ(Detail()->State(), TDataSetState::dsEdit);
    auto* tick = W<QToolButton>("ZNvgdrFrm_nbPost");
    auto* cross = W<QToolButton>("ZNvgdrFrm_nbCancel");
    EXPECT_TRUE(tick->isEnabled()); // the master row is not in edit: the detail's row is
    EXPECT_TRUE(cross->isEnabled());

    // From the company box, far from any navigator.
    W("cmbEmpresa")->setFocus();
    Press(form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ServerDays(conv).AsInteger(), 21);
    EXPECT_FALSE(tick->isEnabled());
    EXPECT_TRUE(dialogs.shown.empty()) << U8(dialogs.shown.front());

    // ✓ of the menu panel saves the detail's row; ✗ takes a change back.
    TypeIntoCell(grid, "DIA_PERI", QStringLiteral("22"));
    ASSERT_TRUE(tick->isEnabled());
    tick->click();
    EXPECT_EQ(ServerDays(conv).AsInteger(), 22);
    TypeIntoCell(grid, "DIA_PERI", QStringLiteral("23"));
    ASSERT_TRUE(cross->isEnabled());
    cross->click();
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 22);
    EXPECT_EQ(ServerDays(conv).AsInteger(), 22);
    EXPECT_FALSE(cross->isEnabled());
}

TEST_F(Habits, KeysOpenThePreviewTheQueryTheHistoryAndTheHelp) {
    Show();
    W("DBEdit1")->setFocus();

    Press(form, Qt::Key_P, Qt::ControlModifier);
    QWidget* preview = Window("ReportPreview");
    ASSERT_NE(preview, nullptr);
    preview->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview));
    if (QWidget* find = preview->findChild<QWidget*>(QStringLiteral("edtFind"))) {
        find->setFocus(); // Escape closes it from any of its controls
        // Offscreen an activation of the screen may still come through after the preview's:
        // the key goes once the preview holds the focus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find->hasFocus(); }));
    }
    const QPointer<QWidget> shown = preview;
    Press(preview, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }));

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QString query;
    bool icon = false;
    WhenModal([&](QWidget* w) {
        query = w->objectName();
        icon = !w->windowIcon().isNull();
        w->close();
    });
    Press(form, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(query, QStringLiteral("QbeDialog"));
    EXPECT_TRUE(icon);

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    Press(form, Qt::Key_H, Qt::ControlModifier);
    QWidget* history = Window("FrmHistorial");
    ASSERT_NE(history, nullptr);
    history->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(history));
    Press(history, Qt::Key_Escape);
    EXPECT_FALSE(history->isVisible());

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    Press(form, Qt::Key_F1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0], TfrmFormaMaestro::TextoAyuda());
}

TEST_F(Habits, CtrlQAndAltF4LeaveAskingAboutPendingChanges) {
    Show();
    TDataSet* master = form->dtsFrm->DataSet();
    W("DBEdit3")->setFocus();
    master->Edit();
    master->FieldByName(u"NUM_CONF")->SetAsInteger(8);
    dialogs.answer = mrCancel;
    for (int key : {int(Qt::Key_Q), int(Qt::Key_F4)}) {
        dialogs.shown.clear();
        Press(form, key, key == Qt::Key_Q ? Qt::ControlModifier : Qt::AltModifier);
        EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"¿Desea guardar los cambios?"});
        EXPECT_TRUE(form->isVisible());
    }
    dialogs.answer = mrNo;
    Press(form, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Habits, TheMasterGridKeepsTabInItsRowAndFollowsTheCompanyByTheKeyboard) {
    Show();
    auto* grid = W<TDBGrid>("DBGFrm");
    auto* box = W<TZsCmbCodigo>("cmbEmpresa");
    TDataSet* master = grid->DataSet();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }));
    const int row = master->RecNo();
    const UnicodeString company = box->Code();
    grid->SetSelectedIndex(grid->Columns().Count() - 1);

    Press(form, Qt::Key_Tab);
    EXPECT_FALSE(grid->hasFocus());
    EXPECT_EQ(master->RecNo(), row);
    EXPECT_EQ(box->Code(), company);

    // Down moves to the next company's row, and the box shows that company.
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }));
    master->First();
    const int first = master->FieldByName(u"COD_EMPR")->AsInteger();
    Press(form, Qt::Key_Down);
    ASSERT_EQ(master->RecNo(), 2);
    const int next = master->FieldByName(u"COD_EMPR")->AsInteger();
    ASSERT_NE(next, first);
    EXPECT_EQ(box->Code(), ustr::IntToStr(next));
    EXPECT_EQ(Application().Tag(), next);
}

} // namespace
