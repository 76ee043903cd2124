/*
 * Shows an import plan that is already worked out and, if the user agrees, passes it to the
 * callback that writes it. The constructor moves the plan into the dialog and builds the summary,
 * the coloured table and the buttons from it once; nothing here changes it afterwards. Applying
 * runs the callback under the application's guard: a failure fills the error label and leaves the
 * dialog open for another try, a success closes it as accepted.
 */
#include "module/screen/importacion.h"
#include "module/screen/tablalectura.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/ui/qtstring.h"
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Same order and number as the cells array in the constructor: the titles set the table's column
// count, the cells are placed by index.
constexpr const char16_t* kTitulos[] = {u"Fila",  u"Registro", u"Clave",         u"Acción",
                                        u"Antes", u"Después",  u"Motivo / aviso"};

// Only 1 takes the singular, so zero reads as a plural: "0 filas para agregar".
UnicodeString Veces(int n, const char16_t* uno, const char16_t* varios) {
    return ustr::IntToStr(n) + u" " + (n == 1 ? uno : varios);
}

} // namespace

UnicodeString TFrmImportacion::NombreAccion(TAccionImportada a) {
    switch (a) {
    case TAccionImportada::Agregar:
        return u"Agregar";
    case TAccionImportada::Cambiar:
        return u"Cambiar";
    case TAccionImportada::SinCambios:
        return u"Sin cambios";
    case TAccionImportada::Rechazar:
        return u"Rechazada";
    }
    // Reached only by a value outside the cases above, which gets an empty text.
    return {};
}

// With 1 to add, 0 to change, 3 unchanged and 2 refused, the first sentence is "1 fila para
// agregar, 0 para cambiar, 3 sin cambios, 2 rechazadas."
UnicodeString TFrmImportacion::Resumen(const TPlanImportacion& p) {
    UnicodeString s = Veces(p.Agregar, u"fila para agregar", u"filas para agregar") + u", " +
                      Veces(p.Cambiar, u"para cambiar", u"para cambiar") + u", " +
                      Veces(p.SinCambios, u"sin cambios", u"sin cambios") + u", " +
                      Veces(p.Rechazadas, u"rechazada", u"rechazadas") + u".";
    // The last piece also ends the verb: 1 gives "queda como está.", 2 gives "quedan como están."
    if (p.NoNombradas > 0)
        s += u" " +
             Veces(p.NoNombradas, u"registro de la empresa que el archivo no nombra queda",
                   u"registros de la empresa que el archivo no nombra quedan") +
             u" como está" + (p.NoNombradas == 1 ? u"." : u"n.");
    // Refusals come first: a plan with refused lines and nothing to write gets only the request to
    // correct the file.
    if (p.Rechazadas > 0)
        s += u"\nCon una fila rechazada no se importa nada: corrija el archivo y vuelva a "
             u"importarlo.";
    else if (p.Agregar + p.Cambiar == 0)
        s += u"\nNada que grabar: la empresa ya tiene lo que dice el archivo.";
    return s;
}

// The plan parameter is moved from in the initializer list, so the body must read plan_.
TFrmImportacion::TFrmImportacion(QWidget* parent, const UnicodeString& archivo,
                                 TPlanImportacion plan,
                                 std::function<void(const TPlanImportacion&)> aplicar)
    : QDialog(parent), plan_(std::move(plan)), aplicar_(std::move(aplicar)) {
    setObjectName(QStringLiteral("FrmImportacion"));
    setWindowTitle(QStringLiteral("Importar fechas de convención y años"));
    resize(900, 420);
    auto* layout = new QVBoxLayout(this);
    // The file by its name; where it is, in the tooltip.
    auto* archivoLbl =
        new QLabel(QStringLiteral("Archivo: ") + QFileInfo(ToQString(archivo)).fileName(), this);
    archivoLbl->setToolTip(ToQString(archivo));
    archivoLbl->setObjectName(QStringLiteral("LblArchivo"));
    layout->addWidget(archivoLbl);
    resumen_ = new QLabel(ToQString(Resumen(plan_)), this);
    resumen_->setObjectName(QStringLiteral("LblResumen"));
    resumen_->setWordWrap(true);
    layout->addWidget(resumen_);

    tabla_ = NuevaTablaDeLectura(this, QStringLiteral("TblImportacion"),
                                 QStringLiteral("Filas del archivo"), kTitulos);
    // The rows must exist before the loop, because setItem places nothing outside the table's
    // current size.
    tabla_->setRowCount(static_cast<int>(plan_.Filas.size()));
    for (std::size_t i = 0; i < plan_.Filas.size(); ++i) {
        const TFilaImportada& f = plan_.Filas[i];
        const UnicodeString cells[] = {ustr::IntToStr(f.Linea),
                                       f.EsRango ? u"Año" : u"Fecha de convención",
                                       f.Clave,
                                       NombreAccion(f.Accion),
                                       f.Antes,
                                       f.Despues,
                                       f.Motivo};
        // Starts as an invalid colour; an unchanged line leaves it so, and its cells keep the
        // table's normal background.
        QColor fondo;
        switch (f.Accion) {
        case TAccionImportada::Agregar:
            fondo = QColor(226, 243, 226);
            break;
        case TAccionImportada::Cambiar:
            fondo = QColor(255, 244, 214);
            break;
        case TAccionImportada::Rechazar:
            fondo = QColor(250, 222, 222);
            break;
        case TAccionImportada::SinCambios:
            break;
        }
        for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
            auto* item = new QTableWidgetItem(ToQString(cells[c]));
            if (fondo.isValid())
                item->setBackground(fondo);
            // The table takes ownership of the item.
            tabla_->setItem(static_cast<int>(i), c, item);
        }
    }
    // After the cells are filled, since the widths are measured from them.
    tabla_->resizeColumnsToContents();
    layout->addWidget(tabla_, 1);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("LblError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #a01010;"));
    // Hidden until an attempt to apply fails.
    error_->hide();
    layout->addWidget(error_);

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    aplicarBtn_ = new QPushButton(QStringLiteral("&Aplicar"), this);
    aplicarBtn_->setObjectName(QStringLiteral("BtnAplicar"));
    // Decided once, as the plan stays fixed; the same condition makes Aplicar or Cancelar the
    // default button below.
    aplicarBtn_->setEnabled(plan_.Aplicable());
    auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    cancelar->setObjectName(QStringLiteral("BtnCancelar"));
    botones->addWidget(aplicarBtn_);
    botones->addWidget(cancelar);
    layout->addLayout(botones);
    connect(aplicarBtn_, &QPushButton::clicked, this, [this] { Aplicar(); });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    (plan_.Aplicable() ? aplicarBtn_ : cancelar)->setDefault(true);
}

void TFrmImportacion::Aplicar() {
    // Repeats the button's condition, so that the callback never runs with a plan that cannot be
    // applied.
    if (!plan_.Aplicable())
        return;
    // Nothing was written on a failure: the clerk reads why in the standard error box and here,
    // and may try again or cancel.
    const bool hecho = Application().Guard([this] {
        try {
            aplicar_(plan_);
        } catch (const Exception& e) {
            // A second failure replaces the first one's text.
            error_->setText(ToQString(u"No se importó nada. " + e.Message()));
            error_->show();
            // Passed on so that Guard sees the failure; swallowed here, the lambda would end
            // normally and the dialog would close as if the import had been written.
            throw;
        }
    });
    if (!hecho)
        return;
    accept();
}
