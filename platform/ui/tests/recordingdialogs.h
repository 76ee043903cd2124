#pragma once
// A dialog service for tests: records every message instead of showing it, and answers every
// message dialog with answer.
#include "platform/core/dialogs.h"
#include <vector>

class RecordingDialogs : public IDialogService {
public:
    void ShowMessage(const UnicodeString& text) override { shown.push_back(text); }
    TModalResult MessageDlg(const UnicodeString& text, TMsgDlgType type, TMsgDlgButtons) override {
        shown.push_back(text);
        types.push_back(type);
        return answer;
    }
    std::vector<UnicodeString> shown;
    std::vector<TMsgDlgType> types; // of the message dialogs only
    TModalResult answer = mrOk;
};
