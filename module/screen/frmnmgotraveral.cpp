// The screen as the parameters stood at a moment: "Ver al…" in the Archivo menu asks for the
// moment as the listing's "Vigentes al" does; the data module's parameter datasets then read the
// rows rebuilt from the change history (one request) and are read-only, under a banner with the
// one button back to today.
//
// A company change keeps the moment: a clerk who asked how things stood on a date and picks
// another company wants to see that company on the same date, and the banner keeps saying which
// moment is shown and how to go back.
#include "framework/rdcomconnection.h"
#include "framework/znotas.h"
#include "framework/zscmbcodigo.h"
#include "framework/zsdbqbe.h"
#include "module/data/dtmnmgotra.h"
#include "module/data/servidorvigente.h"
#include "module/screen/frmnmgotra.h"
#include "platform/core/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/panel.h"
#include "platform/ui/qtstring.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

void TFrmNmGotra::BuildVerAl() {
    VerAl1 = new TMenuItem(this);
    VerAl1->SetName(u"VerAl1");
    VerAl1->SetCaption(u"Ve&r al…"); // V is "Vista preliminar"'s
    VerAl1->OnClick = [this](TObject*) {
        PedirMomento(u"Ver los parámetros vigentes al",
                     [this](TDateTime instante) { VerAl(instante); });
    };
    AgregarAlArchivoTras(VistaVigente1, VerAl1); // right after the listing of a moment

    // The banner: above the master grid, in its panel, so that the pages below keep their place
    // (the grid then holds the one row of the moment shown).
    PnlVigentes = new TPanel(this, GridPanel1);
    PnlVigentes->SetName(u"PnlVigentes");
    PnlVigentes->SetHeight(30);
    PnlVigentes->SetAlign(TAlign::alTop);
    PnlVigentes->SetBevelOuter(TPanelBevel::bvNone);
    PnlVigentes->SetColor(QColor(255, 216, 128)); // amber: not today's rows
    PnlVigentes->setAutoFillBackground(true);
    PnlVigentes->lower(); // the first of the panel's rows
    auto* row = new QHBoxLayout(PnlVigentes);
    row->setContentsMargins(8, 2, 4, 2);
    LblVigentes = new QLabel(PnlVigentes);
    LblVigentes->setObjectName(QStringLiteral("LblVigentes"));
    QFont bold = LblVigentes->font();
    bold.setBold(true);
    LblVigentes->setFont(bold);
    LblVigentesSinDatos = new QLabel(PnlVigentes);
    LblVigentesSinDatos->setObjectName(QStringLiteral("LblVigentesSinDatos"));
    BtnVolverHoy = new QPushButton(QStringLiteral("Volver a &hoy"), PnlVigentes);
    BtnVolverHoy->setObjectName(QStringLiteral("BtnVolverHoy"));
    BtnVolverHoy->setToolTip(QStringLiteral("Los parámetros como están ahora, para modificarlos"));
    row->addWidget(LblVigentes);
    row->addSpacing(12);
    row->addWidget(LblVigentesSinDatos, 1);
    row->addWidget(BtnVolverHoy);
    connect(BtnVolverHoy, &QPushButton::clicked, this,
            [this] { Application().Guard([this] { VolverAHoy(); }); });
    PnlVigentes->SetVisible(false);
}

bool TFrmNmGotra::VerAl(TDateTime instante) {
    if (!ConfirmarCambiosPendientes())
        return false;
    // Read before anything changes: a refusal leaves the screen as it was.
    TParametrosVigentes filas = ParametrosVigentes(*DCOMCnction->AppServer(), instante);
    TDataSet* master = dtsFrm->DataSet();
    DtmNmGotra->MostrarVigentes(instante, filas);
    viendoAl_ = true;
    instanteVisto_ = instante;
    filasVistas_ = std::move(filas);
    try {
        master->Open();
        MostrarEmpresaActual();
    } catch (...) {
        // The rows of that moment could not be shown: today's are read again.
        viendoAl_ = false;
        filasVistas_ = {};
        DtmNmGotra->MostrarActuales();
        MostrarVista();
        Application().Guard([&] {
            master->Open();
            MostrarEmpresaActual();
        });
        throw;
    }
    MostrarVista();
    return true;
}

void TFrmNmGotra::VolverAHoy() {
    if (!viendoAl_)
        return;
    viendoAl_ = false;
    filasVistas_ = {};
    DtmNmGotra->MostrarActuales();
    MostrarVista();
    dtsFrm->DataSet()->Open();
    MostrarEmpresaActual();
}

void TFrmNmGotra::MostrarVista() {
    if (!PnlVigentes)
        return;
    if (viendoAl_) {
        LblVigentes->setText(ToQString(TextoVigentes(instanteVisto_)));
        TDataSet* master = dtsFrm->DataSet();
        const bool sinDatos = master && master->Active() && master->IsEmpty();
        LblVigentesSinDatos->setText(
            sinDatos ? QStringLiteral("La empresa %1 no tenía parámetros en ese momento.")
                           .arg(ToQString(cmbEmpresa->Code() + u" - " + cmbEmpresa->Text()))
                     : QStringLiteral("Solo lectura: los datos como estaban en ese momento."));
    }
    // What writes elsewhere than the parameters is not offered either.
    for (QWidget* w : std::initializer_list<QWidget*>{DBQbe1, NotasZorvan, ZNotas1})
        if (w)
            w->setEnabled(!viendoAl_);
    if (PnlVigentes->isHidden() == viendoAl_) {
        PnlVigentes->SetVisible(viendoAl_);
        RealignChildren(GridPanel1);
    }
}
