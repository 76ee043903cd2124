#pragma once
// The dialog service: every question the system asks the user (message boxes, message dialogs,
// confirmations, the files to write or read) goes through it, so logic runs headless and tests
// answer for the user in one place. The Qt implementation lives in platform/ui; the console one
// here is what runs until a user interface installs its own.
#include "platform/core/ustring.h"
#include <cstdint>
#include <initializer_list>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

// A set of buttons: TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}.
class TMsgDlgButtons {
public:
    TMsgDlgButtons() = default;
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (TMsgDlgBtn b : buttons)
            bits_ |= Bit(b);
    }
    bool Contains(TMsgDlgBtn b) const { return (bits_ & Bit(b)) != 0; }
    bool Empty() const { return bits_ == 0; }
    bool operator==(const TMsgDlgButtons&) const = default;

private:
    static std::uint32_t Bit(TMsgDlgBtn b) { return 1u << static_cast<unsigned>(b); }
    std::uint32_t bits_ = 0;
};

// Modal results, with the platform's values.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrHelp = 9;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

// The modal result that pressing b gives.
TModalResult ModalResultOf(TMsgDlgBtn b);

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // A plain message box with an OK button.
    virtual void ShowMessage(const UnicodeString& text) = 0;
    // A message dialog with the icon of type and the given buttons (OK alone when empty); returns
    // the modal result of the button pressed, mrCancel when the dialog was closed otherwise.
    virtual TModalResult MessageDlg(const UnicodeString& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons) = 0;
    // The file to write: `caption` titles the picker, `suggested` is the name it starts from,
    // `filters` the kinds of file offered, separated by ";;" ("Archivos CSV (*.csv);;Hojas de
    // cálculo XLSX (*.xlsx)"). A name picked without an extension takes the one of the kind
    // chosen. Empty when the user cancelled.
    virtual UnicodeString SaveFileName(const UnicodeString& caption, const UnicodeString& suggested,
                                       const UnicodeString& filters) = 0;
    // An existing file to read, the picker starting at `start` (a file or a folder; may be
    // empty). Empty when the user cancelled.
    virtual UnicodeString OpenFileName(const UnicodeString& caption, const UnicodeString& start,
                                       const UnicodeString& filters) = 0;
};

// Asks `text` with Sí and No; true when the user said Sí.
bool Confirm(IDialogService& dialogs, const UnicodeString& text);

// Writes every message to standard error and answers without asking: Cancel, else No, else OK,
// else the first button offered, and no file, so that nothing is confirmed or written on the
// user's behalf.
class ConsoleDialogService : public IDialogService {
public:
    void ShowMessage(const UnicodeString& text) override;
    TModalResult MessageDlg(const UnicodeString& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override;
    UnicodeString SaveFileName(const UnicodeString& caption, const UnicodeString& suggested,
                               const UnicodeString& filters) override;
    UnicodeString OpenFileName(const UnicodeString& caption, const UnicodeString& start,
                               const UnicodeString& filters) override;
};
