#pragma once
// TDtmNmGotra: the module's data module, holding the client datasets of the screen.
#include "platform/core/datamodule.h"

class TDtmNmGotra : public TDataModule {
public:
    explicit TDtmNmGotra(TComponent* owner);
};

extern TDtmNmGotra* DtmNmGotra;
