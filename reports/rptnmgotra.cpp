/*
 * Defines the form's global pointer, null at start, and its naming constructor.
 */
#include "reports/rptnmgotra.h"

TRptNmGotra* RptNmGotra = nullptr;

TRptNmGotra::TRptNmGotra(TComponent* owner) : TForm(owner) {
    SetName(u"RptNmGotra");
}
