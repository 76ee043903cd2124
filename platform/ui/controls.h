#pragma once
// What every control of platform/ui shares: the TControl mixin that makes a Qt widget a component,
// sets of enum values, fonts, colours, event signatures, alignment to the parent and tab order.
//
// A control is created with its owner (the component that frees it, usually the form) and its
// Qt parent (the widget it sits on: a form's ClientArea(), a panel, a tab sheet). Whichever goes
// first is fine: a control freed by its owner leaves its Qt parent, and a control freed by Qt
// (its parent went) leaves its owner's list. Positions are the designed pixels relative to the
// parent. Name is the objectName.
//
// Every handler a control runs for the user goes through Application().Guard: an error is shown
// through the dialog service and never crosses the Qt event loop.
#include "platform/core/application.h"
#include "platform/core/component.h"
#include "platform/ui/qtstring.h"
#include <QColor>
#include <QFont>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>

// ---------------------------------------------------------------- sets

// A set of values of a small enum (at most 64 values), as the platform's set types.
template <class E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values) {
        for (E v : values)
            bits_ |= Bit(v);
    }
    constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
    constexpr TSet& Include(E v) {
        bits_ |= Bit(v);
        return *this;
    }
    constexpr TSet& Exclude(E v) {
        bits_ &= ~Bit(v);
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr std::uint64_t Bit(E v) { return std::uint64_t{1} << static_cast<unsigned>(v); }
    std::uint64_t bits_ = 0;
};

// ---------------------------------------------------------------- events

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum class TShiftFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftFlag>;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
// Key is the character typed; setting it to 0 swallows the key, another value types that one.
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;

// ---------------------------------------------------------------- fonts and colours

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// A font as designed: Height is the character height in pixels (96 dpi).
struct TFont {
    UnicodeString Name = u"Arial";
    int Height = 11;
    TFontStyles Style;
    QColor Color = QColor(0, 0, 0);
    QFont ToQFont() const;
};

// The platform's named colours used by the designs (system colours as their usual values).
inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clNavy{0, 0, 128};
inline const QColor clGray{128, 128, 128};
inline const QColor clSilver{192, 192, 192};
inline const QColor clInfoBk{255, 255, 225};
inline const QColor clWindow{255, 255, 255};
inline const QColor clWindowText{0, 0, 0};
inline const QColor clBtnFace{240, 240, 240};
inline const QColor clBtnHighlight{255, 255, 255};
inline const QColor clBtnShadow{160, 160, 160};
inline const QColor clHighlight{0, 120, 215};
inline const QColor clHighlightText{255, 255, 255};

// Sets w's font and text colour.
void ApplyFont(QWidget* w, const TFont& font);
// Fills w's background with color (an invalid colour gives the parent's background back).
void ApplyColor(QWidget* w, const QColor& color);

// ---------------------------------------------------------------- placement

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// Keeps w aligned in its parent as the platform does: top, bottom, left and right controls take
// the edges in that order, a client control fills what remains, and all follow the parent's size.
void ApplyAlign(QWidget* w, TAlign align);
TAlign AlignOf(const QWidget* w);
// Lays out the aligned children of parent now (also done on every resize of parent).
void RealignChildren(QWidget* parent);

// Gives w its place in the keyboard order among the siblings that have one (lower first).
void ApplyTabOrder(QWidget* w, int order);
int TabOrderOf(const QWidget* w); // -1 when none was given

// The control named name under root (root itself included), as a T, or null.
template <class T> T* FindControl(QWidget* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        if (T* t = dynamic_cast<T*>(root))
            return t;
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (T* t = dynamic_cast<T*>(w))
            return t;
    return nullptr;
}

// Runs f through the application's error pump; true when it raised nothing.
template <class F> bool Guarded(F&& f) {
    return Application().Guard(std::forward<F>(f));
}

// ---------------------------------------------------------------- the mixin

template <class Base> class TControl : public Base, public TComponent {
public:
    TControl(TComponent* owner, QWidget* parent) : Base(parent), TComponent(owner) {}
    // Qt frees the children after the derived parts are gone: nothing may reach them through
    // this control's own signals any more. Blocked, not disconnected: Qt's own bookkeeping (the
    // accessibility cache among it) still hears destroyed(), which is sent even when blocked; a
    // disconnect left it holding the dead control for the next widget at the same address.
    ~TControl() override { this->blockSignals(true); }

    void SetName(const UnicodeString& name) override {
        TComponent::SetName(name);
        this->setObjectName(ToQString(name));
        NameChanged();
    }

    int Left() const { return this->x(); }
    int Top() const { return this->y(); }
    int Width() const { return this->width(); }
    int Height() const { return this->height(); }
    void SetBounds(int left, int top, int width, int height) {
        this->setGeometry(left, top, width, height);
    }
    void SetLeft(int v) { this->move(v, this->y()); }
    void SetTop(int v) { this->move(this->x(), v); }
    void SetWidth(int v) { this->resize(v, this->height()); }
    void SetHeight(int v) { this->resize(this->width(), v); }

    // The control's own setting, whether or not its parent is showing.
    bool Visible() const {
        return !(this->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                 this->testAttribute(Qt::WA_WState_Hidden));
    }
    void SetVisible(bool v) {
        this->setVisible(v);
        if (AlignOf(this) != TAlign::alNone && this->parentWidget())
            RealignChildren(this->parentWidget());
    }
    bool Enabled() const { return this->isEnabled(); }
    void SetEnabled(bool v) { this->setEnabled(v); }
    UnicodeString Hint() const { return FromQString(this->toolTip()); }
    void SetHint(const UnicodeString& v) { this->setToolTip(ToQString(v)); }

    TAlign Align() const { return AlignOf(this); }
    void SetAlign(TAlign a) { ApplyAlign(this, a); }
    int TabOrder() const { return TabOrderOf(this); }
    void SetTabOrder(int order) { ApplyTabOrder(this, order); }
    bool TabStop() const { return this->focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool v) { this->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus); }

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& f) {
        font_ = f;
        ApplyFont(this, f);
        FontChanged();
    }
    QColor Color() const { return color_; }
    void SetColor(const QColor& c) {
        color_ = c;
        ApplyColor(this, c);
        ColorChanged();
    }

protected:
    // Controls that name their inner widgets after themselves rename them here.
    virtual void NameChanged() {}
    virtual void FontChanged() {}
    virtual void ColorChanged() {}

private:
    TFont font_;
    QColor color_;
};
