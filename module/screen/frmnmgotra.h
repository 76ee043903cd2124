#pragma once
// TFrmNmGotra (unit UNmGotra): the maintenance screen of the seniority-bonus parameters, the
// window the module hands to the host. It adds to the base form's frame a page control with the
// master row ("General": minimum date, configuration number, the four payroll classes with their
// lookup buttons) and the detail and subdetail rows ("Detalle": two grids with their navigators
// and the hidden date pickers that the grids' ellipsis buttons work).
//
// The controls bind to the data module's data sources (DtmNmGotra, created before this form) and,
// for the master row, to the base form's dtsFrm. Besides its component fields the form owns two
// client datasets without a field, "qryError" and "QryGnUempr", found by name.
#include "framework/frmformamaestro.h"
#include "module/data/listadovigente.h"
#include "platform/core/datetime.h"
#include <functional>
#include <memory>
#include <vector>

class TClientDataSet;
class TDataSource;
class TDBEdit;
class TDBGrid;
class TGroupBox;
class TLabel;
class TListadoVigente;
class QLabel;
class QPushButton;
struct TPlanImportacion;
class QDialog;
namespace zrep {
class ReportPreview;
}
class TMenuItem;
class TSpeedButton;
class TPageControl;
class TPanel;
class TTabSheet;
class TZInfoAyuda;
class TZNavegador;
class TZNotas;
class TZPField;
class TZsFecha;

class TFrmNmGotra : public TfrmFormaMaestro {
public:
    explicit TFrmNmGotra(TComponent* owner);
    ~TFrmNmGotra() override;

    // Components, in declaration order.
    TZInfoAyuda* ZInfoAyuda1;
    TPageControl* PctNmGotra;
    TTabSheet* TabGeneral;
    TTabSheet* TabDetalle;
    TLabel* Label1;
    TLabel* Label3;
    TZsFecha* ZsFecha1;
    TZNotas* ZNotas1;
    TDBEdit* DBEdit1;
    TDBEdit* DBEdit3;
    TZsFecha* ZsFecConvencion;
    TZsFecha* ZsFecInicial;
    TZsFecha* ZsFecFinal;
    TDBGrid* DBGDetalle;
    TPanel* Panel1;
    TZNavegador* ZNavegador1;
    TDBGrid* DBGSubDetalle;
    TZNavegador* ZNavegador2;
    TPanel* Panel3;
    TGroupBox* GroupBox1;
    TLabel* LblTipoNomina1;
    TZPField* ZPFCOD_TNOM;
    TDBEdit* DBEdit2;
    TDBEdit* DBEdit4;
    TLabel* LblTipoNomina2;
    TZPField* ZPField1;
    TDBEdit* DBEdit5;
    TDBEdit* DBEdit6;
    TLabel* LblTipoNomina3;
    TZPField* ZPField2;
    TDBEdit* DBEdit7;
    TDBEdit* DBEdit8;
    TLabel* LblTipoNominaAdmin;
    TZPField* ZPField3;
    TDBEdit* DBEdit9;
    TDBEdit* DBEdit10;
    // The change history of the row with the focus: Archivo menu, tool button, Ctrl+H.
    TMenuItem* HistorialCambios1 = nullptr;
    TSpeedButton* spbHistorial = nullptr;
    // The listing as the parameters stood at a moment the user gives.
    TMenuItem* VistaVigente1 = nullptr;
    // The screen as the parameters stood at a moment the user gives ("Ver al…"), under its
    // banner above the screen's controls ("Vigentes al 31/12/2026 18:00", and what the company
    // had then when it had no parameters) with its one button back to today.
    TMenuItem* VerAl1 = nullptr;
    TPanel* PnlVigentes = nullptr;
    QLabel* LblVigentes = nullptr;
    QLabel* LblVigentesSinDatos = nullptr;
    QPushButton* BtnVolverHoy = nullptr;
    // "Importar…", right after "Exportar…": convention dates and year ranges from a file.
    TMenuItem* Importar1 = nullptr;
    // "Copiar parámetros de otra empresa…": the current company's parameters from another's.
    TMenuItem* CopiarParametros1 = nullptr;

    // Handlers. The two lookup handlers take the sender as a lookup button (EInvalidCast for any
    // other sender).
    void ZPFCOD_TNOMAssignSQL(TObject* Sender);
    void ZPFCOD_TNOMClick(TObject* Sender);
    void DBGDetalleEditButtonClick(TObject* Sender);
    void DBGSubDetalleEditButtonClick(TObject* Sender);
    void spbPreviewClick(TObject* Sender);
    void PrepararPgina1Click(TObject* Sender);
    // Opens the change history of the current row of the detail or year-range grid when it (or
    // its navigator, or the "Detalle" page) has the focus, of the master row otherwise. Raises
    // Exception when there is no row.
    void HistorialCambiosClick(TObject* Sender);
    // The history of the current row of `ds`, filtered on `campo` when one is given.
    void MostrarHistorial(TClientDataSet* ds, const UnicodeString& campo = {});
    // Asks for a moment ("Vigentes al") and shows the listing as the parameters stood then.
    void PedirVigencia();
    // The dialog both ask with: a date and time, "Aceptar" hands it to `elegido` (through the
    // error pump), "Cancelar" does nothing.
    void PedirMomento(const UnicodeString& titulo, std::function<void(TDateTime)> elegido);
    // Shows the listing as of `instante`, rebuilt from the change history (or from `filas`, the
    // rows of that moment read already). Raises Exception when the history begins after it, and
    // what the server raises.
    void ImprimirVigentes(TDateTime instante);
    void ImprimirVigentes(TDateTime instante, const TParametrosVigentes& filas);

    // ---- The screen as of a moment
    // The screen shows the master row, the convention dates and the year ranges of the current
    // company as they stood at `instante`, rebuilt from the change history, read-only (the
    // navigators and grids still move; a company change keeps the moment), under the banner;
    // the listing prints that moment and the lookup only shows the classes. Pending changes are
    // offered for saving first: false when the clerk chose Cancelar (nothing changed). Raises
    // what reading the history raises (the screen stays as it was) or saving raises.
    bool VerAl(TDateTime instante);
    // Back to the server's rows, read again, editable; nothing when no moment is shown.
    void VolverAHoy();
    // The preview's "Vigentes al" field and its "Ver" button, which show the listing as of the
    // moment in it (in a preview of its own, which replaces this one).
    void CampoVigencia(zrep::ReportPreview* preview, TDateTime inicial);
    // Company change: the base handler, then the company row reopened for the current company,
    // the program paths asked of the server and the help keys of the four payroll-class captions
    // set up again. Errors stop it at the failing step.
    void cmbEmpresaChange(TObject* Sender) override;
    // Start-up: dtsFrm and DBQbe1 on the master, the program name, the base start-up, the notes
    // button's user code, the "General" page. Errors stop it at the failing step.
    void FormCreate(TObject* Sender) override;
    // The "Detalle" page's grids take the extra room: the detail grid and the year ranges' grid
    // share the height as designed (125 to 84), both the width; navigators stay at the right.
    void AmpliarControles(int ancho, int alto) override;

    // What "Exportar…" writes: the grid the clerk is in. The year ranges' grid (or its
    // navigator) writes "Fecha de Convención" first, the key that ties each range to its
    // convention date; the convention dates' grid (or its navigator, or the "Detalle" page)
    // writes its own columns; anywhere else, the master grid.
    TExportacion Exportacion() override;
    // Asks to save or drop what is pending, then opens the copy's dialog (FrmCopiaParametros,
    // frmnmgotracopia.cpp), or copies without one for the host's COPIAR_DE=N.
    void CopiarParametrosClick();
    // After a copy of `registros` rows from company `origen`: the screen shows them and says so.
    void CopiaAplicada(int origen, int registros);

    // Asks for the file (after the question about changes pending on the "Detalle" page) and
    // opens its preview.
    void ImportarClick(TObject* Sender);
    // Reads `path` (a sheet with the columns the "Detalle" grids export) and opens, window-modal,
    // the preview of what it would do for the current company (TFrmImportacion, freed on close);
    // its "Aplicar" writes the convention dates and year ranges in one change set with their
    // history, stamped as the record rules stamp, and shows the page again. Raises Exception for
    // a file that cannot be read or whose titles are not the grids', and what the server raises.
    QDialog* Importar(const UnicodeString& path);

    // The login user code as it is at the time of the call.
    UnicodeString CodiUsua() const;

private:
    // `item` put into the Archivo menu right after `anterior` (at its end when `anterior` is not
    // there).
    void AgregarAlArchivoTras(TMenuItem* anterior, TMenuItem* item);
    // `item` put into the Archivo menu before its separator and "Salir".
    void AgregarAlArchivoAntesDeSalir(TMenuItem* item);
    void BuildGeneral();
    void BuildDetalle();
    void BuildHistorial();
    // "Historial de este campo" in the context menu of the data edits and of the grids' cells.
    void BuildHistorialDeCampo();
    void BuildVigentes();
    void BuildVerAl();
    // The banner and what is offered as the moment shown (or none) and the master's row stand.
    void MostrarVista();
    void BuildImportar();
    // After an import: the page read again, and what was written said.
    void MostrarImportado(const TPlanImportacion& plan);
    bool viendoAl_ = false;
    TDateTime instanteVisto_;
    TParametrosVigentes filasVistas_;
    // "Copiar parámetros de otra empresa…" in the Archivo menu.
    void BuildCopia();
    // The listings as of a moment, each while its preview is open.
    std::vector<std::unique_ptr<TListadoVigente>> vigentes_;
    bool construido_ = false; // every control exists
};

// The program list sent for the four payroll-class captions' help links.
extern const char16_t kProgramasAyuda[];

extern TFrmNmGotra* FrmNmGotra;

// The moment of the host's parameter VIGENTES_AL=AAAA-MM-DDTHH:MM, when it gave one: then the
// print and preview buttons print the listing as of that moment. Raises Exception for a text that
// is not a date and time.
bool VigenciaDeParametros(TDateTime& instante);
