#pragma once
// Test support for widget tests: one QApplication for the test program, and a way to act on the
// modal window that a call is about to open.
#include <QApplication>
#include <QTimer>
#include <functional>

inline QApplication& GuiApp() {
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
