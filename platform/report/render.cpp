/*
 * Paints the items of a prepared page in their stored order, so later ones cover earlier ones.
 * Positions, line breaks and line widths come ready from the prepared report; the code here only
 * aligns, scales and draws. Item coordinates stay in units until the last moment, when sx and sy
 * turn them into device pixels. RenderPageImage wraps the same drawing in a white bitmap.
 */
#include "platform/report/render.h"
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

namespace zrep {

namespace {

// The top byte is the alpha. fromRgba keeps it, whereas QColor's constructor from a QRgb would
// make the colour opaque.
QColor ToColor(Color c) {
    return QColor::fromRgba(c);
}

void DrawText(QPainter& p, const PreparedReport& rep, const PreparedItem& it, double sx,
              double sy) {
    const QRectF r(it.Rect.left() * sx, it.Rect.top() * sy, it.Rect.width() * sx,
                   it.Rect.height() * sy);
    // An alpha of zero means no background at all.
    if ((it.Fill >> 24) != 0)
        p.fillRect(r, ToColor(it.Fill));
    if (it.Frame != FrameNone) {
        QPen pen(ToColor(it.PenColor), it.PenWidth * sx);
        // Square caps run half a pen width past each end, which closes the corners where two sides
        // meet.
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        if (it.Frame & FrameLeft)
            p.drawLine(r.topLeft(), r.bottomLeft());
        if (it.Frame & FrameTop)
            p.drawLine(r.topLeft(), r.topRight());
        if (it.Frame & FrameRight)
            p.drawLine(r.topRight(), r.bottomRight());
        if (it.Frame & FrameBottom)
            p.drawLine(r.bottomLeft(), r.bottomRight());
    }
    if (it.Lines.isEmpty())
        return;
    const PreparedFont& pf = rep.Fonts[static_cast<std::size_t>(it.Font)];
    QFont f = pf.Font;
    const double dpiY = p.device()->logicalDpiY();
    // Qt turns points into pixels with the device's dpi, so that factor is divided out and 96
    // units per inch put in. For 10 pt at sy 12.5 on a 1200 dpi device: 10 * 12.5 * 96 / 1200 = 10
    // pt; at sy 2 on a 96 dpi screen: 20 pt.
    f.setPointSizeF(pf.Style.Size * sy * 96.0 / dpiY);
    p.setFont(f);
    p.setPen(ToColor(it.TextColor));
    const double availW = it.Rect.width() - 2 * it.GapX;
    const double availH = it.Rect.height() - 2 * it.GapY;
    const double contentH = it.Lines.size() * pf.LineHeight;
    // Still in units. With a height of 40, a gap of 2 and two lines of 15, centring adds (36 - 30)
    // / 2 = 3. Text taller than the box gives a negative offset and spills over evenly at both
    // ends.
    double y0 = it.Rect.top() + it.GapY;
    if (it.VertAlign == VAlign::Center)
        y0 += (availH - contentH) / 2;
    else if (it.VertAlign == VAlign::Bottom)
        y0 += availH - contentH;
    if (it.Clip) {
        p.save();
        // The clip is one unit wider than the box on the left and right, but exact above and
        // below.
        p.setClipRect(r.adjusted(-sx, 0, sx, 0));
    }
    for (qsizetype i = 0; i < it.Lines.size(); ++i) {
        double x = it.Rect.left() + it.GapX;
        const double w = it.LineWidths[i];
        if (it.HorzAlign == HAlign::Center)
            x += (availW - w) / 2;
        else if (it.HorzAlign == HAlign::Right)
            x += availW - w;
        // drawText at a point expects the baseline, not the top of the line, hence the ascent.
        const double baseline = y0 + static_cast<double>(i) * pf.LineHeight + pf.Ascent;
        p.drawText(QPointF(x * sx, baseline * sy), it.Lines[i]);
    }
    if (it.Clip)
        p.restore();
}

void DrawImage(QPainter& p, const PreparedItem& it, double sx, double sy) {
    const QImage& img = *it.Image;
    QSizeF size(img.width(), img.height()); // one pixel per unit at its own size
    const QRectF box = it.Rect;
    // A 200 x 100 image in a 100 x 100 box becomes 100 x 50 when the aspect is kept, and Center
    // then moves it down by 25.
    if (it.StretchImage)
        size = it.KeepAspect ? size.scaled(box.size(), Qt::KeepAspectRatio) : box.size();
    QPointF at = box.topLeft();
    if (it.Center)
        at += QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2);
    const QRectF target(at.x() * sx, at.y() * sy, size.width() * sx, size.height() * sy);
    p.save();
    // An image drawn at its own size may be larger than its box; the clip cuts it there.
    p.setClipRect(QRectF(box.left() * sx, box.top() * sy, box.width() * sx, box.height() * sy));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, img);
    p.restore();
}

} // namespace

void RenderPage(QPainter& p, const PreparedReport& rep, int page, double sx, double sy) {
    const PreparedPage& pg = rep.Pages.at(static_cast<std::size_t>(page));
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const PreparedItem& it : pg.Items) {
        const QRectF r(it.Rect.left() * sx, it.Rect.top() * sy, it.Rect.width() * sx,
                       it.Rect.height() * sy);
        switch (it.Kind) {
        case ItemKind::Text:
            DrawText(p, rep, it, sx, sy);
            break;
        case ItemKind::Image:
            DrawImage(p, it, sx, sy);
            break;
        case ItemKind::Line: {
            QPen pen(ToColor(it.PenColor), it.PenWidth * sx);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        case ItemKind::Rect:
        case ItemKind::RoundRect:
        case ItemKind::Ellipse: {
            // A width of zero must become NoPen, since Qt draws a pen of width 0 as a one-pixel
            // line.
            p.setPen(it.PenWidth > 0 ? QPen(ToColor(it.PenColor), it.PenWidth * sx)
                                     : QPen(Qt::NoPen));
            p.setBrush((it.Fill >> 24) != 0 ? QBrush(ToColor(it.Fill)) : QBrush(Qt::NoBrush));
            if (it.Kind == ItemKind::Rect)
                p.drawRect(r);
            else if (it.Kind == ItemKind::Ellipse)
                p.drawEllipse(r);
            else
                p.drawRoundedRect(r, 25, 25, Qt::RelativeSize);
            p.setBrush(Qt::NoBrush);
            break;
        }
        }
    }
}

QImage RenderPageImage(const PreparedReport& rep, int page, double dpi) {
    const PreparedPage& pg = rep.Pages.at(static_cast<std::size_t>(page));
    const double s = dpi / 96.0;
    // At 192 dpi the scale is 2, so a page 794 units wide gives 1588 pixels. The minimum of 1
    // avoids a null image, on which no painter can start.
    QImage img(qMax(1, qRound(pg.Width * s)), qMax(1, qRound(pg.Height * s)), QImage::Format_RGB32);
    // Must be set before painting, because DrawText sizes fonts from the device's resolution. 96
    // dpi gives 3780 dots per metre.
    const int dpm = qRound(dpi / 0.0254);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    QPainter p(&img);
    RenderPage(p, rep, page, s, s);
    // The painter has to let go of the image before it is returned.
    p.end();
    return img;
}

} // namespace zrep
