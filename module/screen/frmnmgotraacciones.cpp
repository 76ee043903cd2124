// The screen's handlers that hand over to the lookup dialog and to the listing and report form.
#include "framework/loginglobals.h"
#include "framework/zpfield.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/listing.h"
#include "module/lookup/captura.h"
#include "module/reports/rptnmgotra.h"
#include "module/screen/frmnmgotra.h"
#include "platform/core/application.h"

namespace {

TZPField* AsLookupButton(TObject* sender) {
    auto* button = dynamic_cast<TZPField*>(sender);
    if (!button)
        throw EInvalidCast(u"Conversión de tipo no válida: se esperaba un botón de búsqueda.");
    return button;
}

} // namespace

void TFrmNmGotra::ZPFCOD_TNOMAssignSQL(TObject* Sender) {
    TZPField* button = AsLookupButton(Sender);
    // The classes of the company of the row that receives the class; the current company's when
    // there is no such row.
    std::intptr_t company = Application().Tag();
    TDataSet* row = button->DataSet();
    if (TField* f = row && row->Active() && !row->IsEmpty() ? row->FindField(u"COD_EMPR") : nullptr;
        f && !f->IsNull())
        company = f->AsInteger();
    TStringList& sql = button->SQL();
    sql.Clear();
    sql.Add(u"SELECT COD_TNOM, NOM_TNOM");
    sql.Add(u"  FROM NM_TNOMI");
    sql.Add(u" WHERE COD_EMPR = " + ustr::IntToStr(company));
}

void TFrmNmGotra::ZPFCOD_TNOMClick(TObject* Sender) {
    TZPField* button = AsLookupButton(Sender);
    button->DoAssignSQL();
    AbrirCaptura(button);
}

void TFrmNmGotra::spbPreviewClick(TObject* Sender) {
    // The screen as of a moment lists that moment, from the rows it shows.
    if (viendoAl_)
        return ImprimirVigentes(instanteVisto_, filasVistas_);
    TDateTime instante;
    if (VigenciaDeParametros(instante))
        return ImprimirVigentes(instante);
    TListingReport* listado = DtmNmGotra->frxRNmGotra;
    listado->FileName = NombreArchivo();
    // Only an administrator changes the listing's template.
    listado->AllowDesigner = ustr::Trim(gStTipoUsuario) == u"A";
    CampoVigencia(listado->ShowReport(true, this), dt::Now());
    // Walking the rows drops a new row nobody typed into: the company's own row comes back.
    MostrarEmpresaActual();
}

void TFrmNmGotra::PrepararPgina1Click(TObject* Sender) {
    RptNmGotra->PrinterSetupDialog1->Execute(this);
}
