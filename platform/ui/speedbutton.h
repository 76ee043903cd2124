#pragma once
// TSpeedButton: a tool button that takes no focus. Its glyph may hold several states side by
// side (NumGlyphs): the first is the normal image, the second the disabled one. Click() runs the
// click as the user's would, also when the button is hidden or disabled, as the platform's
// programmatic click does.
#include "platform/ui/controls.h"
#include <QKeySequence>
#include <QPixmap>
#include <QToolButton>

class TSpeedButton : public TControl<QToolButton> {
public:
    TSpeedButton(TComponent* owner, QWidget* parent);

    UnicodeString Caption() const { return FromQString(text()); }
    void SetCaption(const UnicodeString& caption);
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool v) { setAutoRaise(v); }
    const QPixmap& Glyph() const { return glyph_; }
    void SetGlyph(const QPixmap& glyph);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n);

    // The click: OnClick through the error pump (derived buttons do their own work first).
    virtual void Click();
    // The key pressed in control clicks the button, while it is enabled: a speed button takes no
    // focus, so this is how the keyboard reaches it (F4 from the edit beside a lookup). The key
    // is named in the tooltip.
    void SetShortcutFrom(QWidget* control, const QKeySequence& key);

    TNotifyEvent OnClick;

private:
    void UpdateIcon();
    QPixmap glyph_;
    int numGlyphs_ = 1;
};
