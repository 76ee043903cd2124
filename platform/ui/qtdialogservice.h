#pragma once
// The dialog service on screen: QMessageBox, modal to the application, with Spanish buttons.
#include "platform/core/dialogs.h"

class QtDialogService : public IDialogService {
public:
    void ShowMessage(const UnicodeString& text) override;
    TModalResult MessageDlg(const UnicodeString& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override;
};
