#include "platform/ui/form.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/ui/qtstring.h"
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QPointer>

TForm::TForm(TComponent* owner) : QWidget(nullptr), TComponent(owner) {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    LayoutAreas();
}

TForm::~TForm() {
    // A destructor lets no error out: one raised by the handler is shown and goes no further.
    if (OnDestroy)
        Application().Guard([&] { OnDestroy(this); });
    DestroyComponents();
}

void TForm::SetName(const UnicodeString& name) {
    TComponent::SetName(name);
    setObjectName(ToQString(name));
}

UnicodeString TForm::Caption() const {
    return FromQString(windowTitle());
}

void TForm::SetCaption(const UnicodeString& caption) {
    setWindowTitle(ToQString(caption));
}

// A hidden widget gets its resize event only when shown: the areas are laid out here as well.
void TForm::SetBounds(int left, int top, int w, int h) {
    move(left, top);
    resize(w, h);
    LayoutAreas();
}

void TForm::SetWidth(int w) {
    resize(w, height());
    LayoutAreas();
}

void TForm::SetHeight(int h) {
    resize(width(), h);
    LayoutAreas();
}

int TForm::ClientHeight() const {
    return height() - (menuBar_ ? kMenuBarHeight : 0);
}

void TForm::SetClientHeight(int h) {
    SetHeight(h + (menuBar_ ? kMenuBarHeight : 0));
}

void TForm::SetMenuBar(QMenuBar* bar) {
    menuBar_ = bar;
    if (bar)
        bar->setParent(this);
    LayoutAreas();
}

void TForm::LayoutAreas() {
    const int top = menuBar_ ? kMenuBarHeight : 0;
    if (menuBar_)
        menuBar_->setGeometry(0, 0, width(), kMenuBarHeight);
    client_->setGeometry(0, top, width(), std::max(0, height() - top));
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutAreas();
}

std::uintptr_t TForm::Handle() {
    return static_cast<std::uintptr_t>(winId());
}

TCloseAction TForm::CloseDecision() {
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose)
        return TCloseAction::caNone;
    TCloseAction action = TCloseAction::caHide;
    if (OnClose)
        OnClose(this, action);
    return action;
}

bool TForm::ApplyClose(TCloseAction action) {
    switch (action) {
    case TCloseAction::caNone:
        return false;
    case TCloseAction::caHide:
        hide();
        break;
    case TCloseAction::caMinimize:
        showMinimized();
        break;
    case TCloseAction::caFree:
        hide();
        deleteLater();
        break;
    }
    return true;
}

void TForm::Close() {
    if (modal_) {
        SetModalResult(mrCancel);
        return;
    }
    ApplyClose(CloseDecision());
}

void TForm::closeEvent(QCloseEvent* event) {
    // The window system asks: the form's own rules decide, and an error in them is shown and
    // keeps the form open.
    TCloseAction action = TCloseAction::caNone;
    Application().Guard([&] {
        if (modal_)
            SetModalResult(mrCancel);
        else
            action = CloseDecision();
    });
    if (action == TCloseAction::caHide || action == TCloseAction::caFree) {
        event->accept(); // Qt hides the window
        if (action == TCloseAction::caFree)
            deleteLater();
    } else {
        event->ignore();
        if (action == TCloseAction::caMinimize)
            showMinimized();
    }
}

void TForm::SetModalResult(TModalResult r) {
    modalResult_ = r;
    if (modal_ && r != mrNone && loop_)
        loop_->quit();
}

TModalResult TForm::ShowModal() {
    if (modal_)
        throw Exception(u"La ventana ya se está mostrando en forma modal");
    QPointer<TForm> self(this);
    QEventLoop loop;
    modalResult_ = mrNone;
    modal_ = true;
    loop_ = &loop;
    setWindowModality(Qt::ApplicationModal);
    struct Restore {
        QPointer<TForm> form;
        ~Restore() {
            if (!form)
                return;
            form->loop_ = nullptr;
            form->modal_ = false;
            form->hide();
            form->setWindowModality(Qt::NonModal);
        }
    } restore{self};
    show();
    for (;;) {
        if (modalResult_ == mrNone)
            loop.exec();
        if (!self)
            return mrCancel;
        if (ApplyClose(CloseDecision()))
            break;
        modalResult_ = mrNone;
    }
    return modalResult_;
}

void TForm::AfterConstruction() {
    if (OnCreate)
        OnCreate(this);
}
