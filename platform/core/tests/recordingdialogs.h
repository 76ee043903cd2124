#pragma once
// The dialog service of the tests, the one place where they answer for the user: it records
// every message and question instead of showing it, answers every message dialog with `answer`
// and every file picker with the next of `files` (none left, or an empty one: the user
// cancelled).
#include "platform/core/dialogs.h"
#include <deque>
#include <stdexcept>
#include <vector>

class RecordingDialogs : public IDialogService {
public:
    struct FileQuestion {
        bool Save; // a file to write; else one to read
        UnicodeString Caption, Start, Filters;
    };

    void ShowMessage(const UnicodeString& text) override { shown.push_back(text); }
    TModalResult MessageDlg(const UnicodeString& text, TMsgDlgType type,
                            TMsgDlgButtons b) override {
        if (fail)
            throw std::runtime_error("no display");
        shown.push_back(text);
        types.push_back(type);
        buttons.push_back(b);
        if (type == TMsgDlgType::mtError)
            errors.push_back(text);
        return answer;
    }
    UnicodeString SaveFileName(const UnicodeString& caption, const UnicodeString& suggested,
                               const UnicodeString& filters) override {
        asked.push_back({true, caption, suggested, filters});
        return NextFile();
    }
    UnicodeString OpenFileName(const UnicodeString& caption, const UnicodeString& start,
                               const UnicodeString& filters) override {
        asked.push_back({false, caption, start, filters});
        return NextFile();
    }

    std::vector<UnicodeString> shown;    // every message, in order
    std::vector<TMsgDlgType> types;      // of the message dialogs only
    std::vector<TMsgDlgButtons> buttons; // likewise
    std::vector<UnicodeString> errors;   // the message dialogs of type mtError
    TModalResult answer = mrOk;
    std::deque<UnicodeString> files; // the user's picks, in order
    std::vector<FileQuestion> asked;
    bool fail = false; // a message dialog raises, as a display that is gone would

private:
    UnicodeString NextFile() {
        if (files.empty())
            return {};
        UnicodeString f = std::move(files.front());
        files.pop_front();
        return f;
    }
};
