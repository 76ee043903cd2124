#pragma once
// TDateButton: a speed button that asks the date picker for a date and writes it into its field.
// Its click (the user's or Click() from code, also while the button is hidden) starts from the
// field's date (today when null), puts the dataset in edit through the data source when needed,
// writes the chosen day and then runs OnClick. On a read-only dataset it is disabled. Cancelling
// the picker writes nothing. Errors (no such field, a dataset that cannot edit, a value refused)
// are shown through the error pump.
#include "platform/data/datasource.h"
#include "platform/ui/speedbutton.h"
#include <memory>

class TDateButton : public TSpeedButton {
public:
    TDateButton(TComponent* owner, QWidget* parent);
    ~TDateButton() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    const UnicodeString& DataField() const { return dataField_; }
    void SetDataField(const UnicodeString& name) { dataField_ = name; }

    void Click() override;
    // The pick and the write without the error pump; false when the user cancelled.
    bool PickAndWrite();

private:
    class Link;
    std::unique_ptr<TDataLink> link_;
    UnicodeString dataField_;
};
