// zorvan: logs in, loads the seniority-bonus module, shows its window and unloads it on close.
#include "host/launcher.h"
#include <QApplication>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // A screenshot or a listing needs no display: draw offscreen when there is none.
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--screenshot", 12) == 0 ||
            std::strncmp(argv[i], "--listing", 9) == 0)
            headless = true;
    if (headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Zorvan"));
    return RunHost(QApplication::arguments().mid(1));
}
