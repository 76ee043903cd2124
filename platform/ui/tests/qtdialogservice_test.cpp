/*
 * Opens the real message boxes of QtDialogService and answers them as a user would, by mouse or
 * key. The service's calls block while a box is open, so each answer is queued with WhenModal
 * beforehand; it copies what it needs from the box into local variables, which are checked once
 * the call has returned. The last test opens no box: it looks up Qt's own texts before, during and
 * after the life of a translations object.
 */
#include "platform/ui/qtdialogservice.h"
#include "platform/ui/qttranslations.h"
#include "platform/ui/tests/guiapp.h"
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The comparison is exact and includes the "&" that marks the shortcut letter: "&No" is found,
// "No" is not. Null when no button matches.
QAbstractButton* ButtonWithText(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

// name becomes the test's name, and click is the full button text in UTF-8, with its "&" where it
// has one.
struct ClickCase {
    const char* name;
    TMsgDlgButtons buttons;
    const char* click;
    TModalResult result;
};

class MessageDlgClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(MessageDlgClicks, TheButtonPressedGivesItsModalResult) {
    GuiApp();
    QtDialogService service;
    QStringList texts;
    QString shownText;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        // Copied while the box is open, for the check after MessageDlg has returned.
        shownText = box->text();
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
        // The label is decoded as UTF-8 because "&Sí" is not plain ASCII.
        QAbstractButton* target = ButtonWithText(box, QString::fromUtf8(GetParam().click));
        ASSERT_NE(target, nullptr) << GetParam().click;
        QTest::mouseClick(target, Qt::LeftButton);
    });
    EXPECT_EQ(service.MessageDlg(u"¿Desea borrar el registro?", TMsgDlgType::mtConfirmation,
                                 GetParam().buttons),
              GetParam().result);
    EXPECT_EQ(shownText, QStringLiteral("¿Desea borrar el registro?"));
}

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

// The last case passes an empty button set: the box must still offer "Aceptar" and give mrOk, so
// that it can be answered.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDlgClicks,
    ::testing::Values(
        ClickCase{"YesOfYesNo", {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, "&Sí", mrYes},
        ClickCase{"NoOfYesNo", {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, "&No", mrNo},
        ClickCase{
            "CancelOfOkCancel", {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, "Cancelar", mrCancel},
        ClickCase{"OkOfOkCancel", {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, "Aceptar", mrOk},
        ClickCase{"IgnoreOfAbortRetryIgnore",
                  {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore},
                  "&Ignorar",
                  mrIgnore},
        ClickCase{"OkWhenNoButtonsGiven", {}, "Aceptar", mrOk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageDlgKeys, EscapeCancelsAndErrorsShowTheErrorIcon) {
    GuiApp();
    QtDialogService service;
    // Starts at a value that differs from the expected one, so the check at the end also proves
    // that the queued action ran.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        // The key goes to the box itself and no button is clicked; with mbCancel among the
        // buttons, the result is that of Cancel.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(service.MessageDlg(u"Falla", TMsgDlgType::mtError,
                                 {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}),
              mrCancel);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(ShowMessageBox, ShowsThePlainTextWithOneButton) {
    GuiApp();
    QtDialogService service;
    // Zero cannot pass for the expected single button if the action never runs.
    int buttons = 0;
    QString text;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        buttons = static_cast<int>(box->buttons().size());
        text = box->text();
        // Return presses the default button, which closes the box and lets ShowMessage return.
        QTest::keyClick(box, Qt::Key_Return);
    });
    service.ShowMessage(u"[Error en TITULOS][Falta definicion de titulos]");
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(text, QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
}

} // namespace

namespace {

TEST(QtTranslations, QtsOwnTextsAreSpanishWhileInstalled) {
    GuiApp();
    // The starting point has to be untranslated, or the checks inside the block would prove
    // nothing.
    ASSERT_FALSE(QtTextsTranslated());
    {
        // The texts are Spanish for as long as this object lives; the end of the block destroys
        // it, and the lookups below must give English again.
        QtSpanishTranslations spanish;
        ASSERT_TRUE(spanish.Loaded()) << "Qt's Spanish translations are not installed";
        EXPECT_TRUE(QtTextsTranslated());
        // Two different translation contexts are looked up, the print dialog's and the page
        // setup's.
        EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Imprimir"));
        EXPECT_EQ(QCoreApplication::translate("QPageSetupWidget", "Margins"),
                  QStringLiteral("Márgenes"));
    }
    EXPECT_FALSE(QtTextsTranslated());
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Print"));
}

} // namespace
