/*
 * Keeps a tool button's icon, style and tooltip in step with its glyph, caption and shortcuts.
 * Both glyph setters store their value and rebuild the icon from the stored strip, so they can be
 * called in either order. A mouse click, a shortcut key and a call from code meet in Click(),
 * which runs OnClick inside Guarded.
 */
#include "platform/ui/speedbutton.h"
#include <QIcon>
#include <QPointer>
#include <QShortcut>

TSpeedButton::TSpeedButton(TComponent* owner, QWidget* parent)
    : TControl<QToolButton>(owner, parent) {
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    QObject::connect(this, &QToolButton::clicked, this, [this] { Click(); });
}

void TSpeedButton::SetShortcutFrom(QWidget* control, const QKeySequence& key) {
    auto* shortcut = new QShortcut(key, control);
    // The key counts only while control itself has the focus, so other controls can use the same
    // key.
    shortcut->setContext(Qt::WidgetShortcut);
    QPointer<TSpeedButton> self(this);
    QObject::connect(shortcut, &QShortcut::activated, this, [self] {
        if (self && self->isEnabled())
            self->Click();
    });
    const QString named = QStringLiteral(" (%1)").arg(key.toString(QKeySequence::NativeText));
    // Setting the same key again does not name it twice.
    if (!toolTip().endsWith(named))
        setToolTip(toolTip() + named);
}

void TSpeedButton::SetCaption(const UnicodeString& caption) {
    setText(ToQString(caption));
    setToolButtonStyle(glyph_.isNull()   ? Qt::ToolButtonTextOnly
                       : caption.empty() ? Qt::ToolButtonIconOnly
                                         : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::SetGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    UpdateIcon();
}

void TSpeedButton::SetNumGlyphs(int n) {
    numGlyphs_ = std::clamp(n, 1, 4);
    UpdateIcon();
}

void TSpeedButton::UpdateIcon() {
    if (glyph_.isNull()) {
        setIcon(QIcon());
        return;
    }
    // A strip 40 wide with two glyphs gives 20 each; the division drops a remainder.
    const int w = glyph_.width() / numGlyphs_;
    QIcon icon;
    icon.addPixmap(glyph_.copy(0, 0, w, glyph_.height()), QIcon::Normal);
    if (numGlyphs_ >= 2)
        icon.addPixmap(glyph_.copy(w, 0, w, glyph_.height()), QIcon::Disabled);
    setIcon(icon);
    setIconSize(QSize(w, glyph_.height()));
    if (text().isEmpty())
        setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void TSpeedButton::Click() {
    if (OnClick)
        Guarded([&] { OnClick(this); });
}
