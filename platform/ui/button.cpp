/*
 * Runs button clicks, whether they come from Qt's clicked signal or from Enter and Escape. Both
 * routes end in the virtual Click, which passes the modal result to the form and then calls
 * OnClick. The keys work through one DialogKeys filter per window, installed when a button there
 * first becomes default or cancel. TBitBtn adds an image and presets that set caption, glyph,
 * result and key role together.
 */
#include "platform/ui/button.h"
#include "platform/ui/form.h"
#include "platform/ui/glyphs.h"
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>

namespace {

// Enter and Escape on a window with default or cancel buttons: it sees the keys that the focused
// control left alone.
class DialogKeys : public QObject {
public:
    explicit DialogKeys(QWidget* window) : QObject(window) {
        setObjectName(QStringLiteral("zvDialogKeys"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt passes a key press that the focused child ignored up to its parents, which is how it
        // arrives at the window.
        if (event->type() != QEvent::KeyPress || watched != parent())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift is not in this mask, so Shift+Enter still counts as Enter.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        auto* window = static_cast<QWidget*>(watched);
        TButton* target = nullptr;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Focus belongs to the application, so the focused button may sit in another window
            // and is then dropped. In this window it wins over the default button: Enter on a
            // focused cancel button cancels.
            target = dynamic_cast<TButton*>(QApplication::focusWidget());
            if (target && target->window() != window)
                target = nullptr;
            if (!target)
                target = Find(window, [](TButton* b) { return b->Default(); });
        } else if (key->key() == Qt::Key_Escape) {
            target = Find(window, [](TButton* b) { return b->Cancel(); });
        }
        // Find has checked this already, but the focused button has not been through it. Returning
        // false leaves the key to the window.
        if (!target || !target->isEnabled() || !target->isVisible())
            return false;
        target->Click();
        return true;
    }

private:
    template <class P> static TButton* Find(QWidget* window, P pred) {
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            auto* t = dynamic_cast<TButton*>(b);
            if (t && pred(t) && t->isVisible() && t->isEnabled())
                return t;
        }
        return nullptr;
    }
};

} // namespace

TButton::TButton(TComponent* owner, QWidget* parent) : TControl<QPushButton>(owner, parent) {
    // Keeps Qt from making the button a dialog's default by itself when it gains focus.
    setAutoDefault(false);
    QObject::connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void TButton::WatchWindowKeys() {
    // This is the window at the time of the call, so the button must already sit in its final
    // window when it becomes default or cancel.
    QWidget* w = window();
    // By name: a class without its own meta-object cannot be looked for by type.
    if (!w->findChild<QObject*>(QStringLiteral("zvDialogKeys"), Qt::FindDirectChildrenOnly))
        new DialogKeys(w);
}

void TButton::SetDefault(bool v) {
    default_ = v;
    setDefault(v);
    if (v)
        WatchWindowKeys();
}

void TButton::SetCancel(bool v) {
    cancel_ = v;
    if (v)
        WatchWindowKeys();
}

void TButton::Click() {
    // Setting the form's result may destroy the button; the pointer then turns null and OnClick is
    // not touched.
    QPointer<TButton> self(this);
    if (modalResult_ != mrNone)
        if (auto* form = dynamic_cast<TForm*>(window()))
            form->SetModalResult(modalResult_);
    if (self && OnClick)
        Guarded([&] { OnClick(this); });
}

TBitBtn::TBitBtn(TComponent* owner, QWidget* parent) : TButton(owner, parent) {}

void TBitBtn::SetGlyph(const QPixmap& glyph, int numGlyphs) {
    glyph_ = glyph;
    if (glyph.isNull()) {
        setIcon(QIcon());
        return;
    }
    // A strip 32 pixels wide with 2 glyphs gives states of 16. A count of zero or less is taken as
    // 1, which also avoids dividing by zero.
    const int w = glyph.width() / std::max(1, numGlyphs);
    QIcon icon;
    icon.addPixmap(glyph.copy(0, 0, w, glyph.height()), QIcon::Normal);
    if (numGlyphs >= 2)
        icon.addPixmap(glyph.copy(w, 0, w, glyph.height()), QIcon::Disabled);
    setIcon(icon);
    setIconSize(QSize(w, glyph.height()));
}

void TBitBtn::SetKind(TBitBtnKind kind) {
    kind_ = kind;
    struct KindInfo {
        const char16_t* caption;
        TGlyph glyph;
        QColor color;
        TModalResult result;
    };
    KindInfo info{};
    switch (kind) {
    case TBitBtnKind::bkCustom:
        return;
    case TBitBtnKind::bkOK:
        info = {u"Aceptar", TGlyph::Ok, QColor(0, 128, 0), mrOk};
        break;
    case TBitBtnKind::bkCancel:
        info = {u"Cancelar", TGlyph::Cancel, QColor(192, 0, 0), mrCancel};
        break;
    case TBitBtnKind::bkHelp:
        info = {u"A&yuda", TGlyph::Help, QColor(0, 0, 128), mrNone};
        break;
    case TBitBtnKind::bkYes:
        info = {u"&Sí", TGlyph::Ok, QColor(0, 128, 0), mrYes};
        break;
    case TBitBtnKind::bkNo:
        info = {u"&No", TGlyph::Cancel, QColor(192, 0, 0), mrNo};
        break;
    case TBitBtnKind::bkClose:
        info = {u"&Cerrar", TGlyph::Close, QColor(0, 0, 128), mrClose};
        break;
    }
    // Replaces whatever caption, glyph and result were set before, so a form's own values must be
    // set after the kind. bkCustom has returned above and keeps them.
    SetCaption(info.caption);
    SetGlyph(DrawGlyph(info.glyph, 16, info.color));
    SetModalResult(info.result);
    if (kind == TBitBtnKind::bkOK || kind == TBitBtnKind::bkYes)
        SetDefault(true);
    if (kind == TBitBtnKind::bkCancel || kind == TBitBtnKind::bkNo)
        SetCancel(true);
}
