#pragma once
// TZsCmbCodigo: the suite's code combo box, a drop-down list whose items each carry a code (the
// company box holds company names with their codes). Not editable: only listed codes are chosen.
#include "platform/ui/combobox.h"

class TZsCmbCodigo : public TCodeComboBox {
public:
    TZsCmbCodigo(TComponent* owner, QWidget* parent);

    // The chosen item's code as a number; false when nothing is chosen or the code is no integer.
    bool CodigoEntero(int& code) const;
};
