#include "platform/core/dialogs.h"
#include <cstdio>

TModalResult ModalResultOf(TMsgDlgBtn b) {
    switch (b) {
    case TMsgDlgBtn::mbYes:
        return mrYes;
    case TMsgDlgBtn::mbNo:
        return mrNo;
    case TMsgDlgBtn::mbOK:
        return mrOk;
    case TMsgDlgBtn::mbCancel:
        return mrCancel;
    case TMsgDlgBtn::mbAbort:
        return mrAbort;
    case TMsgDlgBtn::mbRetry:
        return mrRetry;
    case TMsgDlgBtn::mbIgnore:
        return mrIgnore;
    case TMsgDlgBtn::mbAll:
        return mrAll;
    case TMsgDlgBtn::mbNoToAll:
        return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll:
        return mrYesToAll;
    case TMsgDlgBtn::mbHelp:
        return mrHelp;
    case TMsgDlgBtn::mbClose:
        return mrClose;
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return mrNone;
}

bool Confirm(IDialogService& dialogs, const UnicodeString& text) {
    return dialogs.MessageDlg(text, TMsgDlgType::mtConfirmation,
                              {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
}

void ConsoleDialogService::ShowMessage(const UnicodeString& text) {
    std::fprintf(stderr, "%s\n", ustr::ToUtf8(text).c_str());
}

TModalResult ConsoleDialogService::MessageDlg(const UnicodeString& text, TMsgDlgType type,
                                              TMsgDlgButtons buttons) {
    const char* kind = type == TMsgDlgType::mtError          ? "Error: "
                       : type == TMsgDlgType::mtWarning      ? "Advertencia: "
                       : type == TMsgDlgType::mtConfirmation ? "Confirmación: "
                                                             : "";
    std::fprintf(stderr, "%s%s\n", kind, ustr::ToUtf8(text).c_str());
    if (buttons.Empty())
        return mrOk;
    // The order of this list is the preference: Yes, No and Cancel together give mrCancel.
    for (TMsgDlgBtn b : {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbOK})
        if (buttons.Contains(b))
            return ModalResultOf(b);
    // Enumerator order decides here: mbRetry (5) comes before mbIgnore (6), so that pair gives
    // mrRetry. mbClose must stay the last enumerator, or later ones are not searched.
    for (int i = 0; i <= static_cast<int>(TMsgDlgBtn::mbClose); ++i)
        if (buttons.Contains(static_cast<TMsgDlgBtn>(i)))
            return ModalResultOf(static_cast<TMsgDlgBtn>(i));
    return mrOk;
}

UnicodeString ConsoleDialogService::SaveFileName(const UnicodeString& caption, const UnicodeString&,
                                                 const UnicodeString&) {
    std::fprintf(stderr, "%s: no se eligió archivo\n", ustr::ToUtf8(caption).c_str());
    return {};
}

UnicodeString ConsoleDialogService::OpenFileName(const UnicodeString& caption, const UnicodeString&,
                                                 const UnicodeString&) {
    std::fprintf(stderr, "%s: no se eligió archivo\n", ustr::ToUtf8(caption).c_str());
    return {};
}
