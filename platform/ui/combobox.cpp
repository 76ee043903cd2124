/*
 * Joins a Qt combo box to the form-style handlers and keeps a code list beside its items. Edits
 * made through these methods run under a signal blocker, so no slot hears them; user picks arrive
 * through activated and typing through textEdited, and both run their handlers inside Guarded.
 * Items and codes pair by index alone, so they must be added and cleared together.
 */
#include "platform/ui/combobox.h"
#include "platform/core/exceptions.h"
#include <QLineEdit>

int TComboItems::Add(const UnicodeString& s) {
    const QSignalBlocker quiet(box_);
    box_->addItem(ToQString(s));
    return box_->count() - 1;
}

void TComboItems::Clear() {
    const QSignalBlocker quiet(box_);
    box_->clear();
}

TStringList TComboItems::ToStringList() const {
    TStringList l;
    for (int i = 0; i < box_->count(); ++i)
        l.Add(FromQString(box_->itemText(i)));
    return l;
}

TComboBox::TComboBox(TComponent* owner, QWidget* parent)
    : TControl<QComboBox>(owner, parent), items_(this) {
    SetStyle(TComboBoxStyle::csDropDown);
    setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(this, &QComboBox::activated, this, [this](int) {
        if (OnClick)
            Guarded([&] { OnClick(this); });
        if (OnChange)
            Guarded([&] { OnChange(this); });
    });
}

void TComboBox::SetItemIndex(int index) {
    if (index != -1 && (index < 0 || index >= count()))
        throw EListError(u"Índice de lista fuera de límites (" + ustr::IntToStr(index) + u")");
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void TComboBox::SetStyle(TComboBoxStyle s) {
    style_ = s;
    setEditable(s == TComboBoxStyle::csDropDown);
    QLineEdit* edit = lineEdit();
    // Qt creates a new line edit when the box becomes editable again, and that one needs its own
    // connection. Setting the same style twice keeps the edit, and a second connection would fire
    // OnChange twice per key.
    if (edit && edit != connectedEdit_.data())
        QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString&) {
            if (OnChange)
                Guarded([&] { OnChange(this); });
        });
    connectedEdit_ = edit;
}

void TCodeComboBox::AddItem(const UnicodeString& item, const UnicodeString& code) {
    Items().Add(item);
    codes_.Add(code);
}

void TCodeComboBox::ClearItems() {
    Items().Clear();
    codes_.Clear();
}

UnicodeString TCodeComboBox::Code() const {
    int i = ItemIndex();
    return i >= 0 && i < codes_.Count() ? codes_[i] : UnicodeString();
}

bool TCodeComboBox::SetCode(const UnicodeString& code) {
    // Stops at the shorter list, so the index passed to SetItemIndex is in range.
    for (int i = 0; i < codes_.Count() && i < count(); ++i)
        if (codes_[i] == code) {
            SetItemIndex(i);
            return true;
        }
    return false;
}
