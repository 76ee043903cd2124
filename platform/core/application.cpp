#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include <cstdio>

TApplication::TApplication() { SetName(u"Application"); }

TApplication::~TApplication() {
    // Free what is left here, while the hook and the dialog service still exist.
    DestroyComponents();
}

IDialogService* TApplication::SetDialogService(IDialogService* service) {
    IDialogService* previous = dialogs_ == &console_ ? nullptr : dialogs_;
    dialogs_ = service ? service : &console_;
    return previous;
}

void TApplication::HandleException(std::exception_ptr e) noexcept {
    UnicodeString message;
    try {
        if (e) std::rethrow_exception(e);
        return;
    } catch (const Exception& ex) {
        message = ex.Message();
    } catch (const std::exception& ex) {
        message = ustr::FromUtf8(ex.what());
    } catch (...) {
        message = u"Error desconocido.";
    }
    try {
        dialogs_->MessageDlg(message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    } catch (...) {
        std::fprintf(stderr, "Error: %s\n", ustr::ToUtf8(message).c_str());
    }
}

void TApplication::Notification(TComponent* c, TOperation op) {
    if (op == TOperation::opRemove && c->Destroying()) Report(TLifecycleEvent::Destroyed, c->Name());
}

void TApplication::Report(TLifecycleEvent e, const UnicodeString& name) {
    if (hook_) hook_(e, name);
}

TApplication& Application() {
    // Deliberately never destroyed: see the note in the header.
    static TApplication* app = new TApplication;
    return *app;
}
