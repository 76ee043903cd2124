#pragma once
// TZsFecha: the suite's date-picker button. DatField names the field of DataSource that receives
// the date. Its click (the user's, or Click() from code while the button is hidden, as the grids'
// ellipsis buttons do) starts from the field's date, puts the dataset in edit when needed and
// writes the chosen day; cancelling the picker writes nothing. Errors are shown through the error
// pump. The glyph holds two states side by side (normal, disabled).
#include "platform/ui/datebutton.h"

class TZsFecha : public TDateButton {
public:
    TZsFecha(TComponent* owner, QWidget* parent);

    const UnicodeString& DatField() const { return DataField(); }
    void SetDatField(const UnicodeString& name) { SetDataField(name); }
};

// The suite's calendar glyph: two 20 x 21 states side by side, 32 bits per pixel.
QPixmap ZsFechaGlyph();
