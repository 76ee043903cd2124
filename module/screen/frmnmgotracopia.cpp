// "Copiar parámetros de otra empresa…" in the Archivo menu: a dialog (FrmCopiaParametros) that
// chooses the source company and what to copy, shows the plan row by row before anything is
// written, and copies it as one change set into the current company. The dialog is window-modal
// and does not block (open, not exec). With the host's parameter COPIAR_DE=N (the host's
// --copy-from) the entry copies from company N without a dialog, and with SIMULAR (--dry-run)
// writes nothing; what it planned and how it ended are left in the window's properties
// "textoCopia" and "resultadoCopia" (0 copied or nothing to copy, 3 refused) for the host.
#include "framework/loginglobals.h"
#include "framework/rdcomconnection.h"
#include "module/data/copiaparametros.h"
#include "module/data/dtmnmgotra.h"
#include "module/screen/frmnmgotra.h"
#include "platform/core/application.h"
#include "platform/core/dialogs.h"
#include "platform/core/exceptions.h"
#include "platform/core/stringlist.h"
#include "platform/ui/menus.h"
#include "platform/ui/qtstring.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The closing "=" is part of the key: Parametro looks at a key's last character to decide whether
// a value may follow. With this key the item "COPIAR_DE=7" gives "7".
constexpr char16_t kCopiarDe[] = u"COPIAR_DE=";
constexpr char16_t kSimular[] = u"SIMULAR";

// The value of the host's parameter NAME=VALUE, or of NAME alone ("" then); false when absent.
bool Parametro(std::u16string_view key, UnicodeString& value) {
    // Without a parameter list every parameter counts as absent, and CopiarParametrosClick goes on
    // to the dialog.
    if (!gSlParams)
        return false;
    for (const UnicodeString& item : gSlParams->Items()) {
        // The length is tested first, so that the comparison is between texts of the same size; an
        // item shorter than the key cannot match.
        if (item.size() < key.size() || !ustr::SameTextAZ(item.substr(0, key.size()), key))
            continue;
        // A key without "=" has to be the whole item: "SIMULAR" matches, "SIMULAR2" is passed
        // over. For a key ending in "=" the rest of the item is its value.
        if (key.back() != u'=' && item.size() != key.size())
            continue;
        // The first matching item wins; a later one with the same name is not looked at.
        value = item.substr(key.size());
        return true;
    }
    return false;
}

// Dialog around one TCopiaParametros. Previa prepares the plan and fills the table from it, and
// Copiar applies the plan prepared last. Whatever changes a choice must therefore run Previa
// again, or the copy would differ from the rows on screen; the combo and the three boxes are
// connected to it for that reason.
class TFrmCopiaParametros : public QDialog {
public:
    // `form` is both the Qt parent and the source of the connection and user code. The code is
    // handed over as a function, so it is asked of the form when needed and not fixed when the
    // dialog opens.
    TFrmCopiaParametros(TFrmNmGotra* form, int destino)
        : QDialog(form), form_(form), destino_(destino),
          copia_(form->DCOMCnction->AppServer(), [form] { return form->CodiUsua(); }) {
        setObjectName(QStringLiteral("FrmCopiaParametros"));
        setWindowTitle(QStringLiteral("Copiar parámetros de otra empresa"));
        // The dialog frees itself on closing, which is why CopiarParametrosClick keeps no pointer
        // to it.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowModality(Qt::WindowModal);
        resize(820, 460);
        auto* lay = new QVBoxLayout(this);
        auto* form_lay = new QFormLayout;
        origen_ = new QComboBox(this);
        origen_->setObjectName(QStringLiteral("cmbOrigen"));
        origen_->setAccessibleName(QStringLiteral("Empresa de origen"));
        form_lay->addRow(QStringLiteral("&Copiar de la empresa:"), origen_);
        auto* destinoLbl = new QLabel(ToQString(ustr::IntToStr(destino)), this);
        destinoLbl->setObjectName(QStringLiteral("lblDestino"));
        form_lay->addRow(QStringLiteral("A la empresa:"), destinoLbl);
        parametros_ = Casilla(u"chkParametros", u"El registro de &parámetros");
        fechas_ = Casilla(u"chkFechas", u"Las &fechas de convención");
        rangos_ = Casilla(u"chkRangos", u"Sus &rangos de años");
        auto* que = new QVBoxLayout;
        que->addWidget(parametros_);
        que->addWidget(fechas_);
        que->addWidget(rangos_);
        form_lay->addRow(QStringLiteral("Qué copiar:"), que);
        lay->addLayout(form_lay);
        previa_ = new QTableWidget(0, 5, this);
        previa_->setObjectName(QStringLiteral("grdPrevia"));
        previa_->setAccessibleName(QStringLiteral("Vista previa de la copia"));
        previa_->setHorizontalHeaderLabels({QStringLiteral("Acción"), QStringLiteral("Tabla"),
                                            QStringLiteral("Registro"), QStringLiteral("Detalle"),
                                            QStringLiteral("Aviso")});
        previa_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        previa_->setSelectionBehavior(QAbstractItemView::SelectRows);
        previa_->verticalHeader()->hide();
        previa_->horizontalHeader()->setStretchLastSection(true);
        lay->addWidget(previa_, 1);
        resumen_ = new QLabel(this);
        resumen_->setObjectName(QStringLiteral("lblResumen"));
        resumen_->setWordWrap(true);
        lay->addWidget(resumen_);
        auto* buttons = new QDialogButtonBox(this);
        copiar_ = buttons->addButton(QStringLiteral("C&opiar"), QDialogButtonBox::AcceptRole);
        copiar_->setObjectName(QStringLiteral("btnCopiar"));
        auto* cancelar =
            buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
        cancelar->setObjectName(QStringLiteral("btnCancelar"));
        lay->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Copiar lets exceptions out after refreshing the table; Guard takes them here, before
        // they could reach Qt's event loop.
        connect(copiar_, &QPushButton::clicked, this,
                [this] { Application().Guard([this] { Copiar(); }); });

        // The companies the user may open, but this one.
        const DataPacket empresas =
            form->DCOMCnction->AppServer()->AS_GetRecords(u"DtsPGnUempr", u"", {});
        for (const PacketRow& row : empresas.Rows) {
            // Column 0 of the answer is the company code and column 1 its name.
            const int code = row.at(0).AsInteger();
            if (code == destino) {
                // The target company is left out of the combo, but its row supplies the name for
                // the label, which until now showed the bare code.
                destinoLbl->setText(ToQString(ustr::IntToStr(code) + u" - " +
                                              ustr::TrimRight(row.at(1).AsString())));
                continue;
            }
            // The code travels as the item's data, and Previa reads it from there; the visible
            // text is for display only.
            origen_->addItem(
                ToQString(ustr::IntToStr(code) + u" - " + ustr::TrimRight(row.at(1).AsString())),
                code);
        }
        // Connected only once the combo is filled: the first item added moves the current index
        // from -1 to 0 and would already set off a Previa.
        connect(origen_, &QComboBox::currentIndexChanged, this, [this] { Previa(); });
        for (QCheckBox* c : {parametros_, fechas_, rangos_})
            connect(c, &QCheckBox::toggled, this, [this] { Previa(); });
        // The first plan has to be asked for here, since no signal has fired; it also puts up the
        // message for an empty combo.
        Previa();
    }

private:
    QCheckBox* Casilla(const char16_t* name, const char16_t* text) {
        auto* c = new QCheckBox(ToQString(text), this);
        c->setObjectName(ToQString(name));
        // Checked before the constructor connects `toggled`, so building the boxes prepares no
        // plan.
        c->setChecked(true);
        return c;
    }

    // The plan for the choices on screen; nothing to copy leaves Copiar off.
    void Previa() {
        // Ranges hang from their convention dates, so their box is offered only together with the
        // dates.
        rangos_->setEnabled(fechas_->isChecked());
        // Table and button are reset before anything can fail: both early returns below then leave
        // no rows of an earlier plan and nothing to press.
        previa_->setRowCount(0);
        copiar_->setEnabled(false);
        if (origen_->currentIndex() < 0) {
            resumen_->setText(QStringLiteral("No hay otra empresa que usted pueda abrir."));
            return;
        }
        // A disabled box keeps its check mark, so the ranges also need the dates' box: with dates
        // off and ranges still checked, the third value is false.
        TQueCopiar que{parametros_->isChecked(), fechas_->isChecked(),
                       fechas_->isChecked() && rangos_->isChecked()};
        // Guard returns false when Preparar raised; the plan is not read in that case.
        const bool ok = Application().Guard(
            [&] { copia_.Preparar(origen_->currentData().toInt(), destino_, que); });
        if (!ok) {
            resumen_->setText(QStringLiteral("No se pudo preparar la copia."));
            return;
        }
        int avisos = 0;
        for (const TFilaCopia& f : copia_.Filas()) {
            const int r = previa_->rowCount();
            previa_->insertRow(r);
            const UnicodeString texts[5] = {TextoAccion(f.Accion), f.Tabla, f.Registro, f.Detalle,
                                            f.Aviso};
            for (int c = 0; c < 5; ++c) {
                auto* item = new QTableWidgetItem(ToQString(texts[c]));
                item->setToolTip(item->text()); // a long text is cut in its column
                if (!f.Aviso.empty())
                    item->setForeground(QColor(0xa0, 0x40, 0x00));
                previa_->setItem(r, c, item);
            }
            avisos += f.Aviso.empty() ? 0 : 1;
        }
        previa_->resizeColumnsToContents();
        // Caps each column at 300 pixels after fitting it to its contents, so one long text does
        // not push the others out of view; the tooltip holds the whole text.
        for (int c = 0; c < previa_->columnCount(); ++c)
            previa_->setColumnWidth(c, std::min(previa_->columnWidth(c), 300));
        const int n = copia_.Cambios();
        QString text = n == 0 ? QStringLiteral("Nada que copiar: todo es igual.")
                              : QStringLiteral("%1 %2 Nada se escribe hasta que pulse Copiar.")
                                    .arg(n)
                                    .arg(n == 1 ? QStringLiteral("registro se añade o cambia.")
                                                : QStringLiteral("registros se añaden o cambian."));
        // Warnings are counted by row and only announced. They do not hold back the copy, which
        // depends on the number of changes alone.
        if (avisos)
            text += avisos == 1 ? QStringLiteral(" 1 registro lleva un aviso: revíselo en la "
                                                 "columna Aviso antes de copiar.")
                                : QStringLiteral(" %1 registros llevan un aviso: revíselos en la "
                                                 "columna Aviso antes de copiar.")
                                      .arg(avisos);
        resumen_->setText(text);
        // Enabled by the count of changes, not by the rows listed: a plan may have rows to show
        // and still nothing to write.
        copiar_->setEnabled(n > 0);
    }

    void Copiar() {
        // Count and source are taken before Aplicar, so what CopiaAplicada announces is the plan
        // the user saw.
        const int n = copia_.Cambios();
        const int origen = copia_.Origen();
        UnicodeString refusal;
        try {
            // Aplicar has two ways to fail: a text returned is a refusal to show, an exception is
            // an error. An empty text means the copy went through.
            refusal = copia_.Aplicar();
        } catch (...) {
            Previa(); // what the server holds now, to try again
            throw;
        }
        if (!refusal.empty()) {
            // The plan is prepared again before the message opens, so the table behind it is
            // already up to date, and the dialog stays open for another try.
            Previa();
            Application().Dialogs().MessageDlg(refusal, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
            return;
        }
        form_->CopiaAplicada(origen, n);
        accept();
    }

    TFrmNmGotra* form_;
    int destino_;
    // Holds the plan between Previa and Copiar.
    TCopiaParametros copia_;
    QComboBox* origen_ = nullptr;
    QCheckBox *parametros_ = nullptr, *fechas_ = nullptr, *rangos_ = nullptr;
    QTableWidget* previa_ = nullptr;
    QLabel* resumen_ = nullptr;
    QPushButton* copiar_ = nullptr;
};

} // namespace

void TFrmNmGotra::BuildCopia() {
    CopiarParametros1 = new TMenuItem(this);
    CopiarParametros1->SetName(u"CopiarParametros1");
    CopiarParametros1->SetCaption(u"&Copiar parámetros de otra empresa…");
    AgregarAlArchivoAntesDeSalir(CopiarParametros1);
    CopiarParametros1->OnClick = [this](TObject*) { CopiarParametrosClick(); };
}

void TFrmNmGotra::CopiarParametrosClick() {
    // The rows shown are those of another moment, read only.
    if (viendoAl_)
        throw Exception(u"La pantalla muestra los parámetros como estaban en otro momento: vuelva "
                        u"a hoy para copiar.");
    // What is pending on screen is saved or dropped first, as for a company change.
    if (!ConfirmarCambiosPendientes())
        return;
    // Read after the question about pending changes; from here on the target stays fixed, for the
    // dialog too.
    const int destino = static_cast<int>(Application().Tag());
    UnicodeString desde;
    if (Parametro(kCopiarDe, desde)) {
        std::int32_t origen = 0;
        // Surrounding blanks are accepted; a text such as "abc" raises before anything is
        // prepared.
        if (!ustr::TryStrToInt(ustr::Trim(desde), origen))
            throw Exception(u"El parámetro COPIAR_DE=" + desde + u" no es un código de empresa.");
        // Only the presence of SIMULAR counts; its value is always empty and is not used.
        UnicodeString nada;
        const bool simular = Parametro(kSimular, nada);
        TCopiaParametros copia(DCOMCnction->AppServer(), [this] { return CodiUsua(); });
        // No boxes exist on this path, so the choice of what to copy is TQueCopiar's default.
        copia.Preparar(origen, destino, {});
        // Taken before Aplicar: the text describes the plan, and the outcome is appended to it
        // below.
        UnicodeString texto = copia.Texto();
        int resultado = 0;
        if (simular) {
            texto += u"Simulación: no se escribió nada.\n";
        } else {
            const int n = copia.Cambios();
            const UnicodeString refusal = copia.Aplicar();
            if (refusal.empty()) {
                // With no changes Aplicar is still called, but "Copiado." is not added and the
                // result stays 0.
                texto += n == 0 ? UnicodeString() : u"Copiado.\n";
                CopiaAplicada(origen, n);
            } else {
                texto += refusal + u"\n";
                resultado = 3;
            }
        }
        // Reached on a copy, a simulation or a refusal. An exception leaves the method earlier,
        // and both properties then keep what they had.
        setProperty("textoCopia", ToQString(texto));
        setProperty("resultadoCopia", resultado);
        return;
    }
    auto* dialog = new TFrmCopiaParametros(this, destino);
    dialog->open();
}

void TFrmNmGotra::CopiaAplicada(int origen, int registros) {
    // Nothing was written, so the rows on screen and the last message stay.
    if (registros == 0)
        return;
    // The copied rows as the server holds them now.
    DtmNmGotra->QryNmGotra->Close();
    // Closing and opening runs the query again, which loses the place in it; MostrarEmpresaActual
    // then brings back the current company's row.
    DtmNmGotra->QryNmGotra->Open();
    MostrarEmpresaActual();
    // The label may not exist. For 3 rows from company 7 it reads "Copiado de la empresa 7: 3
    // registros", and for one row it ends in "1 registro".
    if (LblGuardado)
        LblGuardado->setText(ToQString(u"Copiado de la empresa " + ustr::IntToStr(origen) + u": " +
                                       ustr::IntToStr(registros) +
                                       (registros == 1 ? u" registro" : u" registros")));
}
