/*
 * Paints a panel from the outside in: outer bevel, border gap, inner bevel, then the caption in
 * what remains. A single rectangle passes through these steps and each one shrinks it, so their
 * order fixes the layout. The setters store a value and schedule a repaint.
 */
#include "platform/ui/panel.h"
#include <QMouseEvent>
#include <QPainter>

namespace {

// Draws width frames of light top-left and dark bottom-right lines, shrinking r by each.
void Frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight, int width) {
    // Filled one-pixel rectangles: exact pixels, ends included.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        // Drawn after the light lines, so the dark side takes the top-right and bottom-left
        // corners they share.
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
}

// bvNone leaves r as it is, so a missing bevel takes no room. Raised puts the highlight at the top
// left; any other bevel swaps the two colours.
void Bevel(QPainter& p, QRect& r, TPanelBevel b, int width) {
    if (b == TPanelBevel::bvNone)
        return;
    const bool raised = b == TPanelBevel::bvRaised;
    Frame3D(p, r, raised ? clBtnHighlight : clBtnShadow, raised ? clBtnShadow : clBtnHighlight,
            width);
}

} // namespace

TPanel::TPanel(TComponent* owner, QWidget* parent) : TControl<QWidget>(owner, parent) {
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::SetCaption(const UnicodeString& caption) {
    caption_ = caption;
    update();
}

void TPanel::SetBevelInner(TPanelBevel b) {
    inner_ = b;
    update();
}

void TPanel::SetBevelOuter(TPanelBevel b) {
    outer_ = b;
    update();
}

void TPanel::SetAlignment(TAlignment a) {
    alignment_ = a;
    update();
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    Bevel(p, r, outer_, bevelWidth_);
    // With both bevels 2 wide and a border of 3, a width of 100 goes to 96, then 90, then 86 for
    // the caption.
    r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    Bevel(p, r, inner_, bevelWidth_);
    if (caption_.empty())
        return;
    Qt::Alignment h = alignment_ == TAlignment::taLeftJustify    ? Qt::AlignLeft
                      : alignment_ == TAlignment::taRightJustify ? Qt::AlignRight
                                                                 : Qt::AlignHCenter;
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(r, static_cast<int>(h | Qt::AlignVCenter) | Qt::TextSingleLine, ToQString(caption_));
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Releasing outside the panel after a press inside it does not count as a click.
    if (OnClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        Guarded([&] { OnClick(this); });
}
