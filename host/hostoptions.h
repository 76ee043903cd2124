#pragma once
// The host's command line. Login values may come from it; the password never does: it is read
// from standard input, or typed into the login dialog.
#include "platform/core/ustring.h"
#include <QString>
#include <QStringList>

struct HostLogin {
    UnicodeString Protocol = u"local";
    UnicodeString Alias, Server, User, Password, Company, Params;
};

struct HostOptions {
    HostLogin Login;
    // True when any login value was given or a headless mode was asked for: no dialog then.
    bool LoginFromCommandLine = false;
    QString Screenshot;      // write the window to this PNG and exit
    int ScreenshotPage = -1; // with Screenshot: the page every page control shows first (0 first)
    QString Listing;         // write the listing to this PDF and exit
    int CopyFrom = 0;        // copy the parameters of this company into --company and exit
    bool DryRun = false;     // with CopyFrom: print the copy's preview and write nothing
    QString ModulePath;      // empty: the module beside the host
    bool Help = false;
};

// Raises Exception with a message for the user on an unknown option, a missing value or a
// password given as an argument.
HostOptions ParseHostOptions(const QStringList& args);
// The help text.
QString HostUsage();
// Parses args into options; on a mistake prints it with the help text (exit code 2), on --help
// prints the help (exit code 0). Returns -1 when the host is to go on.
int ParseHostOptionsOrExit(const QStringList& args, HostOptions& options);

// Reads one line from standard input as the password, without echo when it is a terminal (with a
// prompt on standard error). End of input gives the empty text.
UnicodeString ReadPassword();
