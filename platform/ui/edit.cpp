/*
 * Turns a line edit's text, key and focus events into the OnChange, OnKeyPress, OnEnter and OnExit
 * handlers, run through Guarded. A plain typed key passes KeyPress first and reaches QLineEdit
 * only when it comes back unchanged.
 */
#include "platform/ui/edit.h"
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>

TEdit::TEdit(TComponent* owner, QWidget* parent) : TControl<QLineEdit>(owner, parent) {
    QObject::connect(this, &QLineEdit::textChanged, this, [this](const QString&) {
        if (OnChange)
            Guarded([&] { OnChange(this); });
    });
}

void TEdit::KeyPress(char16_t& key) {
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool plain =
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && text.size() == 1) {
        const char16_t typed = text.at(0).unicode();
        if (typed >= 0x20 || typed == 8 || typed == 13 || typed == 27) {
            char16_t key = typed;
            // The handler may delete this edit, so self is tested before any member is touched
            // again.
            QPointer<TEdit> self(this);
            const bool ok = Guarded([&] { KeyPress(key); });
            if (!self)
                return;
            // A handler that raised swallows the key too.
            if (!ok || key == 0) {
                event->accept();
                return;
            }
            // insert replaces the selection and validates the result; a replacement below 0x20
            // types nothing.
            if (key != typed) {
                if (key >= 0x20)
                    insert(QString(QChar(key)));
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Switching windows or opening a popup does not count as entering the field.
    if (OnEnter && event->reason() != Qt::ActiveWindowFocusReason &&
        event->reason() != Qt::PopupFocusReason)
        Guarded([&] { OnEnter(this); });
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (OnExit && event->reason() != Qt::ActiveWindowFocusReason &&
        event->reason() != Qt::PopupFocusReason)
        Guarded([&] { OnExit(this); });
}
