#pragma once
// What the host does with the module: load the library, call its load entry with the login
// values, show the window it returns, and on close unload it. Errors of the load reach the user
// through the dialog service; the host never stops on them.
#include "host/hostoptions.h"
#include <QString>

class IDialogService;

// The module's library; dlclose on destruction.
class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ~ModuleLibrary() { Close(); }
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // Raises Exception, with the loader's reason, when the library cannot be loaded.
    void Open(const QString& path);
    // Raises Exception when the library lacks the name.
    void* Symbol(const char* name) const;
    void Close();

private:
    void* handle_ = nullptr;
    QString path_;
};

// The module beside the host: in the host's folder, else in ../lib from it.
QString DefaultModulePath();

// What the host makes of the window without a user; all empty: show it and wait for its close.
struct HeadlessOutput {
    QString Screenshot;      // the window to this PNG file
    int ScreenshotPage = -1; // 0 or more: every page control of the window shows that page first
    QString Listing;         // the listing to this PDF file, printed through the window
    bool Copy = false;       // the window's "Copiar parámetros de otra empresa…" entry, which
                             // copies as the module's parameter string says (COPIAR_DE, SIMULAR)
};

// Loads the module at path with login and shows its window until it closes; with output set,
// writes the screenshot and then the listing instead of waiting. Unloads the module in every case
// once its load entry was called. Errors go to dialogs. Returns 0 on success (every file asked for
// written, the copy done), 1 when something failed, 3 when the copy was refused (nothing
// written); the copy's text goes to standard output. Needs a QApplication.
int RunModule(const QString& path, const HostLogin& login, const HeadlessOutput& output,
              IDialogService& dialogs);
inline int RunModule(const QString& path, const HostLogin& login, const QString& screenshot,
                     IDialogService& dialogs, int screenshotPage = -1) {
    return RunModule(path, login, HeadlessOutput{screenshot, screenshotPage, QString(), false},
                     dialogs);
}

// The login values of the command line completed for a headless run: with protocol local and no
// alias, the database remembered by the login dialog (or the first run's).
HostLogin CommandLineLogin(const HostOptions& options);

// The login of a run with the dialog: on the first run (the remembered embedded database does not
// exist yet) asks for the administrator and creates it with the demo data, then shows the login
// dialog. False when the user cancelled either dialog.
bool AskLogin(HostLogin& login);

// The whole host after QApplication exists: options, login (command line or dialog, the first
// run's database), module. Returns the process exit code.
int RunHost(const QStringList& args);
