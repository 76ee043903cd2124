// "Historial de cambios" through the screen: the key, the button and the menu entry open the
// history of the row with the focus; its lines are filtered, exported, and an old value is put
// back as an ordinary edit that the record rules and the server see.
#include "framework/frmformamaestro.h"
#include "framework/znavegador.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/menus.h"
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <cstdlib>

using namespace zsrvtest;

namespace {

class History : public Screen {
protected:
    QDialog* Dialog() const {
        for (QDialog* d : form->findChildren<QDialog*>(QStringLiteral("FrmHistorial")))
            if (d->isVisible())
                return d;
        return nullptr;
    }
    QTableWidget* Table() const {
        QDialog* d = Dialog();
        return d ? d->findChild<QTableWidget*>(QStringLiteral("TblHistorial")) : nullptr;
    }
    void CloseDialog() {
        if (QDialog* d = Dialog())
            d->close();
        QApplication::processEvents();
    }
    // The rows of the dialog's table as shown: date, user, operation, field, before, after.
    std::vector<std::vector<QString>> Lines() const {
        std::vector<std::vector<QString>> out;
        QTableWidget* t = Table();
        if (!t)
            return out;
        for (int r = 0; r < t->rowCount(); ++r) {
            auto& line = out.emplace_back();
            for (int c = 0; c < t->columnCount(); ++c)
                line.push_back(t->item(r, c) ? t->item(r, c)->text() : QString());
        }
        return out;
    }
    // Lines of one field, by its label.
    std::vector<std::vector<QString>> LinesOf(const QString& label) const {
        std::vector<std::vector<QString>> out;
        for (auto& l : Lines())
            if (l[3] == label)
                out.push_back(l);
        return out;
    }
    // Ctrl+H on the form, active again as after a dialog.
    void PressHistoryKey() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        QTest::keyClick(form, Qt::Key_H, Qt::ControlModifier);
        QApplication::processEvents();
    }
    static QWidget* ShownPreview() {
        QWidget* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("ReportPreview") && w->isVisible())
                found = w;
        if (!found)
            for (QWidget* w : QApplication::allWidgets())
                if (w->objectName() == QStringLiteral("ReportPreview") && w->isVisible())
                    found = w;
        return found;
    }
    void SetDays(int days) {
        TDataSet* d = Detail();
        d->Edit();
        d->FieldByName(u"DIA_PERI")->SetValue(Variant(static_cast<std::int16_t>(days)));
        d->Post();
        QApplication::processEvents();
    }
};

TEST_F(History, KeyOnTheDetailGridShowsThatRowsChangesNewestFirst) {
    ShowDetail();
    ToDaysOfPeriodRow();
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    const QString before =
        Detail()->FieldByName(u"DIA_PERI")->AsString().empty()
            ? QString()
            : QString::fromStdU16String(Detail()->FieldByName(u"DIA_PERI")->AsString());
    SetDays(21);
    SetDays(22);
    ASSERT_EQ(ServerDays(conv).AsInteger(), 22);
    W<TDBGrid>("DBGDetalle")->setFocus();
    PressHistoryKey();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->windowTitle().contains(QStringLiteral("Fecha de convención")));
    const auto days = LinesOf(QStringLiteral("Días Período"));
    ASSERT_GE(days.size(), 2u);
    // newest first: 21 -> 22, then 15/30 -> 21
    EXPECT_EQ(days[0][1], QStringLiteral("ANA"));
    EXPECT_EQ(days[0][2], QStringLiteral("Modificación"));
    EXPECT_EQ(days[0][4], QStringLiteral("21"));
    EXPECT_EQ(days[0][5], QStringLiteral("22"));
    EXPECT_EQ(days[1][4], before);
    EXPECT_EQ(days[1][5], QStringLiteral("21"));
    // Each edit once, by the fields the clerk changed: the stamps are its user and time, not
    // lines of their own; the start of the history is there.
    EXPECT_TRUE(LinesOf(QStringLiteral("Usuario")).empty());
    EXPECT_EQ(Lines().back()[2], QStringLiteral("Estado inicial"));
    // The audit field's operation codes read as words.
    for (const auto& line : LinesOf(QStringLiteral("Operación")))
        for (const QString& value : {line[4], line[5]})
            EXPECT_TRUE(value.isEmpty() || value == QStringLiteral("Alta") ||
                        value == QStringLiteral("Modificación") || value == QStringLiteral("Baja"))
                << value.toStdString();
    // No line of another row: the convention date's own value never changes here.
    EXPECT_EQ(LinesOf(QStringLiteral("Fecha de Convención")).size(), 1u);

    // The picture in the documentation (scripts/screenshot.sh).
    if (const char* shot = std::getenv("ZV_HISTORY_SHOT"))
        Dialog()->grab().save(QString::fromUtf8(shot));

    // Filters: one field, then a date range with nothing in it.
    auto* campo = Dialog()->findChild<QComboBox*>(QStringLiteral("CmbCampo"));
    ASSERT_NE(campo, nullptr);
    campo->setCurrentIndex(campo->findText(QStringLiteral("Días Período")));
    EXPECT_EQ(Lines().size(), days.size());
    auto* desde = Dialog()->findChild<QDateEdit*>(QStringLiteral("EdtDesde"));
    auto* hasta = Dialog()->findChild<QDateEdit*>(QStringLiteral("EdtHasta"));
    hasta->setDate(QDate::currentDate().addDays(400));
    desde->setDate(QDate::currentDate().addDays(300));
    EXPECT_TRUE(Lines().empty());
    CloseDialog();
}

TEST_F(History, RestoringAValueIsAnEditTheServerStoresAndTheHistoryShows) {
    ShowDetail();
    ToDaysOfPeriodRow();
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    SetDays(21);
    SetDays(22);
    W<TDBGrid>("DBGDetalle")->setFocus();
    QTest::mouseClick(W<QToolButton>("spbHistorial"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_NE(Table(), nullptr);
    auto* restore = Dialog()->findChild<QPushButton*>(QStringLiteral("BtnRestaurar"));
    ASSERT_NE(restore, nullptr);
    // The newest line of the number of days: 21 -> 22.
    int row = -1;
    for (int r = 0; r < Table()->rowCount() && row < 0; ++r)
        if (Table()->item(r, 3)->text() == QStringLiteral("Días Período"))
            row = r;
    ASSERT_GE(row, 0);
    Table()->selectRow(row);
    ASSERT_TRUE(restore->isEnabled());
    // The stamps stand beside each change, never as changes of their own.
    for (const char16_t* audit : {u"ACT_USUA", u"ACT_HORA", u"ACT_ESTA"})
        EXPECT_TRUE(LinesOf(ToQString(Detail()->FieldByName(audit)->DisplayLabel())).empty())
            << U8(audit);
    QTest::mouseClick(restore, Qt::LeftButton);
    QApplication::processEvents();
    // An ordinary edit: on the screen, pending, until ✓ saves it.
    EXPECT_EQ(ServerDays(conv).AsInteger(), 22);
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 21);
    EXPECT_EQ(Detail()->FieldByName(u"ACT_ESTA")->AsString(), u"M");
    CloseDialog();
    QTest::mouseClick(W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbPost), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(ServerDays(conv).AsInteger(), 21);
    EXPECT_FALSE(form->HayCambiosPendientes());
    W<TDBGrid>("DBGDetalle")->setFocus();
    PressHistoryKey();
    ASSERT_NE(Table(), nullptr);
    const auto days = LinesOf(QStringLiteral("Días Período"));
    ASSERT_FALSE(days.empty());
    EXPECT_EQ(days[0][4], QStringLiteral("22"));
    EXPECT_EQ(days[0][5], QStringLiteral("21"));
    CloseDialog();

    // The record rules see it: with the day type "Fijo" a number of days is refused.
    Detail()->Edit();
    Detail()->FieldByName(u"TIP_DIAS")->SetValue(Variant(UnicodeString(u"F")));
    Detail()->Post();
    QApplication::processEvents();
    ASSERT_TRUE(ServerDays(conv).IsNull());
    W<TDBGrid>("DBGDetalle")->setFocus();
    PressHistoryKey();
    ASSERT_NE(Table(), nullptr);
    row = -1;
    for (int r = 0; r < Table()->rowCount() && row < 0; ++r)
        if (Table()->item(r, 3)->text() == QStringLiteral("Días Período") &&
            !Table()->item(r, 4)->text().isEmpty())
            row = r;
    ASSERT_GE(row, 0);
    Table()->selectRow(row);
    dialogs.shown.clear();
    QTest::mouseClick(restore = Dialog()->findChild<QPushButton*>(QStringLiteral("BtnRestaurar")),
                      Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back(), u"Tipo días debe ser nulo.");
    EXPECT_TRUE(ServerDays(conv).IsNull());
    CloseDialog();
    Detail()->Cancel();
}

TEST_F(History, MenuEntryOnTheGeneralPageShowsTheMasterRowAndExportsIt) {
    Show();
    auto* menu = dynamic_cast<TMenuItem*>(form->FindComponent(u"HistorialCambios1"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Caption(), u"&Historial de cambios");
    W<QWidget>("DBEdit1")->setFocus();
    menu->Click();
    QApplication::processEvents();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->windowTitle().contains(QStringLiteral("empresa 2")));
    const auto minimum = LinesOf(QStringLiteral("Fecha Mínima"));
    ASSERT_EQ(minimum.size(), 1u);
    EXPECT_EQ(minimum[0][2], QStringLiteral("Estado inicial"));
    EXPECT_EQ(minimum[0][5], QStringLiteral("01/01/2000"));

    // Exported as the grid exports: to the file the user picks, titles first.
    TempDir dir;
    const UnicodeString file = ustr::FromUtf8(dir.Path() + "/historial.csv");
    dialogs.files.push_back(file);
    QTest::mouseClick(Dialog()->findChild<QPushButton*>(QStringLiteral("BtnExportar")),
                      Qt::LeftButton);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].Caption, u"Exportar a CSV");
    QFile csv(QString::fromStdU16String(file));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines =
        QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(static_cast<std::size_t>(lines.size()), Lines().size() + 1);
    EXPECT_EQ(lines[0], QStringLiteral("Fecha y hora;Usuario;Operación;Campo;Valor "
                                       "anterior;Valor nuevo;Dirección"));
    EXPECT_TRUE(lines.filter(QStringLiteral(";Fecha Mínima;;01/01/2000;")).size() == 1);
    CloseDialog();
}

} // namespace

namespace {

// "Vista preliminar a una fecha...": the moment asked for, then the listing as of it.
TEST_F(History, PreviewAtAMomentAsksForItAndShowsTheListingOfThen) {
    Show();
    auto* menu = dynamic_cast<TMenuItem*>(form->FindComponent(u"VistaVigente1"));
    ASSERT_NE(menu, nullptr);
    menu->Click();
    QApplication::processEvents();
    QDialog* ask = form->findChild<QDialog*>(QStringLiteral("FrmVigentes"));
    ASSERT_NE(ask, nullptr);
    auto* moment = ask->findChild<QDateTimeEdit*>(QStringLiteral("EdtVigentes"));
    ASSERT_NE(moment, nullptr);
    moment->setDateTime(QDateTime(QDate(2099, 12, 31), QTime(23, 59)));
    QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("BtnAceptar")), Qt::LeftButton);
    QApplication::processEvents();
    QWidget* preview = ShownPreview();
    ASSERT_NE(preview, nullptr) << (dialogs.shown.empty() ? std::string()
                                                          : ustr::ToUtf8(dialogs.shown.back()));
    // The preview's own field shows the moment, and another moment replaces the preview.
    auto* field = preview->findChild<QDateTimeEdit*>(QStringLiteral("edtVigentes"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->dateTime(), QDateTime(QDate(2099, 12, 31), QTime(23, 59)));
    field->setDateTime(QDateTime(QDate(2098, 1, 1), QTime(8, 0)));
    QPointer<QWidget> first(preview);
    QTest::mouseClick(preview->findChild<QToolButton*>(QStringLiteral("btnVigentes")),
                      Qt::LeftButton);
    QApplication::processEvents();
    preview = ShownPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_EQ(preview->findChild<QDateTimeEdit*>(QStringLiteral("edtVigentes"))->dateTime(),
              QDateTime(QDate(2098, 1, 1), QTime(8, 0)));
    preview->close();
    QApplication::processEvents();

    // The preview of today's listing has the field too. It is shown once the click returns; a
    // look from the event loop during the click could come while the listing is still built.
    QTest::mouseClick(W<QToolButton>("spbPreview"), Qt::LeftButton);
    QWidget* today = ShownPreview();
    ASSERT_NE(today, nullptr);
    EXPECT_NE(today->findChild<QToolButton*>(QStringLiteral("btnVigentes")), nullptr);
    today->close();
    QApplication::processEvents();

    // A moment before the history began is said, and nothing is shown.
    menu->Click();
    QApplication::processEvents();
    ask = VisibleDialog("FrmVigentes");
    ASSERT_NE(ask, nullptr);
    ask->findChild<QDateTimeEdit*>(QStringLiteral("EdtVigentes"))
        ->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    dialogs.shown.clear();
    QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("BtnAceptar")), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_NE(dialogs.shown.back().find(u"El historial de cambios comienza el"),
              UnicodeString::npos);
}

} // namespace
