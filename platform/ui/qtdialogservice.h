#pragma once
// The dialog service on screen: QMessageBox, modal to the application, with Spanish buttons;
// QFileDialog (objectName "FileDialog") for the files, in front of the active window.
#include "platform/core/dialogs.h"

class QtDialogService : public IDialogService {
public:
    void ShowMessage(const UnicodeString& text) override;
    TModalResult MessageDlg(const UnicodeString& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override;
    UnicodeString SaveFileName(const UnicodeString& caption, const UnicodeString& suggested,
                               const UnicodeString& filters) override;
    UnicodeString OpenFileName(const UnicodeString& caption, const UnicodeString& start,
                               const UnicodeString& filters) override;
};
