// "Historial de este campo" in the context menu of a data edit and of a grid's cell: the history
// of that field of the row the control shows, on a demo database through protocol local.
#include "module/screen/tests/screentest.h"
#include "platform/ui/dbedit.h"
#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>

using namespace zsrvtest;

namespace {

class FieldHistory : public Screen {
protected:
    // A right click at `at` in `w` (a grid's cells: its viewport), and the menu it shows.
    QPointer<QMenu> RightClick(QWidget* w, QPoint at) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
        QApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static QAction* HistoryEntry(QMenu* menu) {
        return menu ? menu->findChild<QAction*>(QStringLiteral("HistorialDeEsteCampo")) : nullptr;
    }
    QDialog* Dialog() const {
        for (QDialog* d : form->findChildren<QDialog*>(QStringLiteral("FrmHistorial")))
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // The field column of every line shown, and the field the filter is on.
    std::vector<QString> FieldsShown() const {
        std::vector<QString> out;
        auto* t = Dialog()->findChild<QTableWidget*>(QStringLiteral("TblHistorial"));
        for (int r = 0; r < t->rowCount(); ++r)
            out.push_back(t->item(r, 3)->text());
        return out;
    }
    QString Filter() const {
        return Dialog()
            ->findChild<QComboBox*>(QStringLiteral("CmbCampo"))
            ->currentData()
            .toString();
    }
    // The menu closes itself once an entry is chosen, and deletes itself once closed.
    void Close(QPointer<QMenu> menu) {
        if (QDialog* d = Dialog())
            d->close();
        if (menu)
            menu->close();
        QApplication::processEvents();
    }
};

TEST_F(FieldHistory, AnEditOffersItsFieldsHistoryBesideItsOwnEntries) {
    Show();
    TDataSet* master = form->dtsFrm->DataSet();
    for (int conf : {7, 8}) {
        master->Edit();
        master->FieldByName(u"NUM_CONF")->SetValue(Variant(static_cast<std::int16_t>(conf)));
        master->Post();
        QApplication::processEvents();
    }
    auto* edit = W<TDBEdit>("DBEdit3");
    QPointer<QMenu> menu = RightClick(edit, edit->rect().center());
    ASSERT_NE(HistoryEntry(menu), nullptr);
    EXPECT_TRUE(HistoryEntry(menu)->isEnabled());
    EXPECT_GT(menu->actions().size(), 2); // the edit's own entries are still there
    HistoryEntry(menu)->trigger();
    QApplication::processEvents();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->windowTitle().contains(QStringLiteral("Parámetros de la empresa 2")));
    EXPECT_EQ(Filter(), QStringLiteral("NUM_CONF"));
    const std::vector<QString> fields = FieldsShown();
    EXPECT_GE(fields.size(), 2u);
    for (const QString& f : fields)
        EXPECT_EQ(f, QStringLiteral("Número Configuración"));
    Close(menu);

    // A class's name is looked up, not stored: it has no history of its own.
    auto* name = W<TDBEdit>("DBEdit4");
    menu = RightClick(name, name->rect().center());
    ASSERT_NE(HistoryEntry(menu), nullptr);
    EXPECT_FALSE(HistoryEntry(menu)->isEnabled());
    Close(menu);
}

TEST_F(FieldHistory, AGridCellMovesToItsRowAndShowsThatFieldEvenNeverChanged) {
    ShowDetail();
    for (Detail()->First(); !Detail()->Eof(); Detail()->Next())
        if (Detail()->FieldByName(u"FEC_CONV")->AsDateTime() == dt::EncodeDate(2024, 1, 1))
            break;
    ASSERT_EQ(Subdetail()->RecordCount(), 2);
    Subdetail()->First();
    auto* grid = W<TDBGrid>("DBGSubDetalle");
    int column = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() ==
            QStringLiteral("Fecha Final"))
            column = c;
    ASSERT_GE(column, 0);
    const QRect cell = grid->visualRect(grid->model()->index(1, column));
    QPointer<QMenu> menu = RightClick(grid->viewport(), cell.center());
    EXPECT_EQ(Subdetail()->RecNo(), 2);
    ASSERT_NE(HistoryEntry(menu), nullptr);
    ASSERT_TRUE(HistoryEntry(menu)->isEnabled());
    HistoryEntry(menu)->trigger();
    QApplication::processEvents();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->windowTitle().contains(QStringLiteral("desde el 01/07/2024")));
    EXPECT_EQ(Filter(), QStringLiteral("FEC_FINA"));
    for (const QString& f : FieldsShown())
        EXPECT_EQ(f, QStringLiteral("Fecha Final"));
    Close(menu);
}

} // namespace
