/*
 * Wraps a Qt combo box so that handlers answer to the user and not to code. Items live in the box
 * itself, and changes that could signal a new choice run with its signals blocked. User actions
 * arrive through activated and textEdited, which call the handlers. TCodeComboBox pairs items and
 * codes by position alone, so changing one list directly shifts the pairs.
 */
#include "platform/ui/combobox.h"
#include "platform/core/exceptions.h"
#include <QLineEdit>

void TComboItems::Check(int index) const {
    if (index < 0 || index >= box_->count())
        throw EListError(u"Índice de lista fuera de límites (" + ustr::IntToStr(index) + u")");
}

UnicodeString TComboItems::Strings(int index) const {
    Check(index);
    return FromQString(box_->itemText(index));
}

void TComboItems::SetStrings(int index, const UnicodeString& s) {
    Check(index);
    box_->setItemText(index, ToQString(s));
}

int TComboItems::Add(const UnicodeString& s) {
    // Qt can make the first item added to an empty box current, which would otherwise be signalled
    // as a change.
    const QSignalBlocker quiet(box_);
    box_->addItem(ToQString(s));
    return box_->count() - 1;
}

void TComboItems::Insert(int index, const UnicodeString& s) {
    // An index equal to the count appends: with 3 items, 3 is accepted while 4 and -1 raise.
    if (index != box_->count())
        Check(index);
    const QSignalBlocker quiet(box_);
    box_->insertItem(index, ToQString(s));
}

void TComboItems::Delete(int index) {
    Check(index);
    const QSignalBlocker quiet(box_);
    box_->removeItem(index);
}

void TComboItems::Clear() {
    const QSignalBlocker quiet(box_);
    box_->clear();
}

int TComboItems::IndexOf(std::u16string_view s) const {
    for (int i = 0; i < box_->count(); ++i)
        if (ustr::SameTextAZ(FromQString(box_->itemText(i)), s))
            return i;
    return -1;
}

void TComboItems::Assign(const TStringList& list) {
    const QSignalBlocker quiet(box_);
    box_->clear();
    for (const UnicodeString& s : list)
        box_->addItem(ToQString(s));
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
    // Otherwise Enter in an editable box would add the typed text as an item, one without a code
    // in TCodeComboBox.
    setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(this, &QComboBox::activated, this, [this](int) {
        if (OnClick)
            Guarded([&] { OnClick(this); });
        if (OnChange)
            Guarded([&] { OnChange(this); });
    });
}

void TComboBox::SetItemIndex(int index) {
    // Qt would quietly take an index past the end as no choice; here it raises.
    if (index != -1 && (index < 0 || index >= count()))
        throw EListError(u"Índice de lista fuera de límites (" + ustr::IntToStr(index) + u")");
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void TComboBox::SetText(const UnicodeString& t) {
    const QSignalBlocker quiet(this);
    if (isEditable()) {
        setEditText(ToQString(t));
    } else {
        // The match is exact, case included. A text not in the list gives -1 and clears the
        // choice.
        setCurrentIndex(findText(ToQString(t)));
    }
}

void TComboBox::SetStyle(TComboBoxStyle s) {
    style_ = s;
    setEditable(s == TComboBoxStyle::csDropDown);
    QLineEdit* edit = lineEdit();
    // Qt makes a new line edit when the box turns editable again, and that one needs its own
    // connection. Setting the same style twice finds the known edit; connecting it again would run
    // OnChange twice per keystroke.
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
    // Stopping at the shorter list keeps SetItemIndex within range, so a code without an item is
    // not found.
    for (int i = 0; i < codes_.Count() && i < count(); ++i)
        if (codes_[i] == code) {
            SetItemIndex(i);
            return true;
        }
    return false;
}
