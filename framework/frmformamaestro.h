#pragma once
// TfrmFormaMaestro: the base form of the suite's maintenance screens, the frame every screen
// shares: the company box and the menu panel with its buttons and the main navigator on top, the
// logo panel at the top right, the master grid and below it the scroll box that holds the
// screen's own controls, the main menu, the connection to the application server and the
// datasets of the frame.
//
// Its create event runs FormCreate and its company box's change event runs cmbEmpresaChange; both
// are virtual so that a screen's handlers of the same names take those bindings and call these at
// their chosen point. The base start-up runs the (screen's) company-change handler once for the
// company it selects, so a screen's company set-up runs at start as on every later change.
//
// The company of the master row: what the screen shows belongs to the company in the company
// box. Moving the master (dtsFrm's dataset, when it has COD_EMPR) to a row of another company by
// the grid or the navigator makes that company current, as choosing it in the box does (the box
// follows; the master stays where it is); so does a query that leaves out the current company's
// row (one that keeps it stays on it). A company without a row of its own gets the
// master's new row with its defaults and a notice above the screen's controls (PnlSinRegistro)
// that it has none yet: posting the row creates it; moving away or cancelling drops it, and the
// company of the row the master then stands on is the current one. A read-only master (rows
// shown to be read) gets no new row: it shows none.
//
// Saving: every client dataset shown by a data-aware control of the form (and the dataset of
// dtsFrm) applies its change set to the server right after each post and each delete. A refused
// row goes through the dataset's reconcile handling; the row then stays pending, and whenever it
// is the current row (after the apply, or when the user comes back to it) it is in edit with the
// user's values. Before the company changes and
// before the form closes, changes not yet applied are offered for saving: "¿Desea guardar los
// cambios?" with Sí (save; on failure nothing moves and the form stays), No (discard) and
// Cancelar (stay as it is). The same question comes before a registered dataset's current row
// moves (a move, an insert, a delete) while one of its details (RClientDataSet::Detalles, and
// theirs) has pending changes, for those details only: the record rules reopen them for the new
// row. Cancelar leaves the row where it was. And before a registered dataset closes (a new query,
// a reopen) while it or its details have pending changes; Cancelar leaves it open. What is
// posted and not yet taken by the server is also kept in a local journal (see below), so that a
// desktop that dies loses none of it.
#include "framework/diariocambios.h"
#include "platform/data/packet.h"
#include "platform/ui/form.h"
#include <functional>
#include <memory>
#include <set>
#include <vector>

class RClientDataSet;
class RDCOMConnection;
class TClientDataSet;
class TColumn;
class TDataSet;
class TDBGrid;
class TField;
class TDataSource;
class TImage;
class TMainMenu;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TScrollBox;
class TSpeedButton;
class TZDatasetLog;
class TZNavegador;
class TZNotas;
class TZorvanDBgrid;
class TZSDBQbe;
class TZsCmbCodigo;
class TColorDialog;
class QLabel;

class TfrmFormaMaestro : public TForm {
public:
    explicit TfrmFormaMaestro(TComponent* owner);
    ~TfrmFormaMaestro() override;

    // The base start-up: connects DCOMCnction with the login globals and logs in (a refused login
    // raises EServerError with a clear message and the load ends there), sets gStCodiUsua,
    // gStTipoUsuario, gStCodiEmpr and gStPassUsua, fills the company box with the companies the
    // user may open, selects the host's company (gStParEmp; the first when it is blank) and runs
    // the company change for it, which opens the dataset of dtsFrm. A company that is no code, or
    // that the user may not open, raises Exception and nothing is opened. On return gStCodiUsua
    // holds the login user code.
    virtual void FormCreate(TObject* Sender);
    // Makes the company chosen in cmbEmpresa current (the application's Tag, gStCodiEmpr), shows
    // its logo, reopens the dataset of dtsFrm and moves it to that company's row, or to a new row
    // of it when it has none. When the master's own move chose the company, the master is left
    // where it is.
    virtual void cmbEmpresaChange(TObject* Sender);

    // ---- The company of the master row
    // The notice shown while the company has no row; "%1" stands for its code and name.
    void SetAvisoSinRegistro(const UnicodeString& text) { avisoSinRegistro_ = text; }
    // Puts the master on the current company's row, or on a new row of it when it has none (and
    // the master is not read-only).
    void MostrarEmpresaActual();
    // True while the master shows the new row of a company that has no row of its own.
    bool SinRegistro() const;

    // Resize requests of the host, in pixels of the window: width then height.
    void CambiarTamano(int ancho, int alto);
    void CambiarAltura(int alto);

    // ---- Saving
    // Makes ds apply its changes after every post and delete, and counts it among the datasets
    // whose pending changes are offered for saving. FormCreate registers the datasets of the
    // form's data-aware controls itself; a dataset is registered once however often it is given.
    void GuardarAlGrabar(TClientDataSet* ds);
    // Applies what ds holds now, every row on its own (ApplyUpdates(-1): the server keeps the rows
    // it takes). Refused: the current row, when it is still pending, goes back to edit, and
    // EDatabaseError says that the changes are still pending.
    void AplicarCambios(TClientDataSet* ds);
    // Each of these works on the datasets given, in their order (parents before their details),
    // or on every registered dataset.
    // A dataset has a typed row not yet posted or changes not yet applied.
    bool HayCambiosPendientes() const { return HayCambiosPendientes(guardados_); }
    static bool HayCambiosPendientes(const std::vector<TClientDataSet*>& datasets);
    // Posts pending edits and applies the datasets; raises what a post or an apply raises (the
    // changes then stay pending).
    void GuardarCambios() { GuardarCambios(guardados_); }
    void GuardarCambios(const std::vector<TClientDataSet*>& datasets);
    // Cancels pending edits and drops every change not yet applied.
    void DescartarCambios() { DescartarCambios(guardados_); }
    static void DescartarCambios(const std::vector<TClientDataSet*>& datasets);
    // The user's cancel on ds (the navigator's Cancel, Escape on a grid's row): a current row
    // still waiting for the server (refused, or not sent) goes back to what the server holds: a
    // refused insert goes away, a refused edit shows the server's values as they are now.
    void DeshacerRegistro(TClientDataSet* ds);
    // Asks "¿Desea guardar los cambios?" when something is pending. True when the caller may go
    // on (saved, discarded or nothing pending); false for Cancelar. Raises when saving fails.
    bool ConfirmarCambiosPendientes() { return ConfirmarCambiosPendientes(guardados_); }
    bool ConfirmarCambiosPendientes(const std::vector<TClientDataSet*>& datasets);

    // ---- The local journal of changes the server has not taken (diariocambios.h)
    // What the registered datasets hold posted and not yet applied is written to the journal of
    // its company before every apply, and written again (or removed) once the server answers,
    // discards or cancels. Null until the start-up has logged in.
    TDiarioCambios* Diario() const { return diario_.get(); }
    // The journals again as the change logs stand: one per company with changes, none for a
    // company without. A journal that cannot be written is said once; saving goes on.
    void AnotarDiario();
    // The current company's journal left by a desktop that died, offered once:
    // "Hay cambios sin guardar del DD/MM/AAAA HH:MM: ¿recuperarlos?". Sí posts its changes again
    // as pending edits of the rows as the server holds them now (an edit keeps the values it was
    // read with, so a row changed meanwhile meets the reconcile dialog when saved); No discards
    // it and says so; any other answer, a journal that cannot be read and changes that cannot be
    // posted again leave the file aside and say where. Run by the start-up and each company change.
    void OfrecerDiario();

    // ---- The window's keys and its one pair of save buttons
    // Ctrl+S (and the menu panel navigator's post): every pending change of the window posted and
    // applied, wherever the focus is. Raises what saving raises; the changes then stay pending.
    void GuardarTodo();
    // The menu panel navigator's cancel (Escape on the page of the master row): every row in edit
    // of the window cancelled, and rows still waiting for the server back to what it holds.
    void CancelarTodo();
    // True while a row of the window is in edit or a change waits to be applied.
    bool HayAlgoPendiente() const;
    // F1: the keys of the screen and what they do.
    void MostrarAyuda();
    // The texts F1 shows, one key a line.
    static UnicodeString TextoAyuda();

    // ---- The window's status, in the menu panel: what the last save did and what is pending
    // (StbFrm); the company, the user and the server (StbSesion)
    QWidget* StbFrm = nullptr;
    QWidget* StbSesion = nullptr;
    QLabel* LblGuardado = nullptr;  // "Guardado: 2 fechas de convención, 1 año"
    QLabel* LblPendiente = nullptr; // "Sin guardar: 1 año"
    QLabel* LblEmpresa = nullptr;
    QLabel* LblUsuario = nullptr;
    QLabel* LblServidor = nullptr;
    // How the status bar counts the rows of ds ("fecha de convención", "fechas de convención");
    // "registro", "registros" when not given.
    void NombrarRegistros(TClientDataSet* ds, UnicodeString singular, UnicodeString plural);
    // "1 año", "2 fechas de convención".
    UnicodeString ContarRegistros(TClientDataSet* ds, int count) const;
    // The status again as the window stands.
    void ActualizarEstado();

    // ---- Export
    // A column the export writes: its title and the field its values come from; with `Columna`,
    // a pick list's text stands for the stored value, as the grid shows it.
    struct TColumnaExportada {
        UnicodeString Titulo;
        TField* Campo = nullptr;
        const TColumn* Columna = nullptr;
    };
    // What the export writes: every row of `DataSet` under `Columnas`, in a file whose name ends
    // in " - " + `Nombre` when it has one.
    struct TExportacion {
        TDataSet* DataSet = nullptr;
        std::vector<TColumnaExportada> Columnas;
        UnicodeString Nombre;
    };
    // The master grid's visible columns. A screen with more grids gives the one the clerk is in.
    virtual TExportacion Exportacion();
    // The visible columns of `grid`, titled as it shows them.
    static std::vector<TColumnaExportada> ColumnasDeGrilla(const TDBGrid* grid);
    // Writes Exportacion() to a CSV file (UTF-8, ";" between values, titles first), or to a
    // spreadsheet for a name ending in .xlsx (its sheet named after the screen), and returns the
    // count of rows written. Raises Exception when the file cannot be written. The export button
    // asks the dialog service for the file, offering both kinds under the name NombreArchivo
    // gives.
    int ExportarGrilla(const UnicodeString& path);
    // The screen's title ("Parámetros prima de antigüedad"): the export's sheet.
    UnicodeString TituloPantalla() const;
    // The name files of the screen take: its title and the company ("... - Empresa S.A."),
    // without the characters a file name may not hold.
    UnicodeString NombreArchivo() const;

    // ---- Components of the frame (owned by the form)
    RDCOMConnection* DCOMCnction = nullptr;
    TDataSource* dtsFrm = nullptr;
    TMainMenu* MMnFrm = nullptr;
    TMenuItem* Archivo1 = nullptr;
    TMenuItem* Imprimir1 = nullptr;
    TMenuItem* Imprimir3 = nullptr;
    TMenuItem* PrepararPgina1 = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* Exportar = nullptr;
    TMenuItem* N2 = nullptr;
    TMenuItem* Salir1 = nullptr;
    TPanel* PnlMenu = nullptr;
    TZsCmbCodigo* cmbEmpresa = nullptr;
    TSpeedButton* spbReporte = nullptr;
    TSpeedButton* spbPreview = nullptr;
    TSpeedButton* spbExportar = nullptr;
    TZSDBQbe* DBQbe1 = nullptr;
    TZNotas* NotasZorvan = nullptr;
    TSpeedButton* spbSalir = nullptr;
    TZNavegador* ZNvgdrFrm = nullptr;
    TPanel* PnlZorvan = nullptr;
    TImage* ImgZorvan = nullptr;
    TPanel* PnlFrmPrncpal = nullptr;
    TPanel* Panel2 = nullptr;
    TPanel* GridPanel1 = nullptr;
    TZorvanDBgrid* DBGFrm = nullptr;
    TPanel* PnlSinRegistro = nullptr; // the notice of a company without a master row
    TScrollBox* ScBFrm = nullptr;
    TZDatasetLog* ZDtstLgFrm = nullptr;
    TDataSource* DtsGnEmpre = nullptr;
    RClientDataSet* CdsGnEmpre = nullptr;
    RClientDataSet* CdsTemporal = nullptr;
    RClientDataSet* CdsGnUempr = nullptr;
    RClientDataSet* CdsTmpExpExcel = nullptr;
    TComponent* ApplicationEvents = nullptr;
    TPopupMenu* PpFiltro = nullptr;
    TMenuItem* Filtrar1 = nullptr;
    TMenuItem* QuitarFiltro1 = nullptr;
    TPopupMenu* PpMGrilla = nullptr;
    TMenuItem* ExportarGrilla1 = nullptr;
    TMenuItem* ColorFilas1 = nullptr;
    TColorDialog* ColorGrilla = nullptr;

protected:
    // The window larger than designed: the master grid takes part of the extra height (up to
    // what its rows need), and the screen's own controls the rest, through AmpliarControles.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The screen's controls laid out for a client area `ancho` wider and `alto` higher than at
    // the designed size (both 0 there: every control at its designed place). Nothing by default.
    virtual void AmpliarControles(int ancho, int alto);
    // The master's current row calculated again and shown again, for calculated fields that
    // depend on the current company.
    void RecalcularFilaMaestra();
    // True while the company change comes from a move of the master (which is not reopened).
    bool SiguiendoFilaMaestra() const { return siguiendo_; }
    // A server method that only reads, which the screen's company change calls for the company
    // of code `empresa`: the change asks it in its first request, with what its datasets read.
    // The screen makes its call with the same function, so both are one request.
    using LecturaEmpresa = std::function<InvokeRequest(std::int16_t empresa)>;
    void AddLecturaEmpresa(LecturaEmpresa lectura) { lecturas_.push_back(std::move(lectura)); }

private:
    void BuildFrame();
    void VigilarMaestro();
    void SeguirFilaMaestra(TDataSet* ds);
    // Whether ds's scroll to its current row, about to be handled, makes the row's company
    // current (a master opened again by a query may go back to the current company's row: no).
    bool SeguiraFilaMaestra(TDataSet* ds) const;
    void ActualizarAviso();
    void Realinear();
    void Redistribuir();
    void LlenarEmpresas();
    void MostrarLogo();
    void RegistrarControles();
    void ExportarClick();
    // The company box back on the current company (after Cancelar or a failed save).
    void VolverEmpresaActual();
    void CrearTeclas();
    // The menu panel navigator's post and cancel again as the window's changes stand.
    void ActualizarBotonesGuardar();
    // What a change to company `empresa` reads, waiting to go with its first request
    // (rbatchingsession.h): every client dataset of the form and of its owner's data modules
    // that holds the company in a parameter and follows no other, the reads of
    // AddLecturaEmpresa, and the master's fetch with what follows its rows (reabrir: the master
    // is opened again and goes to that company's row) or the lookups of its rows under that
    // company (the master stays: a move made the company current).
    void PreverCambioEmpresa(std::int16_t empresa, bool reabrir);
    // Before ds's current row moves (or, with tambienEste, before ds closes): the pending changes
    // of its details (and its own) offered for saving; Cancelar raises EAbort, which stops it.
    void ConfirmarDetalles(TClientDataSet* ds, bool tambienEste);

    // Rows of ds that one save took (the apply's change count before less after).
    void AnotarGuardado(TClientDataSet* ds, int count);
    // Posts the journal's changes again; what cannot be posted goes to `fallos`, one line each.
    void RecuperarDiario(const TDiarioCambios::Contenido& contenido,
                         std::vector<UnicodeString>& fallos);

    std::vector<TClientDataSet*> guardados_;
    struct Nombres {
        TClientDataSet* ds;
        UnicodeString uno, varios;
    };
    std::vector<Nombres> nombres_;
    std::vector<std::pair<TClientDataSet*, int>> guardado_; // the last save, dataset by dataset
    bool guardando_ = false; // a save of this turn of the event loop is being counted
    std::vector<LecturaEmpresa> lecturas_;
    TDataSet* vigilado_ = nullptr;      // the master whose events are chained
    bool ajustando_ = false;            // the form itself moves the master
    bool siguiendo_ = false;            // the company change comes from the master's row
    bool borrado_ = false;              // the master's next scroll ends a delete
    bool abierto_ = false;              // the master's next scroll ends an open by a query
    bool sinRegistro_ = false;          // the master's insert stands for a company without a row
    bool insercionCancelada_ = false;   // the master's cancel being run drops a new row
    std::uint64_t desplazamientos_ = 0; // the master's scrolls so far
    UnicodeString avisoSinRegistro_ =
        u"La empresa %1 no tiene datos todavía: se muestran los valores iniciales; grábelos "
        u"para crearlos.";
    std::unique_ptr<TDiarioCambios> diario_;
    std::set<int> diarioEscrito_;  // companies whose journal this form holds
    std::set<int> diarioOfrecido_; // companies whose journal was offered
    bool recuperando_ = false;     // a journal is being posted again: nothing is applied
    bool avisoDiario_ = false;     // a failure to write the journal was said
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
