#pragma once
// Shared pieces of the lookup tests: a dialog service that records instead of showing, a demo
// server with extra payroll classes for company 1, a suite fixture on it, and a way to act on a
// named modal window once it is up.
#include "appserver/tests/testdb.h"
#include "platform/core/application.h"
#include "platform/ui/tests/guiapp.h"
#include "platform/core/tests/recordingdialogs.h"
#include <QApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

inline std::string U8(const UnicodeString& s) {
    return ustr::ToUtf8(s);
}

// Runs act once the active modal window is the one named name (polling the event loop), so a
// test can drive a dialog that the code under test opens and waits on; a nested dialog shown
// first is waited out. Gives up after timeoutMs and records a failure.
inline void WhenModalNamed(const QString& name, std::function<void(QWidget*)> act,
                           int timeoutMs = 10000) {
    auto* timer = new QTimer;
    auto left = std::make_shared<int>(timeoutMs / 10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, left, name] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->objectName() == name && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        } else if (--*left <= 0) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window " << name.toStdString();
            if (w)
                w->close();
        }
    });
    timer->start(10);
}

// Company 1 gets, beside its five demo classes (all named "Nómina ..."), classes whose names
// start with "no" in other letter cases and one holding a quote.
struct LookupDemo {
    LookupDemo() : server(2, 2) {
        auto c = server.Connect();
        c->BeginWrite();
        const auto& d = c->Dialect();
        const std::string sql = "INSERT INTO NM_TNOMI (COD_EMPR, COD_TNOM, NOM_TNOM) VALUES (" +
                                d.Placeholder(1) + ", " + d.Placeholder(2) + ", " +
                                d.Placeholder(3) + ")";
        const std::pair<int, const char16_t*> rows[] = {{6, u"Auxiliares"},
                                                        {7, u"NOVEDADES Planta"},
                                                        {8, u"nocturnos"},
                                                        {9, u"O'Higgins Sede"}};
        for (const auto& [code, name] : rows)
            zsrv::ExecuteBound(*c, sql,
                               {Variant(std::int16_t{1}), Variant(static_cast<std::int16_t>(code)),
                                Variant(UnicodeString(name))});
        c->Commit();
        session = server.Ana();
    }
    zsrvtest::DemoServer server;
    std::shared_ptr<IAppServer> session;
    static constexpr int kClasses = 9; // of company 1
};

// A suite on one demo server; while a test runs, messages are recorded and the application's tag
// is company 1.
class LookupSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GuiApp();
        demo = new LookupDemo;
    }
    static void TearDownTestSuite() {
        delete demo;
        demo = nullptr;
    }
    void SetUp() override {
        previous = Application().SetDialogService(&dialogs);
        Application().SetTag(1);
    }
    void TearDown() override { Application().SetDialogService(previous); }

    static inline LookupDemo* demo = nullptr;
    RecordingDialogs dialogs;
    IDialogService* previous = nullptr;
};
