#pragma once
// TLabel: a caption. Its focus control receives the focus on a click and on the caption's
// mnemonic ("&x" in the caption); mouse presses are reported to OnMouseDown first, where the
// help keys of the suite hook in.
#include "platform/ui/controls.h"
#include <QLabel>
#include <QPointer>

class TLabel : public TControl<QLabel> {
public:
    TLabel(TComponent* owner, QWidget* parent);

    UnicodeString Caption() const { return caption_; }
    void SetCaption(const UnicodeString& caption);
    QWidget* FocusControl() const { return focusControl_.data(); }
    void SetFocusControl(QWidget* control);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    // Sizes the label to its caption (off by default: the designed size stays).
    void SetAutoSize(bool v);
    void SetWordWrap(bool v) { setWordWrap(v); }

    // Runs OnClick (through the error pump).
    void Click();

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UnicodeString caption_;
    QPointer<QWidget> focusControl_;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    bool autoSize_ = false;
    bool pressed_ = false;
};

// The platform's mouse values of a Qt mouse event.
TMouseButton MouseButtonOf(Qt::MouseButton b);
TShiftState ShiftStateOf(Qt::KeyboardModifiers m, Qt::MouseButtons buttons);
