// The "Detalle" page's grids in and out of a spreadsheet: "Exportar…" writes the grid the clerk
// is in (the year ranges with the convention date that owns them, the key that ties them to it),
// and "Importar…" reads such a file back (module/data/importacion.h).
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/importacion.h"
#include "module/screen/frmnmgotra.h"
#include "platform/data/field.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/pagecontrol.h"
#include <QApplication>

namespace {

bool Within(const QWidget* focus, const QWidget* w) {
    for (const QWidget* x = focus; x; x = x->parentWidget())
        if (x == w)
            return true;
    return false;
}

} // namespace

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
