/*
 * Applies fonts, colours, alignment and tab order to plain Qt widgets. Alignment and tab order are
 * stored as dynamic properties on the widget, so they work on a QWidget that is not a TControl.
 * ApplyAlign stores the value, puts one AlignWatcher on the parent and lays the children out;
 * after that the watcher repeats RealignChildren when the parent is resized. A child resized this
 * way can set off a watcher of its own, which carries the layout down through nested panels.
 */
#include "platform/ui/controls.h"
#include <QEvent>
#include <QPalette>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace {

constexpr const char* kAlignProperty = "zvAlign";
constexpr const char* kTabOrderProperty = "zvTabOrder";

// Realigns the children of the widget it watches whenever that widget changes size.
class AlignWatcher : public QObject {
public:
    explicit AlignWatcher(QWidget* parent) : QObject(parent) {
        setObjectName(QStringLiteral("zvAlignWatcher"));
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == parent())
            RealignChildren(static_cast<QWidget*>(watched));
        // The event is only observed; the parent still handles its own resize.
        return false;
    }
};

} // namespace

QFont TFont::ToQFont() const {
    QFont f(ToQString(Name));
    // Qt rejects a pixel size of zero or less, so such heights become 1.
    f.setPixelSize(std::max(1, Height));
    f.setBold(Style.Contains(TFontStyle::fsBold));
    f.setItalic(Style.Contains(TFontStyle::fsItalic));
    f.setUnderline(Style.Contains(TFontStyle::fsUnderline));
    f.setStrikeOut(Style.Contains(TFontStyle::fsStrikeOut));
    return f;
}

void ApplyFont(QWidget* w, const TFont& font) {
    w->setFont(font.ToQFont());
    QPalette p = w->palette();
    // Labels, edits and buttons draw their text with different palette roles, so all three are
    // set.
    p.setColor(QPalette::WindowText, font.Color);
    p.setColor(QPalette::Text, font.Color);
    p.setColor(QPalette::ButtonText, font.Color);
    w->setPalette(p);
}

void ApplyColor(QWidget* w, const QColor& color) {
    if (!color.isValid()) {
        w->setAutoFillBackground(false);
        return;
    }
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Base, color);
    w->setPalette(p);
    // Without this a child widget does not paint its Window colour and the parent shows through.
    w->setAutoFillBackground(true);
}

void ApplyAlign(QWidget* w, TAlign align) {
    // Stored even without a parent, so that a later layout can find it.
    w->setProperty(kAlignProperty, static_cast<int>(align));
    QWidget* parent = w->parentWidget();
    if (!parent)
        return;
    // By name: a class without its own meta-object cannot be looked for by type.
    if (align != TAlign::alNone &&
        !parent->findChild<QObject*>(QStringLiteral("zvAlignWatcher"), Qt::FindDirectChildrenOnly))
        new AlignWatcher(parent);
    // Runs for alNone as well, so the siblings take over the space given up.
    RealignChildren(parent);
}

TAlign AlignOf(const QWidget* w) {
    QVariant v = w->property(kAlignProperty);
    return v.isValid() ? static_cast<TAlign>(v.toInt()) : TAlign::alNone;
}

void RealignChildren(QWidget* parent) {
    // The free area, which shrinks with each child placed at an edge. In a 200 by 100 parent, a
    // top child 20 high and a bottom one 10 high leave rows 20 to 89, so a client child gets a
    // height of 70.
    QRect r = parent->contentsRect();
    const QList<QWidget*> children =
        parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    auto place = [&](TAlign which) {
        for (QWidget* c : children) {
            if (AlignOf(c) != which || c->isWindow())
                continue;
            // Skips children hidden on purpose. Those not showing just because the parent is not
            // shown yet still get their place.
            if (c->testAttribute(Qt::WA_WState_ExplicitShowHide) && c->isHidden())
                continue;
            switch (which) {
            case TAlign::alTop:
                c->setGeometry(r.left(), r.top(), r.width(), c->height());
                // The height is read after setGeometry because a minimum or maximum size may have
                // changed it.
                r.setTop(r.top() + c->height());
                break;
            case TAlign::alBottom:
                // QRect's bottom is the last row inside, hence the + 1.
                c->setGeometry(r.left(), r.bottom() + 1 - c->height(), r.width(), c->height());
                r.setBottom(r.bottom() - c->height());
                break;
            case TAlign::alLeft:
                c->setGeometry(r.left(), r.top(), c->width(), r.height());
                r.setLeft(r.left() + c->width());
                break;
            case TAlign::alRight:
                c->setGeometry(r.right() + 1 - c->width(), r.top(), c->width(), r.height());
                r.setRight(r.right() - c->width());
                break;
            case TAlign::alClient:
                // The area is not reduced here, so two client children would cover the same space.
                c->setGeometry(r);
                break;
            case TAlign::alNone:
                break;
            }
        }
    };
    // Top and bottom go first and span the full width; left and right share the height between
    // them.
    place(TAlign::alTop);
    place(TAlign::alBottom);
    place(TAlign::alLeft);
    place(TAlign::alRight);
    place(TAlign::alClient);
}

void ApplyTabOrder(QWidget* w, int order) {
    w->setProperty(kTabOrderProperty, order);
    QWidget* parent = w->parentWidget();
    if (!parent)
        return;
    std::vector<QWidget*> ordered;
    for (QWidget* c : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (TabOrderOf(c) >= 0)
            ordered.push_back(c);
    // Siblings with the same number keep the order in which they were made.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](QWidget* a, QWidget* b) { return TabOrderOf(a) < TabOrderOf(b); });
    // Relinks the whole chain on each call: orders 2, 0, 1 on A, B, C give B to C, then C to A.
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
}

int TabOrderOf(const QWidget* w) {
    QVariant v = w->property(kTabOrderProperty);
    return v.isValid() ? v.toInt() : -1;
}
