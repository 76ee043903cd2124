#pragma once
// TCaptura: the modal lookup dialog, one instance (Captura) from load to unload, hidden between
// lookups. AbrirCaptura fills it for one lookup button and shows it; the dialog lists the lookup
// query's rows, searches them, and on acceptance copies the row's values into FValores and
// into the destination fields of the caller's current row, which it opens for edit when the row
// is only browsed (as typing into the field would); with no row to receive them it says so.
// Enter in a search box searches and never accepts.
//
// Setting errors of a lookup button are the dialog's own reports (message boxes starting with a
// bracketed subject); every other error of a handler reaches the application's error pump.
#include "platform/core/stringlist.h"
#include "platform/ui/form.h"
#include <memory>

class QShowEvent;
class RClientDataSet;
class TBitBtn;
class TDataSet;
class TDataSource;
class TEdit;
class TField;
class TImage;
class TLabel;
class TPanel;
class TSpeedButton;
class TZNavegador;
class TZorvanDBgrid;
class TZPField;
class TZSDBQbe;
class TZsCmbCodigo;

class TCaptura : public TForm {
public:
    explicit TCaptura(TComponent* AOwner);
    ~TCaptura() override;

    // Components (owned by the form), in the order they are made.
    TLabel* Label3;
    TZsCmbCodigo* CmbCampos;
    TLabel* Label4;
    TEdit* edtBusqueda;
    TLabel* Label5;
    TEdit* edtValor;
    TSpeedButton* SpeedButton1;
    TZorvanDBgrid* DBGrid1;
    TZNavegador* ZNavegador1;
    TPanel* Panel2;
    TBitBtn* BitBtnAceptar;
    TBitBtn* BitBtn2;
    TZSDBQbe* ZSDBQbe1;
    TBitBtn* BitBtn3;
    TPanel* sistemas;
    TImage* ImgZorvan;
    TLabel* LblVersion;
    TLabel* LblNmVersion;
    TDataSource* Datos1;
    // Provider "DtsPTemporal" on the module's connection, resolved at every call.
    RClientDataSet* CdsTmp;

    // True: the query runs at once when the dialog shows; false: query by example first.
    bool FBoAbrir = false;
    // Values of the accepted row, one per variable line.
    std::unique_ptr<TStringList> FValores;
    // Lookup-query columns whose values are taken, and the fields that receive them (paired by
    // line; the accept step stores them back cleaned).
    std::unique_ptr<TStringList> FVariables;
    std::unique_ptr<TStringList> FDestino;
    // The caller's dataset that receives the values; not owned, may be null.
    TDataSet* FDataSet = nullptr;

    // Handlers.
    void FormShow(TObject* Sender);
    void CdsTmpAfterOpen(TDataSet* DataSet);
    void Datos1DataChange(TObject* Sender, TField* Field);
    void CmbCamposClick(TObject* Sender);
    void edtBusquedaKeyPress(TObject* Sender, char16_t& Key);
    void edtBusquedaChange(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    void DBGrid1DblClick(TObject* Sender);
    void BitBtnAceptarClick(TObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
};

// Module state shared by the dialog and the lookup request.
extern TCaptura* Captura;
// The lookup button of the running lookup; not owned.
extern TZPField* gZPFieldActual;
// The running button's Titulos; not owned.
extern TStringList* gSlTitulos;
// Set when a double click on the grid accepted a row and closed the dialog.
extern bool gBoDobleClic;
// The search box's text before the latest key press or search by value; cleared at unload.
extern UnicodeString gStBusquedaAnterior;

// Cleans a name as the accept step does: a to z upper-cased, then blanks and control characters
// trimmed at both ends.
UnicodeString LimpiarNombre(std::u16string_view name);

// One lookup for Button: fills the dialog from the button's settings, opens its query empty (so
// the dialog knows the columns), shows the dialog modally, hands the accepted values back to the
// button's Valores (left as they were when none were collected) and closes the query. True when
// the user accepted a row (OK or a double click). Errors before the dialog shows (a query the
// server refuses) reach the caller; the dialog's own errors are shown while it is open.
bool AbrirCaptura(TZPField* Button);
