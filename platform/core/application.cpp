/*
 * Routes errors to a dialog service and tracks the objects CreateForm makes. An object's owner
 * insertion comes first, then Created records it, and when it leaves the owner's list Notification
 * drops the record. The lifecycle hook hears of both ends, with the list updated before each call.
 */
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include <algorithm>
#include <cstdio>

TApplication::TApplication() {
    SetName(u"Application");
}

TApplication::~TApplication() {
    // Free what is left here, while the hook and the dialog service still exist.
    DestroyComponents();
}

// Reports the console service as null, so handing the result back later restores the earlier state
// in either case.
IDialogService* TApplication::SetDialogService(IDialogService* service) {
    IDialogService* previous = dialogs_ == &console_ ? nullptr : dialogs_;
    dialogs_ = service ? service : &console_;
    return previous;
}

void TApplication::HandleException(std::exception_ptr e) noexcept {
    UnicodeString message;
    try {
        if (e)
            std::rethrow_exception(e);
        return;
    } catch (const EAbort&) {
        // EAbort ends the work silently, with no dialog.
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

void TApplication::Created(TComponent* c) {
    created_.push_back(c);
    if (hook_)
        hook_(TLifecycleEvent::Created, c->Name());
}

void TApplication::Notification(TComponent* c, TOperation op) {
    if (op != TOperation::opRemove)
        return;
    // Owned components that CreateForm did not make are not in created_ and are ignored.
    auto it = std::find(created_.begin(), created_.end(), c);
    if (it == created_.end())
        return;
    created_.erase(it);
    // Destroying() tells a freed object from one merely taken out by RemoveComponent, which is
    // dropped without an event.
    if (c->Destroying() && hook_)
        hook_(TLifecycleEvent::Destroyed, c->Name());
}

TApplication& Application() {
    // Deliberately never destroyed: see the note in the header.
    static TApplication* app = new TApplication;
    return *app;
}
