/*
 * Paints an etched frame in two palette colours, then clears the caption's rectangle and writes
 * the title there, so the text appears to break the top line.
 */
#include "platform/ui/groupbox.h"
#include <QPainter>

namespace {

constexpr int kCaptionLeft = 8;

} // namespace

QRect TGroupBox::CaptionRect() const {
    const QFontMetrics metrics(font());
    return QRect(kCaptionLeft, 0, metrics.horizontalAdvance(title()), metrics.height());
}

void TGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect caption = CaptionRect();
    // An etched frame: a shadow line and a light one beside it.
    const QRect frame = rect().adjusted(0, caption.center().y(), -2, -2);
    // drawRect's outline reaches one pixel past the rectangle's size: in a box 200 wide, frame is
    // 198 wide, its right line falls on x = 198 and the shifted light one on 199, the last column.
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.translated(1, 1));
    if (title().isEmpty())
        return;
    p.fillRect(caption, palette().window());
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, title());
}
