#pragma once
// TfrmFormaMaestro: the base form of the suite's maintenance screens. Its create event runs
// FormCreate and its company box's change event runs cmbEmpresaChange; both are virtual so that a
// screen's handlers of the same names take those bindings and call these at their chosen point.
//
// The frame of components (grid, company box, menu panel, navigator, connection) is added to this
// class as those components exist; today it holds the main menu bar MMnFrm.
#include "platform/ui/form.h"

class QMenuBar;
class RDCOMConnection;

class TfrmFormaMaestro : public TForm {
public:
    explicit TfrmFormaMaestro(TComponent* owner);

    // The base start-up: connects to the application server, fills the company box and opens the
    // master dataset. On return gStCodiUsua holds the login user code.
    virtual void FormCreate(TObject* Sender);
    // On return the application object's Tag holds the chosen company's code.
    virtual void cmbEmpresaChange(TObject* Sender);

    // Resize requests of the host, in pixels of the window: width then height.
    void CambiarTamano(int ancho, int alto);
    void CambiarAltura(int alto);

    QMenuBar* MMnFrm = nullptr;
    // The connection to the application server, owned by the form; the data module's datasets
    // reach the server through it.
    RDCOMConnection* DCOMCnction = nullptr;
};
