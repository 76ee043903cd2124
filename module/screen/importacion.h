#pragma once
// The preview of an import of convention dates and year ranges ("Importar…"): every line of the
// file with what it would do (add, change with the values before and after, leave as it is, or
// refused with the reason), before anything is written. "Aplicar" writes it all in one change
// set, and is offered only when no line is refused; a refusal of the server is shown in the
// dialog, which stays open with nothing written.
#include "module/data/importacion.h"
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

class TFrmImportacion : public QDialog {
public:
    // `aplicar` writes the plan; what it raises is shown and the dialog stays open. On success
    // the dialog closes as accepted.
    TFrmImportacion(QWidget* parent, const UnicodeString& archivo, TPlanImportacion plan,
                    std::function<void(const TPlanImportacion&)> aplicar);

    const TPlanImportacion& Plan() const { return plan_; }
    // "Agregar", "Cambiar", "Sin cambios", "Rechazada".
    static UnicodeString NombreAccion(TAccionImportada a);
    // The counts, in a sentence.
    static UnicodeString Resumen(const TPlanImportacion& plan);

private:
    void Aplicar();

    TPlanImportacion plan_;
    std::function<void(const TPlanImportacion&)> aplicar_;
    QTableWidget* tabla_ = nullptr;
    QLabel* resumen_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* aplicarBtn_ = nullptr;
};
