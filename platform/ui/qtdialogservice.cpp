/*
 * Puts messages, questions and file pickers on screen with Qt's modal dialogs and returns the
 * user's answer in platform types. Both file requests go through PickFile, told apart by its
 * accept mode, and ShowMessage goes through MessageDlg. MessageDlg adds its buttons from the
 * kButtons table and maps the clicked one back to its modal result. Each call builds its own
 * dialog and blocks until it closes, so nothing is kept between calls.
 */
#include "platform/ui/qtdialogservice.h"
#include "platform/ui/qtstring.h"
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <map>

namespace {

// The role lets Qt place the button by the desktop's convention, so table order alone does not fix
// where it appears. The table order does decide the default button in MessageDlg.
struct ButtonInfo {
    TMsgDlgBtn button;
    const char16_t* text;
    QMessageBox::ButtonRole role;
};

// In the platform's order of buttons.
const ButtonInfo kButtons[] = {
    {TMsgDlgBtn::mbYes, u"&Sí", QMessageBox::YesRole},
    {TMsgDlgBtn::mbNo, u"&No", QMessageBox::NoRole},
    {TMsgDlgBtn::mbOK, u"Aceptar", QMessageBox::AcceptRole},
    {TMsgDlgBtn::mbCancel, u"Cancelar", QMessageBox::RejectRole},
    {TMsgDlgBtn::mbAbort, u"&Anular", QMessageBox::RejectRole},
    {TMsgDlgBtn::mbRetry, u"&Reintentar", QMessageBox::AcceptRole},
    {TMsgDlgBtn::mbIgnore, u"&Ignorar", QMessageBox::AcceptRole},
    {TMsgDlgBtn::mbAll, u"&Todo", QMessageBox::AcceptRole},
    {TMsgDlgBtn::mbNoToAll, u"N&o a todo", QMessageBox::NoRole},
    {TMsgDlgBtn::mbYesToAll, u"Sí a &todo", QMessageBox::YesRole},
    {TMsgDlgBtn::mbHelp, u"A&yuda", QMessageBox::HelpRole},
    {TMsgDlgBtn::mbClose, u"&Cerrar", QMessageBox::RejectRole},
};

QString Title(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Advertencia");
    case TMsgDlgType::mtError:
        return QStringLiteral("Error");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("Información");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Confirmación");
    case TMsgDlgType::mtCustom:
        // A custom dialog has no title of its own and falls through to the application's display
        // name.
        break;
    }
    return QApplication::applicationDisplayName();
}

QMessageBox::Icon Icon(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// The file picked, or empty when the picker was cancelled; a name to write picked without an
// extension takes the first one of the kind of file chosen ("*.csv" of "Archivos CSV (*.csv)").
QString PickFile(QFileDialog::AcceptMode mode, const UnicodeString& caption,
                 const UnicodeString& start, const UnicodeString& filters) {
    // With no active window the parent is null, and the dialog opens as a top-level window of its
    // own.
    QFileDialog d(QApplication::activeWindow(), ToQString(caption), ToQString(start),
                  ToQString(filters));
    d.setObjectName(QStringLiteral("FileDialog"));
    d.setAcceptMode(mode);
    // Saving must accept a name that does not exist yet; opening insists on a file that does.
    d.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                  : QFileDialog::ExistingFile);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    QString file = d.selectedFiles().front();
    // The suffix is whatever follows the last dot: "datos" gets an extension, while "datos.txt"
    // and "informe.2024" stay as typed.
    if (mode == QFileDialog::AcceptSave && QFileInfo(file).suffix().isEmpty()) {
        // A word character must follow "*.", so a filter such as "*.*" gives no match and the name
        // stays without an extension.
        static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
        const auto m = pattern.match(d.selectedNameFilter());
        if (m.hasMatch())
            file += QLatin1Char('.') + m.captured(1);
    }
    return file;
}

} // namespace

UnicodeString QtDialogService::SaveFileName(const UnicodeString& caption,
                                            const UnicodeString& suggested,
                                            const UnicodeString& filters) {
    return FromQString(PickFile(QFileDialog::AcceptSave, caption, suggested, filters));
}

UnicodeString QtDialogService::OpenFileName(const UnicodeString& caption,
                                            const UnicodeString& start,
                                            const UnicodeString& filters) {
    return FromQString(PickFile(QFileDialog::AcceptOpen, caption, start, filters));
}

void QtDialogService::ShowMessage(const UnicodeString& text) {
    MessageDlg(text, TMsgDlgType::mtCustom, {TMsgDlgBtn::mbOK});
}

TModalResult QtDialogService::MessageDlg(const UnicodeString& text, TMsgDlgType type,
                                         TMsgDlgButtons buttons) {
    if (buttons.Empty())
        buttons = {TMsgDlgBtn::mbOK};
    QMessageBox box(Icon(type), Title(type), ToQString(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageDlg"));
    box.setWindowModality(Qt::ApplicationModal);
    // Keyed by the button object, because clickedButton() returns a pointer; the box itself owns
    // the buttons.
    std::map<QAbstractButton*, TModalResult> results;
    QAbstractButton* first = nullptr;
    // Walks the table, not the set asked for, so the first button does not depend on the caller:
    // {mbNo, mbYes} still makes Yes the default.
    for (const ButtonInfo& b : kButtons) {
        if (!buttons.Contains(b.button))
            continue;
        QPushButton* button = box.addButton(ToQString(b.text), b.role);
        results[button] = ModalResultOf(b.button);
        if (!first)
            first = button;
        // When both are present Close wins, as its row comes later.
        if (b.button == TMsgDlgBtn::mbCancel || b.button == TMsgDlgBtn::mbClose)
            box.setEscapeButton(button);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(first));
    box.exec();
    // A box closed without a button that is in the map counts as cancelled.
    auto it = results.find(box.clickedButton());
    return it == results.end() ? mrCancel : it->second;
}
