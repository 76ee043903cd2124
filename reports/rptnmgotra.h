#pragma once
// TRptNmGotra: the report form of the parameters, never shown itself.
#include "platform/ui/form.h"

class TRptNmGotra : public TForm {
public:
    explicit TRptNmGotra(TComponent* owner);
};

extern TRptNmGotra* RptNmGotra;
