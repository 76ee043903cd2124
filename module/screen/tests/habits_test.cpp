// The keys a clerk brings from other programs: Ctrl+S saves whatever is pending wherever the
// focus is, Ctrl+P, Ctrl+F, Ctrl+H and F1 open their windows, Ctrl+Q and Alt+F4 leave asking about
// pending changes, Escape closes the preview and the history; the master grid keeps Tab inside a
// company's row and follows the company with the keyboard as with the mouse; the menu panel's
// ✓ and ✗ act on whatever is pending.
#include "framework/frmformamaestro.h"
#include "framework/zscmbcodigo.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/accessiblenames.h"
#include "platform/ui/dbnavigator.h"
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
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
    // The preview's own key, whatever holds the focus: sent to the find field it was sometimes not
    // the preview's to close when the listing came back quicker than the window's activation.
    QTest::keyClick(preview, Qt::Key_Escape);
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
    const QPointer<QWidget> historyShown = history; // deleted once closed
    Press(history, Qt::Key_Escape);
    EXPECT_TRUE(!historyShown || !historyShown->isVisible());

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

TEST_F(Habits, TheStatusBarSaysWhatTheLastSaveDidWhatIsPendingAndWhereTheClerkIs) {
    ShowDetail();
    auto* grid = W<TDBGrid>("DBGDetalle");
    ToDaysOfPeriodRow();
    TypeIntoCell(grid, "DIA_PERI", QStringLiteral("24"));
    EXPECT_EQ(W<QLabel>("LblPendiente")->text(),
              QStringLiteral("Sin guardar: 1 fecha de convención"));
    Press(form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(W<QLabel>("LblGuardado")->text(), QStringLiteral("Guardado: 1 fecha de convención"));
    EXPECT_TRUE(W<QLabel>("LblPendiente")->text().isEmpty());
    const QString company = W<TZsCmbCodigo>("cmbEmpresa")->currentText().trimmed();
    EXPECT_EQ(W<QLabel>("LblEmpresa")->text(), QStringLiteral("Empresa 2 - ") + company);
    EXPECT_EQ(W<QLabel>("LblUsuario")->text(), QStringLiteral("Usuario ANA"));
    EXPECT_EQ(W<QLabel>("LblServidor")->text(), QStringLiteral("Servidor local"));
    // In the menu panel's free room: nothing designed moves, the window keeps its size.
    EXPECT_EQ(form->size(), QSize(866, 522));
    const QRect box = W("cmbEmpresa")->geometry(), logo = W("PnlZorvan")->geometry();
    for (const char* area : {"StbFrm", "StbSesion"}) {
        const QRect r = W(area)->geometry();
        EXPECT_GT(r.left(), box.right()) << area;
        EXPECT_LT(r.right(), logo.left()) << area;
    }
    EXPECT_GT(W("StbSesion")->geometry().left(), W("spbHistorial")->geometry().right());
}

// Every control a user reaches by Tab, in a window, has a name for a screen reader.
void ExpectNamed(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->focusPolicy() == Qt::NoFocus ||
            !(w->focusPolicy() & Qt::TabFocus) || w->isWindow() ||
            qobject_cast<QAbstractScrollArea*>(w->parentWidget()) ||
            qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
            qobject_cast<QComboBox*>(w->parentWidget())) // parts of a named control
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << window->objectName().toStdString() << ": " << w->objectName().toStdString() << " ("
            << w->metaObject()->className() << ")";
    }
}

TEST_F(Habits, EveryWindowsControlsHaveNamesAndTheWindowsTheirRoles) {
    Show();
    NameControls(form);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form)->role(), QAccessible::Window);
    ExpectNamed(form);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(W("cmbEmpresa"))->text(QAccessible::Name),
              QStringLiteral("Empresa"));
    // Fields nobody types into are passed by with Tab.
    EXPECT_FALSE(W("DBEdit4")->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(W("DBEdit2")->focusPolicy() & Qt::TabFocus);

    // The lookup, while it shows.
    bool lookupChecked = false;
    WhenModal([&](QWidget* lookup) {
        struct CloseIt {
            QWidget* w;
            ~CloseIt() { w->close(); }
        } close{lookup};
        EXPECT_EQ(QAccessible::queryAccessibleInterface(lookup)->role(), QAccessible::Dialog);
        ExpectNamed(lookup);
        for (const char* name : {"edtBusqueda", "edtValor", "SpeedButton1", "DBGrid1"}) {
            QWidget* w = lookup->findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(w, nullptr) << name;
            EXPECT_FALSE(
                QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty())
                << name;
        }
        lookupChecked = true;
    });
    W<QAbstractButton>("ZPFCOD_TNOM")->click();
    EXPECT_TRUE(lookupChecked);

    // The preview.
    W<QAbstractButton>("spbPreview")->click();
    QWidget* preview = Window("ReportPreview");
    ASSERT_NE(preview, nullptr);
    for (const char* name : {"spnPage", "edtFind"})
        EXPECT_FALSE(
            QAccessible::queryAccessibleInterface(preview->findChild<QWidget*>(QLatin1String(name)))
                ->text(QAccessible::Name)
                .isEmpty())
            << name;
    preview->close();

    // The history.
    W<QAbstractButton>("spbHistorial")->click();
    QWidget* history = Window("FrmHistorial");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(history)->role(), QAccessible::Dialog);
    ExpectNamed(history);
    history->close();
}

} // namespace
