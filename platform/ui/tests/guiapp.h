#pragma once
// Test support for widget tests: one QApplication for the test program (and a data folder of its
// own), and a way to act on the modal window that a call is about to open.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

inline QApplication& GuiApp() {
    // What the program keeps in the user's data folder (the journal of unsaved changes) goes to
    // a folder of the test program's own, removed at its end, never to the user's.
    static QTemporaryDir data;
    static const bool dataHome = qputenv("XDG_DATA_HOME", data.path().toUtf8());
    (void)dataHome;
    static int argc = 1;
    static char name[] = "zv-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs act on the next modal window once it is up (polling the event loop), so a test can answer
// a dialog that the code under test opens and waits on. Gives up after timeoutMs.
inline void WhenModal(std::function<void(QWidget*)> act, int timeoutMs = 5000) {
    auto* timer = new QTimer;
    auto left = std::make_shared<int>(timeoutMs / 10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, left] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        } else if (--*left <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}
