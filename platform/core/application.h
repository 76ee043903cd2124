#pragma once
// The application object. It owns the forms and data modules made by CreateForm until someone
// frees them, keeps the current company code in Tag, and is the error pump: an error that reaches
// a user event is caught by Guard and its message shown through the dialog service.
//
// Application() is the one process-wide instance, shared by the host, the module and the server
// object through this shared library. It is never destroyed: the host frees what it still owns
// (DestroyComponents) while the user interface is still up. Tests may make their own instances.
#include "platform/core/component.h"
#include "platform/core/dialogs.h"
#include <exception>
#include <functional>
#include <utility>
#include <vector>

enum class TLifecycleEvent { Created, Destroyed };

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Builds a T owned by this application, sets reference to it, and only then runs its start-up
    // (AfterConstruction), so the start-up can reach the object through reference. When the
    // start-up throws, the object is freed, reference goes back to null and the error goes on to
    // the caller; likewise when the constructor throws.
    template <class T> void CreateForm(T*& reference);

    // The dialog service in use; the console one until SetDialogService installs another. The
    // service is not owned and must outlive its installation; null puts the console one back.
    // Returns the service that was installed before.
    IDialogService& Dialogs() const { return *dialogs_; }
    IDialogService* SetDialogService(IDialogService* service);
    // True once a service other than the console one is installed.
    bool HasDialogService() const { return dialogs_ != &console_; }

    // Shows the message of the error e (the current one by default) as an error dialog. Never
    // throws: if showing fails, the message goes to standard error.
    void HandleException(std::exception_ptr e = std::current_exception()) noexcept;
    // Runs f; an error it raises is shown by HandleException and goes no further. True when f
    // finished without error.
    template <class F> bool Guard(F&& f) noexcept;
    // How many Guard calls are running now: above 0 while a user event's handler works, events
    // processed inside it included.
    int Guarding() const { return guarding_; }

    // Observer of the objects CreateForm makes: Created once one is built (before its start-up),
    // Destroyed when it is freed. Receives the object's Name. For checks of creation and
    // destruction order; empty function to stop.
    using LifecycleHook = std::function<void(TLifecycleEvent, const UnicodeString&)>;
    void SetLifecycleHook(LifecycleHook hook) { hook_ = std::move(hook); }

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    void Created(TComponent* c);
    ConsoleDialogService console_;
    IDialogService* dialogs_ = &console_;
    LifecycleHook hook_;
    std::vector<const TComponent*> created_; // made by CreateForm and not yet freed
    int guarding_ = 0;
};

TApplication& Application();

template <class T> void TApplication::CreateForm(T*& reference) {
    T* instance = nullptr;
    try {
        instance = new T(this);
    } catch (...) {
        reference = nullptr;
        throw;
    }
    reference = instance;
    Created(instance);
    try {
        instance->AfterConstruction();
    } catch (...) {
        reference = nullptr;
        delete instance;
        throw;
    }
}

template <class F> bool TApplication::Guard(F&& f) noexcept {
    struct Depth {
        int& n;
        explicit Depth(int& d) : n(d) { ++n; }
        ~Depth() { --n; }
    } depth(guarding_);
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}
