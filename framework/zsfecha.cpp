/*
 * Draws a two-state calendar glyph in code and gives it to a date button.
 */
#include "framework/zsfecha.h"
#include "platform/ui/glyphs.h"
#include <QPainter>

QPixmap ZsFechaGlyph() {
    QPixmap both(40, 21);
    both.fill(Qt::transparent);
    QPainter p(&both);
    p.drawPixmap(2, 2, DrawGlyph(TGlyph::Calendar, 16, QColor(40, 40, 40)));
    // Each state is 20 pixels wide, so this icon starts at 20 + 2 = 22.
    p.drawPixmap(22, 2, DrawGlyph(TGlyph::Calendar, 16, QColor(160, 160, 160)));
    return both;
}

TZsFecha::TZsFecha(TComponent* owner, QWidget* parent) : TDateButton(owner, parent) {
    SetNumGlyphs(2);
    SetGlyph(ZsFechaGlyph());
    SetHint(u"Elegir la fecha");
}
