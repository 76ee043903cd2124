// The reconcile dialog on screen, answered with Qt Test's clicks.
#include "framework/qtreconciledialog.h"
#include "framework/reconciledialog.h"
#include "platform/core/application.h"
#include "platform/ui/qtdialogservice.h"
#include "platform/ui/tests/guiapp.h"
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A conflict with three kinds of field: FEC_CONV is the same everywhere, TIP_DIAS was changed only
// on the server (F to D), and DIA_PERI was empty and now has 15 on the server and 30 from the
// user. The values stand in the order original, server, yours, and the last flag is true only
// where the user's value differs from the original.
ReconcileRequest ModifiedRow() {
    ReconcileRequest r;
    r.DataSetName = u"QryNmGodtr";
    r.Message = u"El registro fue modificado o eliminado por otro usuario.";
    r.UpdateKind = TUpdateKind::ukModify;
    r.ServerRowExists = true;
    r.Fields = {
        {u"FEC_CONV", u"Fecha de Convención", Variant(dt::EncodeDate(2024, 1, 1)),
         Variant(dt::EncodeDate(2024, 1, 1)), Variant(dt::EncodeDate(2024, 1, 1)), false},
        {u"TIP_DIAS", u"Tipo Días", Variant(UnicodeString(u"F")), Variant(UnicodeString(u"D")),
         Variant(UnicodeString(u"F")), false},
        {u"DIA_PERI", u"Días Período", Variant::Null(), Variant(std::int16_t(15)),
         Variant(std::int16_t(30)), true},
    };
    return r;
}

QString CellText(QTableWidget* grid, int row, int col) {
    return grid->item(row, col)->text();
}

struct ButtonCase {
    const char* button;
    const char* text;
    TReconcileAction action;
};

// Google Test finds this by its name and prints the button instead of the raw bytes of the struct
// when a case is reported.
void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.button;
}

class ReconcileButtons : public ::testing::TestWithParam<ButtonCase> {};

// Clicks one button per case and checks the action returned. The handler only collects texts from
// the dialog's widgets; they are compared after Ask() returns.
TEST_P(ReconcileButtons, EachButtonGivesItsAction) {
    GuiApp();
    const ButtonCase& c = GetParam();
    QtReconcileDialog dialog;
    QStringList headers, row2;
    QString message, buttonText;
    WhenModal([&](QWidget* w) {
        auto* grid = w->findChild<QTableWidget*>(QStringLiteral("grdCampos"));
        ASSERT_NE(grid, nullptr);
        for (int i = 0; i < grid->columnCount(); ++i)
            headers << grid->horizontalHeaderItem(i)->text();
        // Row 2 is DIA_PERI, whose null original must show as an empty cell and not as a 0.
        for (int i = 0; i < grid->columnCount(); ++i)
            row2 << CellText(grid, 2, i);
        message = w->findChild<QLabel*>(QStringLiteral("lblMensaje"))->text();
        auto* b = w->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(b, nullptr);
        buttonText = b->text();
        QTest::mouseClick(b, Qt::LeftButton);
    });
    ReconcileAnswer a = dialog.Ask(ModifiedRow(), u"");
    EXPECT_EQ(a.Action, c.action);
    // Holds for Corregir too: nothing was retyped in the grid, so there is nothing to send.
    EXPECT_TRUE(a.Corrections.empty());
    EXPECT_EQ(buttonText, QString::fromUtf8(c.text));
    EXPECT_EQ(headers,
              (QStringList{QStringLiteral("Campo"), QStringLiteral("Valor original"),
                           QStringLiteral("Valor en el servidor"), QStringLiteral("Su valor")}));
    EXPECT_EQ(row2, (QStringList{QStringLiteral("Días Período"), QString(), QStringLiteral("15"),
                                 QStringLiteral("30")}));
    EXPECT_EQ(message, QStringLiteral("El registro fue modificado o eliminado por otro usuario."));
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ReconcileButtons,
    ::testing::Values(ButtonCase{"btnOmitir", "Omitir", TReconcileAction::raSkip},
                      ButtonCase{"btnCancelarCambios", "Cancelar cambios",
                                 TReconcileAction::raCancel},
                      ButtonCase{"btnCorregir", "Corregir", TReconcileAction::raCorrect},
                      ButtonCase{"btnRefrescar", "Refrescar", TReconcileAction::raRefresh},
                      ButtonCase{"btnCombinar", "Combinar", TReconcileAction::raMerge}),
    [](const auto& info) { return std::string(info.param.button); });

TEST(ReconcileDialogOnScreen, CorrectSendsOnlyTheValuesTheUserRetypedAndShowsThePreviousError) {
    GuiApp();
    QtReconcileDialog dialog;
    QString error;
    WhenModal([&](QWidget* w) {
        auto* grid = w->findChild<QTableWidget*>(QStringLiteral("grdCampos"));
        ASSERT_NE(grid, nullptr);
        error = w->findChild<QLabel*>(QStringLiteral("lblError"))->text();
        // Only the user's own column may be edited here; the server's value in column 2 is for
        // reading.
        EXPECT_TRUE(grid->item(1, 3)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(grid->item(1, 2)->flags() & Qt::ItemIsEditable);
        // Retypes the user's TIP_DIAS from F to D. DIA_PERI also differs from its original but is
        // left untouched in the grid, so it must not appear among the corrections.
        grid->item(1, 3)->setText(QStringLiteral("D"));
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnCorregir")),
                          Qt::LeftButton);
    });
    // The second argument is the error from the previous attempt, which the dialog shows above a
    // fresh try.
    ReconcileAnswer a = dialog.Ask(ModifiedRow(), u"'x' no es una fecha.");
    EXPECT_EQ(error, QStringLiteral("'x' no es una fecha."));
    EXPECT_EQ(a.Action, TReconcileAction::raCorrect);
    ASSERT_EQ(a.Corrections.size(), 1u);
    // Corrections refer to a field by its position in the request, so TIP_DIAS is 1, and carry the
    // text as typed, not converted.
    EXPECT_EQ(a.Corrections[0].Field, 1);
    EXPECT_EQ(a.Corrections[0].Text, u"D");
}

TEST(ReconcileDialogOnScreen, ARowGoneFromTheServerCannotBeMergedAndADeleteCannotBeCorrected) {
    GuiApp();
    QtReconcileDialog dialog;
    ReconcileRequest r = ModifiedRow();
    r.UpdateKind = TUpdateKind::ukDelete;
    r.ServerRowExists = false;
    for (auto& f : r.Fields) {
        // With the row gone and a delete requested, neither the server nor the user has a value to
        // show.
        f.Server = Variant();
        f.Yours = Variant();
    }
    // Each starts with the opposite of what is expected, so the test fails if the handler never
    // runs.
    bool merge = true, correct = true, goneShown = false;
    WhenModal([&](QWidget* w) {
        merge = w->findChild<QPushButton*>(QStringLiteral("btnCombinar"))->isEnabled();
        correct = w->findChild<QPushButton*>(QStringLiteral("btnCorregir"))->isEnabled();
        goneShown = w->findChild<QLabel*>(QStringLiteral("lblEliminado")) != nullptr;
        qobject_cast<QDialog*>(w)->reject(); // closed with the window's own button
    });
    ReconcileAnswer a = dialog.Ask(r, u"");
    EXPECT_FALSE(merge);
    EXPECT_FALSE(correct);
    EXPECT_TRUE(goneShown);
    // Closing the window without choosing counts as skipping the row.
    EXPECT_EQ(a.Action, TReconcileAction::raSkip);
}

// ReconcileDialog() picks its dialog from the dialog service in use at the time of the call: not
// the Qt one with the console service, the Qt one once the on-screen service is set.
TEST(ReconcileDialogChoice, TheScreenDialogAnswersWhenMessagesGoOnScreen) {
    GuiApp();
    ConsoleDialogService console;
    IDialogService* before = Application().SetDialogService(&console);
    EXPECT_EQ(dynamic_cast<QtReconcileDialog*>(&ReconcileDialog()), nullptr);
    QtDialogService onScreen;
    Application().SetDialogService(&onScreen);
    EXPECT_NE(dynamic_cast<QtReconcileDialog*>(&ReconcileDialog()), nullptr);
    // Both services are local variables, so the earlier one must be back before they are
    // destroyed. The checks above are EXPECTs, which do not return early and so cannot skip this
    // line.
    Application().SetDialogService(before);
}

} // namespace
