// The "Detalle" page's grids in and out of a spreadsheet: "Exportar…" writes the grid the clerk
// is in (the year ranges with the convention date that owns them, the key that ties them to it),
// and "Importar…" reads such a file back (module/data/importacion.h): a preview of what each line
// would do, then, once the clerk accepts, one change set of both tables, all or nothing.
#include "framework/rdcomconnection.h"
#include "framework/sheetreader.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/importacion.h"
#include "module/screen/frmnmgotra.h"
#include "module/screen/importacion.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include <QApplication>
#include <cmath>
#include <map>
#include <tuple>

namespace {

bool Within(const QWidget* focus, const QWidget* w) {
    for (const QWidget* x = focus; x; x = x->parentWidget())
        if (x == w)
            return true;
    return false;
}

const UnicodeString kFechasText = u"SELECT *\r\n  FROM NM_GODTR\r\n WHERE COD_EMPR = :COD_EMPR\r\n";
// Every year range of the company, not those of one convention date as the grid reads them.
const UnicodeString kRangosText = u"SELECT *\r\n  FROM NM_GOSTR\r\n WHERE COD_EMPR = :COD_EMPR\r\n";

const char16_t kImportarViendoAl[] =
    u"La pantalla muestra los parámetros como estaban en otro momento: vuelva a hoy para importar.";

long long Ms(TDateTime d) {
    return std::llround(d.Val * 86400000.0);
}

} // namespace

// The company's convention dates and year ranges as the server holds them, in two client
// datasets of the import's own (the screen's stay as they are until the import is written), and
// the change set the plan makes of them.
class TDatosImportacion {
public:
    TDatosImportacion(const RDCOMConnection* conexion, std::int16_t empresa) : empresa_(empresa) {
        auto server = [conexion] { return conexion->AppServer(); };
        Preparar(fechas_, u"DtsPNmGodtr", kFechasText, server);
        Preparar(rangos_, u"DtsPNmGostr", kRangosText, server);
        fechas_.Open();
        rangos_.Open();
        for (int r = 1; r <= fechas_.RecordCount(); ++r) {
            TRecordView view = fechas_.ViewRecord(r);
            TFechaConvencion f;
            f.Fecha = fechas_.FieldByName(u"FEC_CONV")->AsDateTime();
            f.TipoDias = fechas_.FieldByName(u"TIP_DIAS")->AsString();
            if (TField* d = fechas_.FieldByName(u"DIA_PERI"); !d->IsNull())
                f.DiasPeriodo = d->AsInteger();
            filaFecha_[Ms(f.Fecha)] = r;
            fechas.push_back(std::move(f));
        }
        for (int r = 1; r <= rangos_.RecordCount(); ++r) {
            TRecordView view = rangos_.ViewRecord(r);
            TRangoAnio x;
            x.FechaConvencion = rangos_.FieldByName(u"FEC_CONV")->AsDateTime();
            x.Anio = rangos_.FieldByName(u"ANO_PARA")->AsInteger();
            x.Inicio = rangos_.FieldByName(u"FEC_INIC")->AsDateTime();
            if (TField* fin = rangos_.FieldByName(u"FEC_FINA"); !fin->IsNull())
                x.Fin = fin->AsDateTime();
            filaRango_[{Ms(x.FechaConvencion), x.Anio, Ms(x.Inicio)}] = r;
            rangos.push_back(std::move(x));
        }
    }

    // Writes what the plan adds and changes, stamped as the record rules stamp, in one change
    // set. Raises Exception with the server's refusal (then nothing is kept, and a new try starts
    // from the rows as read), and what the server raises.
    void Aplicar(const TPlanImportacion& plan, const TDtmNmGotra& dm) {
        fechas_.CancelUpdates();
        rangos_.CancelUpdates();
        try {
            for (const TFilaImportada& f : plan.Filas) {
                if (f.Accion != TAccionImportada::Agregar && f.Accion != TAccionImportada::Cambiar)
                    continue;
                TClientDataSet& ds = f.EsRango ? rangos_ : fechas_;
                if (f.Accion == TAccionImportada::Agregar) {
                    ds.Append();
                    ds.FieldByName(u"COD_EMPR")->SetAsInteger(empresa_);
                } else {
                    ds.SetRecNo(f.EsRango ? filaRango_.at({Ms(f.Rango.FechaConvencion),
                                                           f.Rango.Anio, Ms(f.Rango.Inicio)})
                                          : filaFecha_.at(Ms(f.Fecha.Fecha)));
                    ds.Edit();
                }
                dm.SellarAuditoria(&ds);
                if (f.EsRango) {
                    if (f.Accion == TAccionImportada::Agregar) {
                        ds.FieldByName(u"FEC_CONV")->SetAsDateTime(f.Rango.FechaConvencion);
                        ds.FieldByName(u"ANO_PARA")->SetAsInteger(f.Rango.Anio);
                        ds.FieldByName(u"FEC_INIC")->SetAsDateTime(f.Rango.Inicio);
                    }
                    TField* fin = ds.FieldByName(u"FEC_FINA");
                    f.Rango.Fin ? fin->SetAsDateTime(*f.Rango.Fin) : fin->Clear();
                } else {
                    if (f.Accion == TAccionImportada::Agregar)
                        ds.FieldByName(u"FEC_CONV")->SetAsDateTime(f.Fecha.Fecha);
                    TField* tipo = ds.FieldByName(u"TIP_DIAS");
                    f.Fecha.TipoDias.empty() ? tipo->Clear() : tipo->SetAsString(f.Fecha.TipoDias);
                    TField* dias = ds.FieldByName(u"DIA_PERI");
                    f.Fecha.DiasPeriodo ? dias->SetAsInteger(*f.Fecha.DiasPeriodo) : dias->Clear();
                }
                ds.Post();
            }
            // The convention dates first: a new date before the ranges that belong to it.
            const TApplyTogetherResult r =
                TClientDataSet::ApplyUpdatesTogether({&fechas_, &rangos_});
            if (!r.Committed)
                throw Exception(u"El servidor rechazó " +
                                UnicodeString(r.RefusedIn == &rangos_
                                                  ? u"un año"
                                                  : u"una fecha de convención") +
                                u": " + r.Refused.Message);
        } catch (...) {
            fechas_.CancelUpdates();
            rangos_.CancelUpdates();
            throw;
        }
    }

    std::vector<TFechaConvencion> fechas;
    std::vector<TRangoAnio> rangos;

private:
    void Preparar(TClientDataSet& ds, const char16_t* provider, const UnicodeString& text,
                  TAppServerGetter server) const {
        ds.SetProviderName(provider);
        ds.SetCommandText(text);
        ds.SetRemoteServerGetter(std::move(server));
        ds.Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptUnknown);
        ds.Params().ParamByName(u"COD_EMPR")->SetAsSmallInt(empresa_);
    }

    std::int16_t empresa_;
    TClientDataSet fechas_, rangos_;
    std::map<long long, int> filaFecha_;
    std::map<std::tuple<long long, int, long long>, int> filaRango_;
};

TfrmFormaMaestro::TExportacion TFrmNmGotra::Exportacion() {
    const QWidget* focus = QApplication::focusWidget();
    if (Within(focus, DBGSubDetalle) || Within(focus, ZNavegador2)) {
        TExportacion e{DtmNmGotra->QryNmGostr, ColumnasDeGrilla(DBGSubDetalle), u"Años"};
        e.Columnas.insert(e.Columnas.begin(),
                          {kColFechaConvencion, DtmNmGotra->QryNmGostrFEC_CONV, nullptr});
        return e;
    }
    if (Within(focus, DBGDetalle) || Within(focus, ZNavegador1) ||
        (PctNmGotra->ActivePageIndex() == 1 && Within(focus, TabDetalle)))
        return {DtmNmGotra->QryNmGodtr, ColumnasDeGrilla(DBGDetalle), u"Fechas de convención"};
    return TfrmFormaMaestro::Exportacion();
}

void TFrmNmGotra::BuildImportar() {
    Importar1 = new TMenuItem(this);
    Importar1->SetName(u"Importar1");
    Importar1->SetCaption(u"&Importar…");
    AgregarAlArchivoTras(Exportar, Importar1); // right after "Exportar…"
    Importar1->OnClick = [this](TObject* s) { ImportarClick(s); };
}

void TFrmNmGotra::ImportarClick(TObject* Sender) {
    // The rows shown are those of another moment, read only.
    if (viendoAl_)
        throw Exception(kImportarViendoAl);
    // What the clerk has pending on the page is saved or dropped first: the file is compared with
    // the rows as the server holds them, and the page shows them again afterwards.
    if (!ConfirmarCambiosPendientes({DtmNmGotra->QryNmGodtr, DtmNmGotra->QryNmGostr}))
        return;
    const UnicodeString path = Application().Dialogs().OpenFileName(
        u"Importar fechas de convención y años", {},
        u"Hojas de cálculo XLSX y archivos CSV (*.xlsx *.csv);;Hojas de cálculo XLSX "
        u"(*.xlsx);;Archivos CSV (*.csv)");
    if (path.empty())
        return;
    Importar(path);
}

QDialog* TFrmNmGotra::Importar(const UnicodeString& path) {
    if (viendoAl_)
        throw Exception(kImportarViendoAl);
    const SheetRows rows = ReadSheetFile(path);
    const auto empresa = static_cast<std::int16_t>(Application().Tag());
    auto datos = std::make_shared<TDatosImportacion>(DCOMCnction, empresa);
    TPlanImportacion plan = PlanearImportacion(rows, datos->fechas, datos->rangos);
    auto* dialog =
        new TFrmImportacion(this, path, std::move(plan), [this, datos](const TPlanImportacion& p) {
            datos->Aplicar(p, *DtmNmGotra);
            MostrarImportado(p);
        });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void TFrmNmGotra::MostrarImportado(const TPlanImportacion& plan) {
    // The page as the server now holds it, on the convention date it stood on.
    RClientDataSet* detalle = DtmNmGotra->QryNmGodtr;
    if (detalle->Active()) {
        const Variant conv =
            detalle->IsEmpty() ? Variant() : detalle->FieldByName(u"FEC_CONV")->Value();
        detalle->Close();
        detalle->Open();
        if (!conv.IsNullOrEmpty())
            detalle->Locate(u"FEC_CONV", conv, 0);
    }
    int fechas = 0, rangos = 0;
    for (const TFilaImportada& f : plan.Filas)
        if (f.Accion == TAccionImportada::Agregar || f.Accion == TAccionImportada::Cambiar)
            ++(f.EsRango ? rangos : fechas);
    Application().Dialogs().ShowMessage(
        u"Se importaron " + ustr::IntToStr(fechas) +
        (fechas == 1 ? u" fecha de convención y " : u" fechas de convención y ") +
        ustr::IntToStr(rangos) + (rangos == 1 ? u" año." : u" años."));
}
