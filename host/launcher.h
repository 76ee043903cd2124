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

// Loads the module at path with login, shows its window, and waits until the window closes; with
// screenshot set, writes the window to that PNG file instead of waiting (with screenshotPage 0 or
// more, every page control of the window shows that page first). Unloads the module in every case
// once its load entry was called. Errors go to dialogs. Returns 0 on success, 1 when something
// failed. Needs a QApplication.
int RunModule(const QString& path, const HostLogin& login, const QString& screenshot,
              IDialogService& dialogs, int screenshotPage = -1);

// The whole host after QApplication exists: options, login (command line or dialog), module.
// Returns the process exit code.
int RunHost(const QStringList& args);
