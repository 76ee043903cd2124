#pragma once
// TComboBox: a drop-down list, editable (csDropDown) or not (csDropDownList), and TCodeComboBox,
// which keeps a code list beside the items (entry i is the code of item i).
//
// OnClick and then OnChange fire when the user picks an item; OnChange also when the user types
// in an editable box. Setting ItemIndex or the items from code fires neither, as on the platform.
#include "platform/core/stringlist.h"
#include "platform/ui/controls.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

enum class TComboBoxStyle { csDropDown, csDropDownList };

// The item list of a combo box, kept in the box itself.
class TComboItems {
public:
    explicit TComboItems(QComboBox* box) : box_(box) {}
    int Count() const { return box_->count(); }
    int Add(const UnicodeString& s);
    void Clear();
    TStringList ToStringList() const;

private:
    QComboBox* box_;
};

class TComboBox : public TControl<QComboBox> {
public:
    TComboBox(TComponent* owner, QWidget* parent);

    TComboItems& Items() { return items_; }
    const TComboItems& Items() const { return items_; }
    int ItemIndex() const { return currentIndex(); }
    // -1 clears the choice; other values out of range raise EListError.
    void SetItemIndex(int index);
    UnicodeString Text() const { return FromQString(currentText()); }
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle s);
    int DropDownCount() const { return maxVisibleItems(); }
    void SetDropDownCount(int n) { setMaxVisibleItems(n); }

    TNotifyEvent OnClick;
    TNotifyEvent OnChange;

private:
    TComboItems items_;
    QPointer<QLineEdit> connectedEdit_;
    TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
};

class TCodeComboBox : public TComboBox {
public:
    TCodeComboBox(TComponent* owner, QWidget* parent) : TComboBox(owner, parent) {}

    TStringList& Codes() { return codes_; }
    const TStringList& Codes() const { return codes_; }
    // Adds an item and its code together.
    void AddItem(const UnicodeString& item, const UnicodeString& code);
    // Empties both lists.
    void ClearItems();
    // The code of the chosen item; empty when none is chosen or the code list is shorter.
    UnicodeString Code() const;
    // Chooses the first item whose code is code (exact); false and nothing changes when none.
    bool SetCode(const UnicodeString& code);

private:
    TStringList codes_;
};
