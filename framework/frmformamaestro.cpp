#include "framework/frmformamaestro.h"
#include "framework/rdcomconnection.h"
#include <QMenuBar>

TfrmFormaMaestro::TfrmFormaMaestro(TComponent* owner) : TForm(owner) {
    SetName(u"frmFormaMaestro");
    MMnFrm = new QMenuBar(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    SetMenuBar(MMnFrm);
    DCOMCnction = new RDCOMConnection(this);
    DCOMCnction->SetName(u"DCOMCnction");
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
}

void TfrmFormaMaestro::FormCreate(TObject* Sender) {
    // The connection to the application server and the company box join here with the frame.
}

void TfrmFormaMaestro::cmbEmpresaChange(TObject* Sender) {
    // Sets the application's Tag from the company box once the box exists.
}

void TfrmFormaMaestro::CambiarTamano(int ancho, int alto) {
    SetBounds(Left(), Top(), ancho, alto);
}

void TfrmFormaMaestro::CambiarAltura(int alto) {
    SetHeight(alto);
}
