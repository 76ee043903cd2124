#pragma once
// TGroupBox: a framed container with a caption; children are placed relative to its top-left
// corner, as on the platform. The caption sits on the frame's top edge, which it interrupts.
#include "platform/ui/controls.h"
#include <QGroupBox>

class TGroupBox : public TControl<QGroupBox> {
public:
    TGroupBox(TComponent* owner, QWidget* parent) : TControl<QGroupBox>(owner, parent) {
        setFocusPolicy(Qt::NoFocus);
    }
    UnicodeString Caption() const { return FromQString(title()); }
    void SetCaption(const UnicodeString& caption) { setTitle(ToQString(caption)); }
    // Where the caption is drawn, in the box's coordinates; the frame's top edge runs through
    // its middle.
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
