/*
 * Takes a TForm through its life on a real QApplication: naming and sizes, creation by a
 * TApplication, closing, modal running and centring. Messages go to a recording dialog service
 * that the fixture installs, so a test can read what would have been shown. ShowModal does not
 * return until the form is done with, so the modal tests queue their action first, with WhenModal
 * or a timer, and it runs inside the form's own event loop. Closing is tried both through Qt's
 * close() and through the form's Close(), which treat an exception from a handler differently.
 */
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/ui/form.h"
#include "platform/ui/tests/guiapp.h"
#include "platform/core/tests/recordingdialogs.h"
#include <QCoreApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        // SetDialogService hands back the service it replaces. It is kept because the new one is a
        // member of this fixture: TearDown must put the old one back before dialogs is destroyed.
        previous_ = Application().SetDialogService(&dialogs);
    }
    void TearDown() override { Application().SetDialogService(previous_); }
    RecordingDialogs dialogs;
    TApplication app;

private:
    IDialogService* previous_ = nullptr;
};

TEST_F(FormTest, NameIsObjectNameAndSizesAreTheDesignedPixels) {
    TForm form(nullptr);
    form.SetName(u"FrmPrueba");
    form.SetCaption(u"Parámetros");
    form.SetBounds(248, 102, 866, 522);
    EXPECT_EQ(form.objectName(), QStringLiteral("FrmPrueba"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Parámetros"));
    EXPECT_EQ(form.Caption(), u"Parámetros");
    EXPECT_EQ(form.Left(), 248);
    EXPECT_EQ(form.Top(), 102);
    EXPECT_EQ(form.Width(), 866);
    EXPECT_EQ(form.Height(), 522);
    // Without a menu bar the client area has the full height of the form.
    EXPECT_EQ(form.ClientHeight(), 522);

    auto* menu = new QMenuBar;
    form.SetMenuBar(menu);
    // The menu bar takes its height out of the client area and leaves the form's own height alone;
    // setting the client height works the other way and resizes the form around it.
    EXPECT_EQ(form.ClientHeight(), 522 - TForm::kMenuBarHeight);
    form.SetClientHeight(502);
    EXPECT_EQ(form.Height(), 502 + TForm::kMenuBarHeight);
    EXPECT_EQ(QRect(form.ClientArea()->mapTo(&form, QPoint()), form.ClientArea()->size()),
              QRect(0, TForm::kMenuBarHeight, 866, 502));
    EXPECT_EQ(menu->geometry(), QRect(0, 0, 866, TForm::kMenuBarHeight));
    form.SetWidth(700);
    EXPECT_EQ(form.ClientArea()->width(), 700);
}

TEST_F(FormTest, HandleFindsTheForm) {
    TForm form(nullptr);
    const std::uintptr_t h = form.Handle();
    EXPECT_NE(h, 0u);
    // The handle is the native window id, so Qt can find the widget again from it.
    EXPECT_EQ(QWidget::find(static_cast<WId>(h)), &form);
}

TEST_F(FormTest, CreateEventIsTheStartUpAndOwnedComponentsGoWithTheForm) {
    struct Form : TForm {
        explicit Form(TComponent* owner) : TForm(owner) {
            SetName(u"FrmCreado");
            // Set in the constructor because CreateForm gives the form back only after the handler
            // has run; a handler set by the test afterwards would come too late.
            OnCreate = [this](TObject* s) { created = s == this; };
            part = new TComponent(this);
        }
        bool created = false;
        TComponent* part;
    };
    struct Probe : TComponent {
        using TComponent::TComponent;
        // Reports through a flag outside the object, since a destroyed component can no longer be
        // asked. The flag has to outlive the probe.
        ~Probe() override { *gone = true; }
        bool* gone = nullptr;
    };
    Form* form = nullptr;
    app.CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->created);
    bool gone = false;
    (new Probe(form))->gone = &gone;
    delete form;
    EXPECT_TRUE(gone);
    // Deleting the form directly must also leave app with no component that points to it.
    EXPECT_EQ(app.ComponentCount(), 0);
}

// What the two handlers answer and what must follow. visibleAfter is read only when the form
// survives, so it has no effect in a case with freed set.
struct CloseCase {
    bool canClose;
    TCloseAction action;
    bool visibleAfter;
    bool freed;
};

class CloseRules : public FormTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRules, CloseDoesWhatTheHandlersDecide) {
    const CloseCase& c = GetParam();
    for (bool fromWindowSystem : {false, true}) {
        auto* form = new TForm(&app);
        // Turns null by itself when the form is destroyed, so the test can ask about the form
        // without touching freed memory.
        QPointer<TForm> alive(form);
        int queried = 0, closed = 0;
        form->OnCloseQuery = [&](TObject*, bool& canClose) {
            ++queried;
            canClose = c.canClose;
        };
        form->OnClose = [&](TObject*, TCloseAction& action) {
            ++closed;
            // The handler receives caHide as the default action, so a handler that leaves it
            // unchanged hides the form.
            EXPECT_EQ(action, TCloseAction::caHide);
            action = c.action;
        };
        form->show();
        if (fromWindowSystem)
            form->close();
        else
            form->Close();
        // A deletion left to deleteLater waits for the event loop, which does not run here; this
        // carries it out now, before alive is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(queried, 1);
        // A refusal in OnCloseQuery ends the matter: OnClose is not called.
        EXPECT_EQ(closed, c.canClose ? 1 : 0);
        EXPECT_EQ(alive.isNull(), c.freed);
        if (alive) {
            EXPECT_EQ(form->isVisible(), c.visibleAfter);
            // A hidden or still open form belongs to app, so it is deleted here and the second
            // pass starts with no components.
            delete form;
        }
        EXPECT_EQ(app.ComponentCount(), 0);
    }
}

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << (c.canClose ? "may close, action " : "refused, action ") << static_cast<int>(c.action);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseRules,
                         ::testing::Values(CloseCase{true, TCloseAction::caHide, false, false},
                                           CloseCase{false, TCloseAction::caHide, true, false},
                                           CloseCase{true, TCloseAction::caNone, true, false},
                                           CloseCase{true, TCloseAction::caFree, false, true}),
                         [](const auto& info) {
                             const CloseCase& c = info.param;
                             // Tested before the action, because the refused case also carries
                             // caHide: going by the action alone, two cases would be called
                             // "Hide", and test names must be unique.
                             if (!c.canClose)
                                 return std::string("Refused");
                             return std::string(c.action == TCloseAction::caHide   ? "Hide"
                                                : c.action == TCloseAction::caNone ? "None"
                                                                                   : "Free");
                         });

TEST_F(FormTest, ErrorInACloseHandlerFromTheWindowSystemIsShownAndKeepsTheFormOpen) {
    TForm form(nullptr);
    form.OnClose = [](TObject*, TCloseAction&) { throw Exception(u"No se puede cerrar"); };
    form.show();
    // The exception may not travel through Qt's event delivery, so on this route it becomes a
    // recorded message and close() returns false.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"No se puede cerrar"});
    EXPECT_THROW(form.Close(), Exception); // a direct call lets it through to its caller
}

TEST_F(FormTest, ShowModalReturnsTheModalResultAndHides) {
    TForm form(nullptr);
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w, &form);
        // Setting a result is enough to end the modal loop; ShowModal then returns that value.
        form.SetModalResult(mrOk);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FormTest, ClosingAModalFormGivesCancelUnlessCloseQueryRefuses) {
    TForm form(nullptr);
    int asked = 0;
    // The count goes up before the comparison: the first call gives 1 > 1, a refusal, and the
    // second 2 > 1, a consent.
    form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++asked > 1; };
    WhenModal([&](QWidget*) {
        form.close(); // refused the first time: the form stays up
        // The second attempt comes from a timer, so the modal loop has to survive the refusal and
        // keep running for it to happen at all.
        QTimer::singleShot(20, [&] {
            EXPECT_TRUE(form.isVisible());
            form.close();
        });
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(form.isVisible());
}

} // namespace

namespace {

// A dialog over the window the user works in opens centred on it, in the same place each time;
// with no such window it is centred on the screen.
TEST_F(FormTest, DialogCentredOnTheWindowItOpensFrom) {
    TForm main(nullptr);
    main.SetBounds(100, 80, 800, 500);
    main.show();
    main.activateWindow();
    // The dialog has no owner and takes its place from the active window, so main must really be
    // active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    TForm dialog(nullptr);
    dialog.SetBounds(0, 0, 300, 200);
    dialog.SetPosition(TPosition::poOwnerFormCenter);
    for (int time = 0; time < 2; ++time) {
        QPoint at;
        // The position is read inside the modal loop, while the dialog is on the screen.
        QTimer::singleShot(0, [&] {
            at = dialog.pos();
            dialog.SetModalResult(mrOk);
        });
        EXPECT_EQ(dialog.ShowModal(), mrOk);
        // Half of the dialog's 300 by 200, added to its corner, gives its centre.
        EXPECT_EQ(at + QPoint(150, 100), main.frameGeometry().center()) << "time " << time;
        EXPECT_EQ(dialog.windowHandle()->transientParent(), main.windowHandle());
    }
    main.hide();
    // Lets the events of the hiding run, so that main no longer counts as the active window.
    QTest::qWait(0);
    TForm alone(nullptr);
    alone.SetBounds(0, 0, 300, 200);
    alone.SetPosition(TPosition::poOwnerFormCenter);
    alone.show();
    const QRect screen = alone.screen()->availableGeometry();
    EXPECT_EQ(alone.pos() + QPoint(150, 100), screen.center());
}

} // namespace
