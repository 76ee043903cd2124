#pragma once
// TDBEdit: an edit bound to one field of a data source.
//
// It shows the field's Text while it has the focus and its DisplayText otherwise, and follows
// every change of the row. Typing first puts the dataset in edit through the data source (only
// when the source's AutoEdit allows it; otherwise the key is swallowed). What was typed is written
// to the field on Enter, when the focus moves to another control, and when the dataset asks for
// it before a post or a move. A value the field refuses: on Enter or on leaving, the field's
// message is shown through the error pump, the typed text stays and the focus stays in the edit;
// before a post, the error goes to whoever posted, and the post does not happen. Escape puts the
// field's value back. Calculated and read-only fields cannot be typed into; an edit showing a
// calculated field follows every write to the row, since each one computes it again.
#include "platform/data/datasource.h"
#include "platform/ui/edit.h"
#include <memory>

class TDBEdit : public TEdit {
public:
    TDBEdit(TComponent* owner, QWidget* parent);
    ~TDBEdit() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    const UnicodeString& DataField() const { return dataField_; }
    void SetDataField(const UnicodeString& name);
    // The bound field while its dataset is open, else null.
    TField* Field() const { return field_; }
    // The control's own read-only setting (the field's rules apply besides).
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    // True while the text differs from the field's because the user typed.
    bool Modified() const { return modified_; }

    // Writes the typed text to the field when it was changed; raises what the field raises.
    void UpdateRecord();
    // Shows the field's value again, dropping what was typed.
    void Reset();

protected:
    void KeyPress(char16_t& key) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Link;
    friend class Link;
    void Bind();
    void UpdateReadOnly();
    bool BeginEdit();
    void UserEdited();

    std::unique_ptr<Link> link_;
    UnicodeString dataField_;
    TField* field_ = nullptr;
    bool readOnly_ = false;
    bool modified_ = false;
    bool resetting_ = false;
    bool keepText_ = false;
};
