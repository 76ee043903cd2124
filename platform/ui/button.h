#pragma once
// TButton and TBitBtn: push buttons as on the platform's forms.
//
// A click first gives the form the button sits on its ModalResult (a modal form then closes once
// the click is over, whatever the handler does), then runs OnClick. On a form, Enter clicks the
// focused button, or else the Default one; Escape clicks the Cancel one. Keys that the focused
// control uses itself (an open grid editor, a drop-down) stay with it.
#include "platform/core/dialogs.h"
#include "platform/ui/controls.h"
#include <QPixmap>
#include <QPushButton>

class TButton : public TControl<QPushButton> {
public:
    TButton(TComponent* owner, QWidget* parent);

    UnicodeString Caption() const { return FromQString(text()); }
    void SetCaption(const UnicodeString& caption) { setText(ToQString(caption)); }
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult r) { modalResult_ = r; }
    bool Default() const { return default_; }
    void SetDefault(bool v);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool v);

    // The click as the user's: modal result to the form, then OnClick through the error pump.
    virtual void Click();

    TNotifyEvent OnClick;

private:
    void WatchWindowKeys();
    TModalResult modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
};

enum class TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose };

// A button with an image. Kind gives the standard caption, image, modal result and role.
class TBitBtn : public TButton {
public:
    TBitBtn(TComponent* owner, QWidget* parent);

    TBitBtnKind Kind() const { return kind_; }
    void SetKind(TBitBtnKind kind);
    const QPixmap& Glyph() const { return glyph_; }
    // A glyph of NumGlyphs states side by side: the first is shown, the second when disabled.
    void SetGlyph(const QPixmap& glyph, int numGlyphs = 1);

private:
    TBitBtnKind kind_ = TBitBtnKind::bkCustom;
    QPixmap glyph_;
};
