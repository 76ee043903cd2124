#include "platform/ui/form.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/ui/accessiblenames.h"
#include "platform/ui/qtstring.h"
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// A window is heard as a window: a form or a dialog shown modally as a dialog, any other as a
// frame (a plain widget would report the role of a filler).
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}
    QAccessible::Role role() const override {
        return widget()->isModal() || qobject_cast<QDialog*>(widget()) ? QAccessible::Dialog
                                                                       : QAccessible::Window;
    }
};

// A combo box with a name of its own is heard by it, its choice as its value (Qt would read the
// choice as its name).
class NamedComboAccessible : public QAccessibleWidget {
public:
    explicit NamedComboAccessible(QComboBox* w) : QAccessibleWidget(w, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override {
        auto* combo = static_cast<QComboBox*>(widget());
        if (t == QAccessible::Name)
            return combo->accessibleName();
        if (t == QAccessible::Value)
            return combo->currentText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* WindowAccessibleFactory(const QString& key, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (auto* combo = qobject_cast<QComboBox*>(w);
        combo && key == QLatin1String("QComboBox") && !combo->accessibleName().isEmpty())
        return new NamedComboAccessible(combo);
    if (w->isWindow() && (key == QLatin1String("QWidget") || key == QLatin1String("QDialog")))
        return new WindowAccessible(w);
    return nullptr;
}

// After the application's own: the factory installed last is asked first.
void InstallWindowAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(WindowAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// Qt asks an X window manager for a border without buttons only together with a close button;
// the Motif hints say it whole: a title and a border, moving only.
void AskForNoSystemButtons(QWidget* window) {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    static const char kName[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
    if (!atom)
        return;
    enum : std::uint32_t { kFunctions = 1, kDecorations = 2, kMove = 4, kBorder = 2, kTitle = 8 };
    const std::uint32_t hints[5] = {kFunctions | kDecorations, kMove, kBorder | kTitle, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        atom->atom, atom->atom, 32, 5, hints);
    std::free(atom);
    xcb_flush(c);
#else
    (void)window;
#endif
}

} // namespace

TForm::TForm(TComponent* owner) : QWidget(nullptr), TComponent(owner) {
    InstallWindowAccessible();
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("zvFormScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    client_ = new QWidget;
    client_->setObjectName(QStringLiteral("ClientArea"));
    scroll_->setWidget(client_);
    LayoutAreas(true);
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
    LayoutAreas(true);
}

void TForm::SetWidth(int w) {
    resize(w, height());
    LayoutAreas(true);
}

void TForm::SetHeight(int h) {
    resize(width(), h);
    LayoutAreas(true);
}

QSize TForm::DesignedClientSize() const {
    return client_->minimumSize();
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
    LayoutAreas(true);
}

void TForm::LayoutAreas(bool designed) {
    const int top = menuBar_ ? kMenuBarHeight : 0;
    if (menuBar_)
        menuBar_->setGeometry(0, 0, width(), kMenuBarHeight);
    const QSize area(width(), std::max(0, height() - top));
    if (designed)
        client_->setMinimumSize(area);
    scroll_->setGeometry(0, top, area.width(), area.height());
    // A hidden scroll area lays out its widget only once shown: the client area gets its size
    // here then.
    if (!scroll_->isVisible()) {
        scroll_->viewport()->setGeometry(0, 0, area.width(), area.height());
        client_->setGeometry(0, 0, std::max(area.width(), client_->minimumWidth()),
                             std::max(area.height(), client_->minimumHeight()));
    }
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutAreas(false);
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

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    NameControls(this);
    if (!borderIcons_)
        AskForNoSystemButtons(this);
    if (position_ == TPosition::poDesigned)
        return;
    // Shown before the window system maps the window: placed here, it appears in its place.
    QWidget* over = nullptr;
    if (position_ == TPosition::poOwnerFormCenter) {
        over = QApplication::activeWindow();
        // Shown again before the window it closed over is active once more: that one still.
        if ((!over || over == this) && owner_ && owner_->isVisible())
            over = owner_;
        if (over == this)
            over = nullptr;
        owner_ = over;
    }
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect area = over ? over->frameGeometry() : available;
    QPoint at = area.center() - QPoint(width() / 2, height() / 2);
    if (available.isValid()) // wholly on the screen, the title bar first
        at = QPoint(std::clamp(at.x(), available.left(),
                               std::max(available.left(), available.right() - width())),
                    std::clamp(at.y(), available.top(),
                               std::max(available.top(), available.bottom() - height())));
    move(at);
    // The window manager keeps the dialog with its window (above it, off the task bar).
    if (over && windowHandle() && over->windowHandle())
        windowHandle()->setTransientParent(over->windowHandle());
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
