#pragma once
// The change history of one row of the screen ("Historial de cambios"), as the server keeps it
// (provider DtsPGnHisto, which serves only the session's companies): when, who, from where, the
// operation and, per changed column, its value before and after, newest first.
//
// A row is followed back through the changes of its own key (a convention date moved keeps its
// earlier history) to its creation, or to the start of the history when it is older.
//
// The dialog lists the changes with each field by the dataset's display label, filters them by
// field and by date, exports them to CSV like the grid, and puts an old value back into the row as
// an ordinary edit ("Restaurar este valor"), which the record rules and the server's conflict
// check see as any edit typed by the user.
#include "platform/core/datetime.h"
#include "platform/core/variant.h"
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class IAppServer;
class TDataSet;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTableWidget;

struct THistorialCambio {
    TDateTime Fecha;
    UnicodeString Usuario, Direccion;
    char16_t Operacion = u'M'; // A created, M modified, E deleted, I found when the history began
    UnicodeString Campo;       // column name
    UnicodeString Etiqueta;    // the field's display label
    Variant Antes, Despues;    // typed as the field; Null when there was none
};

// ACT_USUA, ACT_HORA and ACT_ESTA: stamped by the record rules, shown as each line's user and
// time, never listed as changes nor restored.
bool EsCampoAuditoria(const UnicodeString& campo);

// What the history is asked for: the row of `table` on which `rows` stands, found by its key
// fields (in the table's key order).
struct THistorialFila {
    TDataSet* Rows = nullptr;
    UnicodeString Table;
    std::vector<UnicodeString> KeyFields;
};

// Reads the history of the current row of f.Rows. Raises what the server raises.
std::vector<THistorialCambio> LeerHistorial(IAppServer& server, const THistorialFila& f);

// "Alta", "Modificación", "Baja", "Estado inicial"; the audit field ACT_ESTA's codes read so too.
UnicodeString NombreOperacion(char16_t operacion);
// A value as the screen shows it (a date without its time when the time is zero).
UnicodeString TextoValor(const Variant& v);

class TFrmHistorial : public QDialog {
public:
    // `leer` reads the lines again (after a restore); `restaurar` puts a line's value back.
    TFrmHistorial(QWidget* parent, UnicodeString titulo,
                  std::function<std::vector<THistorialCambio>()> leer,
                  std::function<void(const THistorialCambio&)> restaurar);

    // Shows the changes of that field only (`etiqueta`: its label, for a field never changed).
    void FiltrarCampo(const UnicodeString& campo, const UnicodeString& etiqueta);
    // The lines shown now, after the filters.
    const std::vector<THistorialCambio>& Visibles() const { return visibles_; }
    // Writes the lines shown (titles first) as the grid's export does; returns the lines written.
    int Exportar(const UnicodeString& path);

private:
    void Cargar();
    void Filtrar();
    void RestaurarSeleccion();
    void ExportarClick();

    std::function<std::vector<THistorialCambio>()> leer_;
    std::function<void(const THistorialCambio&)> restaurar_;
    std::vector<THistorialCambio> todos_, visibles_;
    UnicodeString campoPedido_, etiquetaPedida_; // offered by the filter even with no change
    QTableWidget* tabla_ = nullptr;
    QComboBox* campo_ = nullptr;
    QDateEdit* desde_ = nullptr;
    QDateEdit* hasta_ = nullptr;
    QPushButton* restaurar_btn_ = nullptr;
};
