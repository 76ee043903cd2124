/*
 * Names the general data module and narrows a date's year to 16 bits.
 */
#include "framework/dtmgnlibre.h"

TDtmGnLibre* DtmGnLibre = nullptr;

TDtmGnLibre::TDtmGnLibre(TComponent* owner) : TDataModule(owner) {
    SetName(u"DtmGnLibre");
}

std::uint16_t TDtmGnLibre::Year(TDateTime date) const {
    return static_cast<std::uint16_t>(dt::YearOf(date));
}
