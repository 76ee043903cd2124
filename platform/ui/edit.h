#pragma once
// TEdit: a one-line edit. OnKeyPress sees each typed character before the text changes (also
// Backspace #8, Enter #13 and Escape #27): setting the key to 0 swallows it, another character
// is typed instead. OnChange fires after every change of the text, by the user or by code.
#include "platform/ui/controls.h"
#include <QLineEdit>

class TEdit : public TControl<QLineEdit> {
public:
    TEdit(TComponent* owner, QWidget* parent);

    UnicodeString Text() const { return FromQString(text()); }
    void SetText(const UnicodeString& t) { setText(ToQString(t)); }
    int MaxLength() const { return maxLength(); }
    void SetMaxLength(int n) { setMaxLength(n > 0 ? n : 32767); }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool v) { setReadOnly(v); }
    void SelectAll() { selectAll(); }

    TNotifyEvent OnChange;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

protected:
    // Runs OnKeyPress; derived edits add their own rules after it.
    virtual void KeyPress(char16_t& key);
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
