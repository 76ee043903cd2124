/*
 * Watches the whole application through an event filter and acts when a window shows or hides. On
 * a show, Place first tries the rectangle saved under the window's name and otherwise centres the
 * window with FitWindow. On a hide, Remember saves the rectangle and notes the frame, which
 * FrameOf lends to later windows that do not know their own yet. The QApplication must exist
 * before a WindowPlacement is made and must outlive it.
 */
#include "platform/ui/windowplacement.h"
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// Windows that are placed: the program's own windows and dialogs, not menus, tool tips or the
// drop-downs of combo boxes.
bool Placed(const QWidget* w) {
    if (!w->isWindow())
        return false;
    // windowType() leaves out the hint flags, so a dialog with special title bar buttons still
    // compares equal to Qt::Dialog.
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// The window w opens over: its parent's, else the active one; null over the screen.
QWidget* OverOf(QWidget* w) {
    QWidget* over = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    // A window without a parent widget may still be tied to another at the native level; the
    // widget behind that native window is looked for among the top-level ones.
    if (!over && w->windowHandle() && w->windowHandle()->transientParent())
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->windowHandle() == w->windowHandle()->transientParent())
                over = t;
    if (!over)
        over = QApplication::activeWindow();
    // The active window can be w itself, and a hidden window gives no useful place; both count as
    // no window.
    if (over == w || (over && !over->isVisible()))
        return nullptr;
    return over;
}

// Windows with the same object name share one entry.
QString KeyOf(const QWidget* w) {
    return QStringLiteral("ventanas/") + w->objectName();
}

} // namespace

// With a size of 300x200, margins of 6, 32, 6, 6 and a free 1920x1080 screen at 0,0, the outer
// size is 312x238 and the corner 804,421, which leaves 804 pixels on either side and 421 above and
// below. The result pairs the corner of the frame with the size without it.
QRect FitWindow(QSize size, QSize minimum, const QMargins& frame, const QRect& available,
                const QRect& over) {
    const int frameW = frame.left() + frame.right();
    const int frameH = frame.top() + frame.bottom();
    // The minimum is applied last, so it wins even when the window then exceeds the area.
    if (available.isValid())
        size = size.boundedTo(QSize(available.width() - frameW, available.height() - frameH))
                   .expandedTo(minimum);
    const QSize outer(size.width() + frameW, size.height() + frameH);
    const QRect area = over.isValid() ? over : available;
    // QRect::center() rounds down, to 959 for a width of 1920; the added pixel makes up for it.
    QPoint at = area.center() - QPoint(outer.width() / 2, outer.height() / 2) + QPoint(1, 1);
    // The inner max keeps clamp's upper limit from falling below its lower one: a window 2000 wide
    // on 1920 would give -80, and is held at the left edge instead. The same rule keeps the title
    // bar in view.
    if (available.isValid())
        at = QPoint(std::clamp(at.x(), available.left(),
                               std::max(available.left(), available.right() + 1 - outer.width())),
                    std::clamp(at.y(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - outer.height())));
    return QRect(at, size);
}

WindowPlacement::WindowPlacement(std::unique_ptr<QSettings> settings)
    : settings_(std::move(settings)) {
    qApp->installEventFilter(this);
}

WindowPlacement::~WindowPlacement() {
    qApp->removeEventFilter(this);
}

QMargins WindowPlacement::FrameOf(QWidget* w) const {
    const QMargins own = w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
    return own.isNull() ? lastFrame_ : own;
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    // Spontaneous events come from the window system, as when the user minimises or restores a
    // window; they neither move it nor save its place.
    if (!watched->isWidgetType() || event->spontaneous())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && Placed(w))
        Place(w);
    else if (event->type() == QEvent::Hide && Placed(w))
        Remember(w);
    return false;
}

void WindowPlacement::Place(QWidget* w) {
    if (Restore(w))
        return;
    QWidget* over = OverOf(w);
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QMargins frame = FrameOf(w);
    const QRect fit = FitWindow(w->size(), w->minimumSize(), frame, screen->availableGeometry(),
                                over ? over->frameGeometry() : QRect());
    // Placed by its client area: a window not yet mapped has no frame the window system would
    // count from, and the title bar must not end up above the screen.
    w->setGeometry(QRect(fit.topLeft() + QPoint(frame.left(), frame.top()), fit.size()));
}

void WindowPlacement::Remember(QWidget* w) {
    // Done before the checks below, so windows without a name supply their frame too.
    if (w->windowHandle() && !w->windowHandle()->frameMargins().isNull())
        lastFrame_ = w->windowHandle()->frameMargins();
    if (!settings_ || w->objectName().isEmpty() || w->isMinimized())
        return;
    // pos() includes the frame and size() does not, the same pair that move() and resize() take in
    // Restore. A maximised window saves the geometry it would go back to.
    const QRect normal =
        w->isMaximized() || w->isFullScreen() ? w->normalGeometry() : QRect(w->pos(), w->size());
    settings_->setValue(KeyOf(w), normal);
    settings_->sync();
}

bool WindowPlacement::Restore(QWidget* w) {
    if (!settings_ || w->objectName().isEmpty())
        return false;
    const QRect kept = settings_->value(KeyOf(w)).toRect();
    // A missing entry gives an invalid rectangle. One below the present minimum size is also
    // dropped, and Place then centres the window.
    if (!kept.isValid() || kept.width() < w->minimumWidth() || kept.height() < w->minimumHeight())
        return false;
    const QMargins frame = FrameOf(w);
    const QRect outer(kept.topLeft(), kept.size() + QSize(frame.left() + frame.right(),
                                                          frame.top() + frame.bottom()));
    // The window must fit whole, frame included, on one screen. A saved 866x522 at 248,102 with
    // the default frame reaches x = 1126: accepted on a screen 1920 wide, refused on one of 1024.
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().contains(outer)) {
            w->resize(kept.size());
            w->move(kept.topLeft());
            return true;
        }
    return false;
}
