/*
 * Lets the user replace the date in a bound field: the click takes the field's day, hands it to
 * the current date picker and writes the answer through the dataset. A private data link supplies
 * source and dataset and disables the button while the dataset is read-only. PickAndWrite raises
 * its errors; Click shows them through the error pump.
 */
#include "platform/ui/datebutton.h"
#include "platform/core/exceptions.h"
#include "platform/ui/datepicker.h"
#include "platform/ui/glyphs.h"
#include <QPointer>

// A button on a read-only dataset is disabled, and enabled again when it stops being one.
class TDateButton::Link : public TDataLink {
public:
    explicit Link(TDateButton* button) : button_(button) {}
    void ActiveChanged() override { Follow(); }
    void StateChanged() override { Follow(); }

private:
    void Follow() {
        const TDataSet* ds = DataSet();
        const bool readOnly = ds && ds->ReadOnly();
        // Acts only when the read-only state flips, so a button that the form disabled itself is
        // not enabled again by state changes of a writable dataset.
        if (readOnly != disabled_) {
            disabled_ = readOnly;
            button_->setEnabled(!readOnly);
        }
    }
    TDateButton* button_;
    bool disabled_ = false;
};

TDateButton::TDateButton(TComponent* owner, QWidget* parent)
    : TSpeedButton(owner, parent), link_(std::make_unique<Link>(this)) {
    SetGlyph(DrawGlyph(TGlyph::Calendar, 16, QColor(40, 40, 40)));
}

TDateButton::~TDateButton() {
    // The link holds a plain pointer to the button, so it goes while the button is still whole.
    link_.reset();
}

TDataSource* TDateButton::DataSource() const {
    return link_->DataSource();
}

void TDateButton::SetDataSource(TDataSource* source) {
    link_->SetDataSource(source);
}

bool TDateButton::PickAndWrite() {
    TDataSource* source = link_->DataSource();
    TDataSet* ds = link_->DataSet();
    if (!source || !ds)
        throw EDatabaseError(u"El botón de fecha no tiene origen de datos.");
    if (!ds->Active())
        throw EDatabaseError(u"No se puede elegir la fecha: los datos están cerrados.");
    if (ds->ReadOnly())
        throw EDatabaseError(u"No se puede elegir la fecha: los datos son de solo lectura.");
    TField* field = ds->FieldByName(dataField_);
    TDateTime date = field->IsNull() ? dt::Date() : dt::DateOf(field->AsDateTime());
    if (!DatePicker().PickDate(date, this))
        return false;
    // Edit comes after the picker, so a cancelled pick leaves the dataset's state alone.
    if (!link_->Editing())
        source->Edit();
    field->SetAsDateTime(date);
    return true;
}

void TDateButton::Click() {
    QPointer<TDateButton> self(this);
    if (!Guarded([&] { PickAndWrite(); }) || !self)
        return;
    TSpeedButton::Click();
}
