// The screen without a mouse: the keys a clerk uses for a morning's work (Tab, F4 to the lookups
// and the date picker, Enter, Escape, the navigators' keys), tooltips on every tool button, and a
// name for assistive technology on every control.
#include "framework/frmformamaestro.h"
#include "framework/zpfield.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dbnavigator.h"
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace zsrvtest;

namespace {

using Keyboard = Screen;

// The window in front: the modal one, else the screen.
QWidget* Front() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QStringLiteral("FrmNmGotra"))
            return w;
    return nullptr;
}

// The control with the focus in the window in front, once that window has it. Offscreen no
// window manager hands the focus over when a dialog opens or closes: the test waits for it, and
// gives it back to the control that had it, as an activation does.
QWidget* Focused() {
    QWidget* front = Front();
    for (int i = 0; i < 3000 && front; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (f && f->window() == front)
            return f;
        if (QApplication::activeWindow() == front) {
            if (!front->focusWidget())
                return front; // nothing focused yet: Tab starts at the window
            front->focusWidget()->setFocus(Qt::ActiveWindowFocusReason);
            continue;
        }
        front->activateWindow();
        QTest::qWait(10); // until the activation has come through
    }
    ADD_FAILURE() << "no window in front has the focus";
    static QWidget none;
    return &none;
}

// Presses Tab until `name` has the focus (Ctrl+Tab out of a grid, where Tab moves between the
// cells); false when it never gets it.
bool TabTo(const char* name) {
    for (int i = 0; i < 60; ++i) {
        QWidget* f = Focused();
        if (f->objectName() == QLatin1String(name))
            return true;
        QTest::keyClick(f, Qt::Key_Tab,
                        qobject_cast<QAbstractItemView*>(f) ? Qt::ControlModifier : Qt::NoModifier);
    }
    return false;
}

void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Focused(), static_cast<Qt::Key>(key), mods);
    QApplication::processEvents();
}

TEST_F(Keyboard, AMorningsWorkWithTheKeyboardAlone) {
    Show();
    TDataSet* master = form->dtsFrm->DataSet();
    const int rows = master->RecordCount();

    // The company's parameters, typed over: the date and the configuration number.
    ASSERT_TRUE(TabTo("DBEdit1"));
    Key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Focused(), QStringLiteral("15/01/2021"));
    EXPECT_EQ(master->State(), TDataSetState::dsEdit);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused()->objectName(), QStringLiteral("DBEdit3"));
    Key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Focused(), QStringLiteral("7"));

    // Each payroll class from its lookup: F4 in the code, the class typed in the search box,
    // Enter to search, Enter on "Aceptar".
    const struct {
        const char* edit;
        const char* field;
        int code;
    } classes[] = {{"DBEdit2", "COD_TNO1", 3},
                   {"DBEdit5", "COD_TNO2", 2},
                   {"DBEdit7", "COD_TNO3", 4},
                   {"DBEdit9", "COD_TADM", 1}};
    for (const auto& c : classes) {
        ASSERT_TRUE(TabTo(c.edit)) << c.edit;
        bool shown = false;
        WhenModal(
            [&](QWidget* lookup) {
                struct CloseIfLeftOpen { // a failed step must not leave the test waiting
                    QPointer<QWidget> w;
                    ~CloseIfLeftOpen() {
                        if (w && w->isVisible())
                            w->close();
                    }
                } guard{lookup};
                shown = lookup->objectName() == QStringLiteral("Captura");
                if (!shown)
                    return;
                ASSERT_TRUE(TabTo("edtBusqueda"));
                QTest::keyClicks(Focused(), QString::number(c.code));
                Key(Qt::Key_Return); // searches
                ASSERT_TRUE(TabTo("BitBtnAceptar"));
                Key(Qt::Key_Return);
            },
            120000);
        Key(Qt::Key_F4);
        EXPECT_TRUE(shown) << c.edit;
        EXPECT_EQ(master->FieldByName(ustr::FromUtf8(c.field))->AsInteger(), c.code) << c.field;
        EXPECT_EQ(Focused()->objectName(), QLatin1String(c.edit)); // back where it was
    }

    // F4 in the date opens the date picker.
    ASSERT_TRUE(TabTo("DBEdit1"));
    Key(Qt::Key_F4);
    EXPECT_EQ(picker.askedBy.size(), 1u);
    EXPECT_EQ(master->FieldByName(u"FEC_MINI")->AsDateTime(), picker.answer);

    // Ctrl+S saves, on the server.
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(master->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(dialogs.shown.empty()) << U8(dialogs.shown.front());
    const DataPacket saved = demo->Ana()->AS_GetRecords(u"DtsPNmGotra", kGotraText, {});
    int found = 0;
    for (const auto& row : saved.Rows)
        if (row[FieldIndex(saved, u"COD_EMPR")].AsInteger() == 2) {
            ++found;
            EXPECT_EQ(row[FieldIndex(saved, u"FEC_MINI")].AsDateTime(), picker.answer);
            EXPECT_EQ(row[FieldIndex(saved, u"NUM_CONF")].AsInteger(), 7);
            for (const auto& c : classes)
                EXPECT_EQ(row[FieldIndex(saved, ustr::FromUtf8(c.field))].AsInteger(), c.code);
        }
    EXPECT_EQ(found, 1);

    // Ctrl+N would start a second row of the company: it is refused and said; Ctrl+E edits,
    // Escape takes the change back.
    Key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(master->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"La empresa 2 ya tiene parámetros"});
    dialogs.shown.clear();
    EXPECT_EQ(master->RecordCount(), rows);
    ASSERT_TRUE(TabTo("DBEdit3"));
    Key(Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(master->State(), TDataSetState::dsEdit);
    Key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Focused(), QStringLiteral("9"));
    Key(Qt::Key_Escape);
    EXPECT_EQ(master->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(master->FieldByName(u"NUM_CONF")->AsInteger(), 7);
    EXPECT_EQ(static_cast<QLineEdit*>(Focused())->text(), QStringLiteral("7"));

    // Ctrl+Tab to the "Detalle" page; there the navigator's keys move through the rows.
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(W<TPageControl>("PctNmGotra")->ActivePageIndex(), 1);
    ASSERT_TRUE(TabTo("DBGDetalle"));
    TDataSet* detail = Detail();
    ASSERT_GE(detail->RecordCount(), 3);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(detail->RecNo(), detail->RecordCount());
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(detail->RecNo(), 1);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(detail->RecNo(), 2);
    Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(detail->RecNo(), 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Keyboard, EveryToolButtonHasATooltipThatNamesItsKey) {
    Show();
    for (QToolButton* b : form->findChildren<QToolButton*>()) {
        if (!b->isVisibleTo(form) || !b->text().isEmpty() || b->objectName().isEmpty())
            continue;
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    }
    const struct {
        const char* button;
        const char* tip;
    } tips[] = {
        {"ZPFCOD_TNOM", "Buscar Clase Nómina 1 (F4)"},
        {"ZPField3", "Buscar Clase de Nómina Administrativos (F4)"},
        {"ZsFecha1", "Elegir la Fecha Mínima (F4)"},
        {"ZNvgdrFrm_nbPost", "Grabar cambios (Control+S)"},
        {"ZNvgdrFrm_nbFirst", "Primer registro (Control+Inicio)"},
        {"ZNavegador1_nbInsert", "Insertar registro (Control+N)"},
    };
    for (const auto& t : tips)
        EXPECT_EQ(W(t.button)->toolTip().toStdString(), t.tip) << t.button;
}

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

TEST_F(Keyboard, EveryControlHasANameForAScreenReaderAndTheGridsTheirHeaders) {
    ShowDetail();
    W<TPageControl>("PctNmGotra")->SetActivePageIndex(0);
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
        // Designed controls and the navigators' buttons; not the parts Qt builds inside them.
        if (!control || (!dynamic_cast<TComponent*>(w) && !w->objectName().contains(u'_')))
            continue;
        if (!w->isVisibleTo(w->window()) && !w->isVisibleTo(w->parentWidget()))
            continue;
        EXPECT_FALSE(AccessibleName(w).isEmpty()) << w->objectName().toStdString();
    }
    const struct {
        const char* control;
        const char* name;
    } names[] = {
        {"DBEdit1", "Fecha Mínima"},
        {"DBEdit3", "Núm. Configuración"},
        {"DBEdit2", "Clase Nómina 1"},
        {"DBEdit4", "Nombre Tipo Nómina 1"},
        {"ZPFCOD_TNOM", "Buscar Clase Nómina 1 (F4)"},
        {"ZNvgdrFrm_nbDelete", "Eliminar registro (Control+Suprimir)"},
        {"DBGDetalle", "Detalle"},
        {"DBGSubDetalle", "Subdetalle"},
    };
    for (const auto& n : names)
        EXPECT_EQ(AccessibleName(W(n.control)).toStdString(), n.name) << n.control;

    // A combo box reads its choice as its name on this desktop; the name set is what it is for.
    EXPECT_EQ(W("cmbEmpresa")->accessibleName(), QStringLiteral("Empresa"));

    // A grid reads its column titles as headers.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(W("DBGDetalle"));
    ASSERT_NE(grid, nullptr);
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->columnDescription(c);
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Fecha de Convención"),
                                    QStringLiteral("Tipo Días"), QStringLiteral("Días Período")}));
}

} // namespace

// A screen reader's view of a control must die with the control: loading the module again in the
// same process (a host that opens the screen twice) builds new controls where the old ones were.
TEST_F(Keyboard, NamesForAScreenReaderHoldWhenTheModuleIsLoadedAgain) {
    const auto askAll = [this] {
        int asked = 0;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            AccessibleName(w);
            ++asked;
        }
        return asked;
    };
    ASSERT_GT(askAll(), 0);
    for (int again = 0; again < 3; ++again) {
        TearDown();
        LoadModule(u"local", demo->Uri, u"");
        ASSERT_GT(askAll(), 0);
    }
    EXPECT_EQ(AccessibleName(W("DBEdit1")).toStdString(), "Fecha Mínima");
}
