// The screen's "Historial de cambios": the menu entry, the button and the key that show the change
// history of the current row of the grid or page with the focus (master, detail or year range).
#include "framework/rclientdataset.h"
#include "framework/rdcomconnection.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "module/data/dtmnmgotra.h"
#include "module/screen/frmnmgotra.h"
#include "module/screen/historial.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/data/field.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/panel.h"
#include "platform/ui/speedbutton.h"
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>

namespace {

// A clock with a turning arrow, 16 x 16.
QPixmap HistorialGlyph() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(24, 58, 110), 1.6));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
    p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    p.setPen(QPen(QColor(200, 60, 40), 1.6));
    p.drawArc(QRectF(0.8, 0.8, 14.4, 14.4), 100 * 16, 80 * 16);
    p.drawLine(QPointF(1.2, 5.2), QPointF(1.6, 8.2));
    return pm;
}

bool Within(const QWidget* focus, const QWidget* w) {
    for (const QWidget* x = focus; x; x = x->parentWidget())
        if (x == w)
            return true;
    return false;
}

UnicodeString Texto(TDataSet* ds, const char16_t* field) {
    return ds->FieldByName(field)->DisplayText();
}

} // namespace

void TFrmNmGotra::BuildHistorial() {
    HistorialCambios1 = new TMenuItem(this);
    HistorialCambios1->SetName(u"HistorialCambios1");
    HistorialCambios1->SetCaption(u"&Historial de cambios");
    AgregarAlArchivoAntesDeSalir(HistorialCambios1);
    HistorialCambios1->Action()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    HistorialCambios1->Action()->setShortcutContext(Qt::WindowShortcut);
    addAction(HistorialCambios1->Action()); // the key works wherever the form shows the menu
    HistorialCambios1->OnClick = [this](TObject* s) { HistorialCambiosClick(s); };

    spbHistorial = new TSpeedButton(this, PnlMenu);
    spbHistorial->SetName(u"spbHistorial");
    spbHistorial->SetBounds(ZNvgdrFrm->x() + ZNvgdrFrm->width() + 8, ZNvgdrFrm->y(),
                            ZNvgdrFrm->height(), ZNvgdrFrm->height());
    spbHistorial->SetFlat(true);
    spbHistorial->SetGlyph(HistorialGlyph());
    spbHistorial->SetHint(u"Historial de cambios (Ctrl+H)");
    spbHistorial->setAccessibleName(QStringLiteral("Historial de cambios"));
    spbHistorial->setFocusPolicy(Qt::NoFocus); // the focus stays on the row it is about
    spbHistorial->OnClick = [this](TObject* s) { HistorialCambiosClick(s); };
}

void TFrmNmGotra::HistorialCambiosClick(TObject* Sender) {
    const QWidget* focus = QApplication::focusWidget();
    if (Within(focus, DBGSubDetalle) || Within(focus, ZNavegador2))
        MostrarHistorial(DtmNmGotra->QryNmGostr);
    else if (Within(focus, DBGDetalle) || Within(focus, ZNavegador1) ||
             (PctNmGotra->ActivePageIndex() == 1 && Within(focus, TabDetalle)))
        MostrarHistorial(DtmNmGotra->QryNmGodtr);
    else
        MostrarHistorial(DtmNmGotra->QryNmGotra);
}

void TFrmNmGotra::MostrarHistorial(TClientDataSet* ds, const UnicodeString& campo) {
    THistorialFila fila;
    UnicodeString titulo;
    if (ds == DtmNmGotra->QryNmGostr) {
        fila = {ds, u"NM_GOSTR", {u"COD_EMPR", u"FEC_CONV", u"ANO_PARA", u"FEC_INIC"}};
        titulo = u"Año " + Texto(ds, u"ANO_PARA") + u" desde el " + Texto(ds, u"FEC_INIC");
    } else if (ds == DtmNmGotra->QryNmGodtr) {
        fila = {ds, u"NM_GODTR", {u"COD_EMPR", u"FEC_CONV"}};
        titulo = u"Fecha de convención " + Texto(ds, u"FEC_CONV");
    } else {
        ds = DtmNmGotra->QryNmGotra;
        fila = {ds, u"NM_GOTRA", {u"COD_EMPR"}};
        titulo = u"Parámetros de la empresa " + Texto(ds, u"COD_EMPR");
    }
    if (!ds->Active() || ds->RecordCount() == 0)
        throw Exception(u"No hay un registro del que mostrar el historial de cambios.");
    std::shared_ptr<IAppServer> server = DCOMCnction->AppServer();
    auto* dialog = new TFrmHistorial(
        this, titulo, [server, fila] { return LeerHistorial(*server, fila); },
        // An ordinary edit: the record rules run on it, it stays in the row until the clerk
        // saves it with ✓ (or cancels it), and saving it goes through the server's check that
        // nobody changed the row meanwhile. The audit fields are the rules' to stamp.
        [ds](const THistorialCambio& c) {
            if (EsCampoAuditoria(c.Campo))
                throw Exception(u"El campo " + c.Etiqueta +
                                u" lo pone el sistema al grabar: no se restaura.");
            if (ds->ReadOnly())
                throw Exception(u"Los datos mostrados son de solo lectura: vuelva a hoy para "
                                u"restaurar un valor.");
            TField* f = ds->FieldByName(c.Campo);
            ds->Edit();
            f->SetValue(c.Antes);
        });
    if (!campo.empty()) {
        TField* f = ds->FieldByName(campo);
        dialog->FiltrarCampo(campo, f->DisplayLabel());
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

namespace {

// A stored column of one of the screen's three tables (not a class name looked up, nor a
// calculated field): the only fields the history knows.
bool TieneHistorial(const TField* f, const TDtmNmGotra& dm) {
    if (!f || f->FieldKind() != TFieldKind::fkData)
        return false;
    const TDataSet* ds = f->DataSet();
    return ds == dm.QryNmGotra || ds == dm.QryNmGodtr || ds == dm.QryNmGostr;
}

} // namespace

void TFrmNmGotra::BuildHistorialDeCampo() {
    // `menu` holds what the control offers of its own; the history comes last.
    auto ofrecer = [this](QWidget* control, QMenu* menu, TField* field, const QPoint& at) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        QAction* a = menu->addAction(QStringLiteral("Historial de este campo"));
        a->setObjectName(QStringLiteral("HistorialDeEsteCampo"));
        a->setEnabled(TieneHistorial(field, *DtmNmGotra));
        if (a->isEnabled()) {
            auto* ds = static_cast<TClientDataSet*>(field->DataSet());
            const UnicodeString campo = field->FieldName();
            connect(a, &QAction::triggered, this, [this, ds, campo] {
                Application().Guard([&] { MostrarHistorial(ds, campo); });
            });
        }
        menu->popup(control->mapToGlobal(at));
    };
    for (TDBEdit* edit : findChildren<TDBEdit*>()) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, [edit, ofrecer](QPoint at) {
            ofrecer(edit, edit->createStandardContextMenu(), edit->Field(), at);
        });
    }
    for (TDBGrid* grid : std::initializer_list<TDBGrid*>{DBGFrm, DBGDetalle, DBGSubDetalle}) {
        // A scroll area's menu position is in its viewport's coordinates, as indexAt takes it.
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [grid, ofrecer](QPoint at) {
            // The cell clicked becomes the current one, as a left click makes it: its row is
            // the one whose history is shown.
            const QModelIndex cell = grid->indexAt(at);
            TField* field = nullptr;
            if (cell.isValid() && Application().Guard([&] { grid->setCurrentIndex(cell); }) &&
                grid->currentIndex() == cell)
                field = grid->SelectedField();
            ofrecer(grid->viewport(), new QMenu(grid), field, at);
        });
    }
}
