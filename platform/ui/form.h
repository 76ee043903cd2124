#pragma once
// TForm: a top-level Qt window that is also a component, so the application object can own it
// and its designed name is both its Name and its objectName.
//
// Sizes are the designed pixels (96 dpi). Width and Height are the window's own size; the window
// manager's frame lies outside them. The client area is the window minus the main menu bar, which
// takes the top kMenuBarHeight pixels when a form has one; controls go on ClientArea().
//
// The size the form's own code gives it (SetBounds, SetWidth, SetHeight) is its designed size:
// the client area never gets smaller than that, so a window made smaller (by the user, or to fit
// a small screen) scrolls its controls instead of cutting them, and a larger one gives the client
// area the extra room.
//
// Destruction: owned components are freed in ~TForm, while the form is still whole, and then Qt
// frees the remaining child widgets.
#include "platform/core/component.h"
#include "platform/core/dialogs.h"
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

class QEventLoop;
class QMenuBar;
class QScrollArea;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// Where a form shows: at its designed place, centred on the screen, or centred on the window the
// user was working in when it opened (the screen when there is none).
enum class TPosition { poDesigned, poScreenCenter, poOwnerFormCenter };

class TForm : public QWidget, public TComponent {
public:
    static constexpr int kMenuBarHeight = 20;

    explicit TForm(TComponent* owner);
    ~TForm() override;

    void SetName(const UnicodeString& name) override; // objectName follows

    UnicodeString Caption() const;
    void SetCaption(const UnicodeString& caption);

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetBounds(int left, int top, int width, int height);
    void SetWidth(int w);
    void SetHeight(int h);
    int ClientWidth() const { return width(); }
    int ClientHeight() const;
    void SetClientHeight(int h);
    QWidget* ClientArea() const { return client_; }
    // The client area's size at the designed size of the window.
    QSize DesignedClientSize() const;
    // What scrolls the client area when the window is smaller than its designed size.
    QScrollArea* ClientScroll() const { return scroll_; }
    TPosition Position() const { return position_; }
    // Applied each time the form shows.
    void SetPosition(TPosition p) { position_ = p; }
    // False: the border has no system buttons (no minimise, maximise or close), asked of the
    // window manager before the window shows. Escape and the form's own buttons close it.
    bool BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(bool v) { borderIcons_ = v; }

    // Puts bar at the top of the window (the form does not take ownership beyond Qt's parenting).
    void SetMenuBar(QMenuBar* bar);
    QMenuBar* MenuBar() const { return menuBar_; }

    // The window handle: the native window id, created here when it does not exist yet.
    std::uintptr_t Handle();

    // Asks OnCloseQuery, then runs OnClose with caHide as the proposed action and does what it
    // decides: caNone keeps the form open, caHide hides it, caMinimize minimises it, caFree hides
    // it and frees it once control is back in the event loop. A modal form closes with mrCancel.
    void Close();
    // Shows the form modally and returns its modal result (mrCancel when closed otherwise).
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    // A non-zero result ends a modal show.
    void SetModalResult(TModalResult r);

    std::function<void(TObject* sender)> OnCreate;
    std::function<void(TObject* sender)> OnDestroy;
    std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;
    std::function<void(TObject* sender, TCloseAction& action)> OnClose;

    // Runs OnCreate.
    void AfterConstruction() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // OnCloseQuery then OnClose: the action to take, caNone when the form stays open.
    TCloseAction CloseDecision();
    // Does what action says; false for caNone.
    bool ApplyClose(TCloseAction action);
    // designed: the window's size is the one its code gave it.
    void LayoutAreas(bool designed);

    QScrollArea* scroll_ = nullptr;
    QWidget* client_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    TModalResult modalResult_ = mrNone;
    TPosition position_ = TPosition::poDesigned;
    bool borderIcons_ = true;
    QPointer<QWidget> owner_; // the window it was last centred on
    bool modal_ = false;
    QEventLoop* loop_ = nullptr;
};
