/*
 * Constructs the module's data module, which does no more than name itself.
 */
#include "data/dtmnmgotra.h"

TDtmNmGotra* DtmNmGotra = nullptr;

TDtmNmGotra::TDtmNmGotra(TComponent* owner) : TDataModule(owner) {
    SetName(u"DtmNmGotra");
}
