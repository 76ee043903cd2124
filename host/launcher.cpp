/*
 * Runs the host from its arguments to its exit code. RunHost picks console or screen dialogs,
 * obtains the login from the command line or from AskLogin, and hands both to RunModule. RunModule
 * resolves the two library entries, loads the module, then either produces the requested outputs
 * or waits in the event loop. The teardown order matters: unload, destroy the remaining
 * components, put the dialog service back, and close the library last, because the earlier steps
 * can still run module code.
 */
#include "host/launcher.h"
#include "host/firstrun.h"
#include "host/hostsettings.h"
#include "host/listingexport.h"
#include "host/logindialog.h"
#include "module/CNmGotra.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/ui/menus.h"
#include "platform/ui/qtdialogservice.h"
#include "platform/ui/qtstring.h"
#include "platform/ui/qttranslations.h"
#include "platform/ui/windowplacement.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QSettings>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <memory>

#ifndef ZV_HOST_VERSION
#define ZV_HOST_VERSION "0"
#endif
#ifndef ZV_HOST_DATE
#define ZV_HOST_DATE ""
#endif

namespace {

// Ends the event loop when the watched window is hidden by a close (not by minimising).
class QuitWhenHidden : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Minimising from the window system arrives as a spontaneous hide, so it does not quit; a
        // hide made by the program itself does.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            QCoreApplication::quit();
        return QObject::eventFilter(watched, event);
    }
};

void ShowError(IDialogService& dialogs, const UnicodeString& text) {
    dialogs.MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

// The window's copy entry, chosen as a user would; the module copies as its parameter string
// says and leaves what it did in the window's properties "textoCopia" and "resultadoCopia".
// An error it raised was shown through the dialog service.
int CopyThroughScreen(QWidget* form, IDialogService& dialogs) {
    // A cross cast: TComponent is not a base of QWidget, so a window that isn't also a component
    // gives null and ends in the message below.
    auto* component = dynamic_cast<TComponent*>(form);
    auto* entry = component
                      ? dynamic_cast<TMenuItem*>(component->FindComponent(u"CopiarParametros1"))
                      : nullptr;
    if (!entry) {
        ShowError(dialogs, u"El módulo no tiene la entrada «Copiar parámetros de otra empresa…».");
        return 1;
    }
    // trigger() runs directly connected handlers before it returns; processEvents then delivers
    // what they queued, so the two properties are read after that.
    entry->Action()->trigger();
    QCoreApplication::processEvents();
    const QVariant text = form->property("textoCopia");
    const QVariant result = form->property("resultadoCopia");
    // A property that was never set reads as an invalid QVariant. Without both there is no outcome
    // to report, so nothing is printed and the copy counts as failed.
    if (!text.isValid() || !result.isValid())
        return 1;
    std::fputs(text.toString().toUtf8().constData(), stdout);
    std::fflush(stdout);
    return result.toInt();
}

} // namespace

void ModuleLibrary::Open(const QString& path) {
    // Releases a library opened earlier, so its handle is not lost when this one replaces it.
    Close();
    // RTLD_NOW makes an unresolved function fail here, with a reason, and not in the middle of a
    // later call. RTLD_LOCAL keeps the module's names out of the lookup for libraries loaded
    // afterwards.
    handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // Read once into a variable because dlerror() clears its message when read, and a second
        // call would return null.
        const char* why = dlerror();
        throw Exception(u"No se pudo cargar el módulo " + FromQString(path) + u": " +
                        ustr::FromUtf8(why ? why : "motivo desconocido"));
    }
    path_ = path;
}

void* ModuleLibrary::Symbol(const char* name) const {
    void* p = handle_ ? dlsym(handle_, name) : nullptr;
    if (!p)
        throw Exception(u"El módulo " + FromQString(path_) + u" no tiene la función " +
                        ustr::FromUtf8(name));
    return p;
}

void ModuleLibrary::Close() {
    if (handle_)
        dlclose(handle_);
    // Lets Close run twice: RunModule calls it and the destructor calls it again.
    handle_ = nullptr;
}

QString DefaultModulePath() {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/libCNmGotra.so");
    if (QFileInfo::exists(beside))
        return beside;
#ifdef ZV_INSTALLED_LIBDIR
    // Installed: the libraries' own folder, as seen from the programs' folder.
    const QString installed =
        QDir::cleanPath(dir + QStringLiteral("/" ZV_INSTALLED_LIBDIR "/libCNmGotra.so"));
    if (QFileInfo::exists(installed))
        return installed;
#endif
    // The last candidate is returned without a check, so an absent file shows up as a load error
    // in ModuleLibrary::Open. From /opt/z/bin this gives /opt/z/lib/libCNmGotra.so.
    return QDir::cleanPath(dir + QStringLiteral("/../lib/libCNmGotra.so"));
}

int RunModule(const QString& path, const HostLogin& login, const HeadlessOutput& output,
              IDialogService& dialogs) {
    ModuleLibrary lib;
    ZOpLoadDllWFn load = nullptr;
    ZOpUnLoadDllFn unload = nullptr;
    // Both entries are resolved before either is called, so a library without an unload entry is
    // never started.
    try {
        lib.Open(path);
        load = reinterpret_cast<ZOpLoadDllWFn>(lib.Symbol("ZOpLoadDllW"));
        unload = reinterpret_cast<ZOpUnLoadDllFn>(lib.Symbol("ZOpUnLoadDll"));
    } catch (const Exception& e) {
        ShowError(dialogs, e.Message());
        return 1;
    }

    // Set before the load so that messages the module raises while starting already go to the
    // caller's service.
    IDialogService* previous = Application().SetDialogService(&dialogs);
    const UnicodeString versionAndDate =
        ustr::FromUtf8(ZV_HOST_VERSION) + u";" + ustr::FromUtf8(ZV_HOST_DATE);
    std::uintptr_t handle = 0;
    bool ok = Application().Guard([&] {
        // The pointers refer to strings in login and versionAndDate, which outlive this call and
        // the unload further down.
        handle = load(0, login.Protocol.c_str(), login.Alias.c_str(), login.Server.c_str(),
                      login.User.c_str(), login.Password.c_str(), login.Company.c_str(),
                      login.Params.c_str(), versionAndDate.c_str());
    });
    int rc = ok ? 0 : 1;
    const bool headless = !output.Screenshot.isEmpty() || !output.Listing.isEmpty() || output.Copy;
    if (ok) {
        // The load entry hands back a window id; find() turns it into a widget of this process, or
        // null when no widget has that id.
        QWidget* form = QWidget::find(static_cast<WId>(handle));
        if (!form) {
            ShowError(dialogs, u"El módulo no devolvió una ventana válida.");
            rc = 1;
        } else if (headless) {
            form->show();
            // Gives the window a chance to lay itself out and paint before anything is taken from
            // it.
            QCoreApplication::processEvents();
            if (!output.Screenshot.isEmpty()) {
                // Pages count from 0 and -1 leaves them alone. With 2, a control of three pages
                // shows its third, while one of two pages keeps its current page.
                if (output.ScreenshotPage >= 0)
                    for (QTabWidget* pages : form->findChildren<QTabWidget*>())
                        if (output.ScreenshotPage < pages->count())
                            pages->setCurrentIndex(output.ScreenshotPage);
                QCoreApplication::processEvents();
                if (!form->grab().save(output.Screenshot, "PNG")) {
                    ShowError(dialogs,
                              u"No se pudo escribir la imagen " + FromQString(output.Screenshot));
                    rc = 1;
                }
            }
            if (output.Copy)
                rc = CopyThroughScreen(form, dialogs);
            if (!output.Listing.isEmpty()) {
                QString written;
                const UnicodeString failure =
                    ExportListingFromScreen(form, output.Listing, 120000, &written);
                if (!failure.empty()) {
                    ShowError(dialogs, failure);
                    rc = 1;
                } else {
                    // Prints the name the export reports, which can differ from the one asked for:
                    // "lista" is written as "lista.pdf".
                    std::printf("Listado escrito en %s\n",
                                QFileInfo(written).absoluteFilePath().toUtf8().constData());
                }
            }
        } else {
            QuitWhenHidden watcher;
            // Installed before show() so the watcher is in place for the window's whole visible
            // life; its quit() makes exec() return.
            form->installEventFilter(&watcher);
            form->show();
            QApplication::exec();
        }
    }
    // Reached after a failed load as well, so whatever the module had set up by then gets its
    // unload call.
    if (!Application().Guard([&] { unload(); }))
        rc = 1;
    // Nothing the module made may outlive its code.
    Application().DestroyComponents();
    Application().SetDialogService(previous);
    lib.Close();
    return rc;
}

HostLogin CommandLineLogin(const HostOptions& options) {
    HostLogin login = options.Login;
    if (ustr::Trim(login.Protocol) == u"local" && ustr::Trim(login.Alias).empty())
        login.Alias = LoadLoginSettings().Alias;
    // A remembered address passes through unchanged, while a file name from the command line
    // becomes an absolute "sqlite:" address.
    login.Alias = DatabaseUri(login.Alias);
    return login;
}

bool AskLogin(HostLogin& login) {
    login = LoadLoginSettings();
    const QString file = SqliteFile(login.Alias);
    // A server address has no file, so SqliteFile returns nothing and the creation step is
    // skipped.
    if (login.Protocol == u"local" && !file.isEmpty() && !QFileInfo::exists(file)) {
        TAdminDialog admin(file, [&](const UnicodeString& name, const UnicodeString& password) {
            CreateFirstDatabase(file, name, password);
        });
        if (admin.exec() != QDialog::Accepted)
            return false;
        login.User = admin.AdminName();
        login.Company = u"1"; // the demo data's companies are numbered from 1
        // Saved before the login dialog opens: if the user cancels there, the next start finds the
        // database and offers this administrator again.
        SaveLoginSettings(login);
    }
    TLoginDialog dialog(login);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    login = dialog.Values();
    return true;
}

int RunHost(const QStringList& args) {
    HostOptions options;
    // Zero or more is an exit code to return at once; a negative value means carry on.
    if (int code = ParseHostOptionsOrExit(args, options); code >= 0)
        return code;
    // Between the login dialog and the module's window no window is open, which Qt could otherwise
    // take as the end of the program. QuitWhenHidden ends the loop instead.
    QApplication::setQuitOnLastWindowClosed(false);
    const HeadlessOutput output{options.Screenshot, options.ScreenshotPage, options.Listing,
                                options.CopyFrom > 0};
    // Has to stay the same test as in RunModule: this one selects the console service, that one
    // selects outputs over waiting for a user.
    const bool headless = !output.Screenshot.isEmpty() || !output.Listing.isEmpty() || output.Copy;
    const QtSpanishTranslations qtSpanish; // Qt's own dialogs (files, printing) in Spanish
    QtDialogService screen;
    ConsoleDialogService console;
    IDialogService& dialogs = headless ? static_cast<IDialogService&>(console) : screen;
    // On a screen every window fits it and comes back where the user left it; a picture or a
    // listing without one keeps the designed sizes.
    std::unique_ptr<WindowPlacement> placement;
    if (!headless)
        placement = std::make_unique<WindowPlacement>(OpenHostSettings());
    // The login dialog asks through it too (the database file to open).
    struct Installed {
        IDialogService* previous;
        // Runs on each return below. Being declared after screen and console, it is destroyed
        // before them, so the application is not left pointing at a dead service.
        ~Installed() { Application().SetDialogService(previous); }
    } installed{Application().SetDialogService(&dialogs)};
    HostLogin login;
    if (options.LoginFromCommandLine) {
        login = CommandLineLogin(options);
        login.Password = ReadPassword();
    } else if (!AskLogin(login)) {
        return 0;
    }
    const QString path = options.ModulePath.isEmpty() ? DefaultModulePath() : options.ModulePath;
    const int rc = RunModule(path, login, output, dialogs);
    // Done after RunModule returns, because the module's load entry receives a pointer into this
    // very string.
    std::fill(login.Password.begin(), login.Password.end(), u'\0');
    return rc;
}
