#pragma once
// TDtmGnLibre: the base package's general data module, created first at load and freed last.
#include "platform/core/datamodule.h"
#include "platform/core/datetime.h"
#include <cstdint>

class TDtmGnLibre : public TDataModule {
public:
    explicit TDtmGnLibre(TComponent* owner);
    // The year of date.
    std::uint16_t Year(TDateTime date) const;
};

// The package's instance variable.
extern TDtmGnLibre* DtmGnLibre;
