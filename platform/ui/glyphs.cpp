/*
 * Paints the control images as vector shapes on a transparent square pixmap. DrawGlyph scales a
 * 16-unit grid to the requested size and starts with a filled brush and no outline; each case
 * draws with that setup or changes pen and brush first, so shapes within a case depend on the
 * order of those changes. Triangle supplies the arrowheads that the navigator and indicator cases
 * share. SuiteIcon stands apart, with fixed pixel coordinates.
 */
#include "platform/ui/glyphs.h"
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// The box x, y, w, h bounds the triangle: its tip touches the middle of the left or right side,
// and the opposite side is its base.
QPolygonF Triangle(double x, double y, double w, double h, bool left) {
    if (left)
        return QPolygonF({QPointF(x + w, y), QPointF(x, y + h / 2), QPointF(x + w, y + h)});
    return QPolygonF({QPointF(x, y), QPointF(x + w, y + h / 2), QPointF(x, y + h)});
}

} // namespace

QPixmap DrawGlyph(TGlyph g, int size, const QColor& color) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // At size 24 a unit is 1.5 pixels, so a bar 2 units wide covers 3 pixels.
    const double u = s / 16.0; // drawn on a 16-unit grid
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Strokes are 2 units wide but never thinner than a pixel: at size 6, 2 * u is 0.75 and the
    // width becomes 1.
    QPen pen(color, std::max(1.0, 2 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (g) {
    case TGlyph::First:
        // Bar at 4 to 6 and triangle at 6 to 12 touch, and together they centre on 8. Last mirrors
        // this with its triangle at 4 to 10 and its bar at 10 to 12.
        p.drawRect(QRectF(4 * u, 4 * u, 2 * u, 8 * u));
        p.drawPolygon(Triangle(6 * u, 4 * u, 6 * u, 8 * u, true));
        break;
    case TGlyph::Prior:
        p.drawPolygon(Triangle(5 * u, 4 * u, 6 * u, 8 * u, true));
        break;
    case TGlyph::Next:
        p.drawPolygon(Triangle(5 * u, 4 * u, 6 * u, 8 * u, false));
        break;
    case TGlyph::Last:
        p.drawPolygon(Triangle(4 * u, 4 * u, 6 * u, 8 * u, false));
        p.drawRect(QRectF(10 * u, 4 * u, 2 * u, 8 * u));
        break;
    case TGlyph::Insert:
        p.drawRect(QRectF(7 * u, 3 * u, 2 * u, 10 * u));
        p.drawRect(QRectF(3 * u, 7 * u, 10 * u, 2 * u));
        break;
    case TGlyph::Delete:
        p.drawRect(QRectF(3 * u, 7 * u, 10 * u, 2 * u));
        break;
    case TGlyph::Edit:
        p.drawPolygon(
            QPolygonF({QPointF(8 * u, 4 * u), QPointF(12 * u, 11 * u), QPointF(4 * u, 11 * u)}));
        break;
    case TGlyph::Post:
    case TGlyph::Ok:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(
            QPolygonF({QPointF(3 * u, 8 * u), QPointF(7 * u, 12 * u), QPointF(13 * u, 4 * u)}));
        break;
    case TGlyph::Cancel:
    case TGlyph::Close:
        p.setPen(pen);
        p.drawLine(QPointF(4 * u, 4 * u), QPointF(12 * u, 12 * u));
        p.drawLine(QPointF(12 * u, 4 * u), QPointF(4 * u, 12 * u));
        break;
    case TGlyph::Refresh: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // starts at the top and runs 270 degrees, leaving the upper right quarter open; the
        // arrowhead below sits on the top end and points into the gap.
        p.drawArc(QRectF(3 * u, 3 * u, 10 * u, 10 * u), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(
            QPolygonF({QPointF(8 * u, 0.5 * u), QPointF(12 * u, 3 * u), QPointF(8 * u, 5.5 * u)}));
        break;
    }
    case TGlyph::Help: {
        QFont f;
        f.setPixelSize(static_cast<int>(13 * u));
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case TGlyph::Calendar:
        // The outline is centred on half units, so at size 16 its one-pixel line fills whole
        // pixels and the red band fits just inside it.
        p.setPen(QPen(color, std::max(1.0, u)));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5 * u, 3.5 * u, 11 * u, 10 * u));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(190, 40, 40));
        p.drawRect(QRectF(3 * u, 4 * u, 10 * u, 2.5 * u));
        p.setBrush(color);
        // Columns start at 4, 6.4, 8.8 and 11.2, and the last ends at 12.6; rows end at 12.7. Both
        // stay inside the frame's inner edge at 13.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                p.drawRect(QRectF((4 + c * 2.4) * u, (7.5 + r * 2) * u, 1.4 * u, 1.2 * u));
        break;
    case TGlyph::Indicator:
        p.drawPolygon(Triangle(4 * u, 4 * u, 7 * u, 8 * u, false));
        break;
    case TGlyph::IndicatorEdit:
        p.setPen(QPen(color, std::max(1.0, 1.5 * u)));
        p.drawLine(QPointF(8 * u, 3 * u), QPointF(8 * u, 13 * u));
        p.drawLine(QPointF(6 * u, 3 * u), QPointF(10 * u, 3 * u));
        p.drawLine(QPointF(6 * u, 13 * u), QPointF(10 * u, 13 * u));
        break;
    case TGlyph::IndicatorInsert: {
        QFont f;
        f.setPixelSize(static_cast<int>(14 * u));
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        // An asterisk sits high in its text line, so the box is moved down 2 units to bring it
        // nearer the middle.
        p.drawText(QRectF(0, 2 * u, s, s), Qt::AlignCenter, QStringLiteral("*"));
        break;
    }
    }
    return pm;
}

QPixmap SuiteIcon() {
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 58, 110));
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 8, 8);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(11, 10, 26, 30));
    p.setBrush(QColor(230, 170, 40));
    p.drawEllipse(QRectF(26, 26, 16, 16));
    p.setPen(QPen(QColor(24, 58, 110), 2));
    // Three text lines, at y = 16, 22 and 28. They are drawn after the disc, so the last one
    // crosses its upper part.
    for (int y = 16; y <= 28; y += 6)
        p.drawLine(15, y, 33, y);
    return pm;
}
