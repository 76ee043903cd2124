/*
 * Gives the base maintenance screen its own name, caption, size and program name, and leaves
 * start-up and company changes to TfrmFormaMaestro.
 */
#include "screen/frmnmgotra.h"
#include "framework/loginglobals.h"

TFrmNmGotra* FrmNmGotra = nullptr;

TFrmNmGotra::TFrmNmGotra(TComponent* owner) : TfrmFormaMaestro(owner) {
    SetName(u"FrmNmGotra");
    SetCaption(u"GESTION ADMON. REC. HUMANOS - Nómina - Parámetros Prima de Antiguedad");
    SetBounds(248, 102, 866, 522);
    SetClientHeight(502);
}

void TFrmNmGotra::FormCreate(TObject* Sender) {
    // Set first, so the base start-up already finds this program's name.
    gStNombProg = WideString(u"ZNmGotra");
    TfrmFormaMaestro::FormCreate(Sender);
}

void TFrmNmGotra::cmbEmpresaChange(TObject* Sender) {
    TfrmFormaMaestro::cmbEmpresaChange(Sender);
}

UnicodeString TFrmNmGotra::CodiUsua() const {
    return gStCodiUsua;
}
