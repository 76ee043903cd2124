/*
 * Shows plain caption text and turns Qt mouse events into the label's own. A press is reported to
 * OnMouseDown first and may then hand the focus to the focus control; a left release still over
 * the label runs Click. pressed_ links the two handlers.
 */
#include "platform/ui/label.h"
#include <QMouseEvent>
#include <QPointer>

TMouseButton MouseButtonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::RightButton:
        return TMouseButton::mbRight;
    case Qt::MiddleButton:
        return TMouseButton::mbMiddle;
    // Buttons without a value of their own, such as Qt::BackButton, are reported as mbLeft.
    default:
        return TMouseButton::mbLeft;
    }
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers m, Qt::MouseButtons buttons) {
    TShiftState s;
    if (m & Qt::ShiftModifier)
        s.Include(TShiftFlag::ssShift);
    if (m & Qt::AltModifier)
        s.Include(TShiftFlag::ssAlt);
    if (m & Qt::ControlModifier)
        s.Include(TShiftFlag::ssCtrl);
    // On a press, Qt counts the new button among those held, so a left press with Shift down gives
    // ssShift and ssLeft.
    if (buttons & Qt::LeftButton)
        s.Include(TShiftFlag::ssLeft);
    if (buttons & Qt::RightButton)
        s.Include(TShiftFlag::ssRight);
    if (buttons & Qt::MiddleButton)
        s.Include(TShiftFlag::ssMiddle);
    return s;
}

TLabel::TLabel(TComponent* owner, QWidget* parent) : TControl<QLabel>(owner, parent) {
    // Keeps Qt from reading markup in a caption: "<b>" is shown as typed.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const UnicodeString& caption) {
    caption_ = caption;
    setText(ToQString(caption));
    if (autoSize_)
        adjustSize();
}

void TLabel::SetFocusControl(QWidget* control) {
    focusControl_ = control;
    setBuddy(control);
}

void TLabel::SetAlignment(TAlignment a) {
    alignment_ = a;
    Qt::Alignment h = a == TAlignment::taCenter         ? Qt::AlignHCenter
                      : a == TAlignment::taRightJustify ? Qt::AlignRight
                                                        : Qt::AlignLeft;
    setAlignment(h | Qt::AlignTop);
}

void TLabel::SetAutoSize(bool v) {
    autoSize_ = v;
    if (v)
        adjustSize();
}

void TLabel::Click() {
    if (OnClick)
        Guarded([&] { OnClick(this); });
}

void TLabel::mousePressEvent(QMouseEvent* event) {
    // The handler may delete this label. The pointer then turns null, and the method must return
    // before it touches a member.
    QPointer<TLabel> self(this);
    if (OnMouseDown) {
        const QPoint p = event->position().toPoint();
        Guarded([&] {
            OnMouseDown(this, MouseButtonOf(event->button()),
                        ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
        });
        if (!self)
            return;
    }
    pressed_ = event->button() == Qt::LeftButton;
    if (pressed_ && focusControl_ && focusControl_->isEnabled() && focusControl_->isVisible())
        focusControl_->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared, like the event accepted, before Click runs: OnClick may delete the label, so
    // nothing may follow that uses it.
    pressed_ = false;
    event->accept();
    if (click)
        Click();
}
