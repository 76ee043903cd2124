#pragma once
// TCaptura: the modal lookup dialog, hidden between lookups.
#include "platform/ui/form.h"

class TCaptura : public TForm {
public:
    explicit TCaptura(TComponent* owner);
};

extern TCaptura* Captura;
