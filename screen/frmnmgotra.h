#pragma once
// TFrmNmGotra: the maintenance screen of the seniority-bonus parameters, the window the module
// hands to the host.
#include "framework/frmformamaestro.h"

class TFrmNmGotra : public TfrmFormaMaestro {
public:
    explicit TFrmNmGotra(TComponent* owner);

    // Start-up: sets the program name, then runs the base start-up.
    void FormCreate(TObject* Sender) override;
    // Company change: the base handler first.
    void cmbEmpresaChange(TObject* Sender) override;
    // The login user code as it is at the time of the call.
    UnicodeString CodiUsua() const;
};

extern TFrmNmGotra* FrmNmGotra;
