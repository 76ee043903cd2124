// zorvan: logs in, loads the seniority-bonus module, shows its window and unloads it on close.
#include "host/launcher.h"
#include "platform/core/exceptions.h"
#include "platform/ui/focusmarkstyle.h"
#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Options first: help and mistakes need no display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    HostOptions options;
    if (int code = ParseHostOptionsOrExit(args, options); code >= 0)
        return code;
    // A screenshot or a listing needs no display: draw offscreen when there is none.
    const bool display =
        std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    if (!display) {
        if (options.Screenshot.isEmpty() && options.Listing.isEmpty() && options.CopyFrom == 0) {
            std::fputs("zorvan: no hay pantalla (ni DISPLAY ni WAYLAND_DISPLAY). Ejecútelo en el "
                       "escritorio, o sin pantalla con --listing ARCHIVO.pdf o --screenshot "
                       "ARCHIVO.png (zorvan --help).\n",
                       stderr);
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Zorvan"));
    QApplication::setStyle(new FocusMarkStyle); // the application owns it
    return RunHost(QApplication::arguments().mid(1));
}
