#pragma once
// TCopiaParametros: the parameters of another company copied into one company, as one change set.
//
// Preparar reads both companies through the session (the source only when the user may open
// it) and plans, row by row, what the copy adds, changes and leaves alone: the master row, the
// convention dates (by date) and their year ranges (by date, year and start). Rows of the
// company copied into that the source lacks are left alone, never deleted. A payroll class of
// the source's row that the company copied into does not have (class codes are per company) is
// copied as empty, and its row says so; so does a year range the copy writes that would cross
// another range of its convention date, or lie outside its year, as the ranges will stand after
// the copy (the screen's warnings, CheckYearRange: it is still copied). Nothing is written by
// Preparar.
//
// Aplicar writes the plan through the record rules as a clerk's edits would: each row stamped
// (ACT_USUA the user code, ACT_HORA now, ACT_ESTA "A" new or "M" changed), the day-type rule and
// the year-range rule checked, then every row sent in one transaction
// (TClientDataSet::ApplyUpdatesTogether), which the server writes to the history as the user's
// change. A row refused, here or by the server, writes nothing: Aplicar says which row and why.
#include "platform/core/datetime.h"
#include "platform/core/ustring.h"
#include "platform/data/packet.h"
#include <functional>
#include <memory>
#include <vector>

class TClientDataSet;

struct TQueCopiar {
    bool Parametros = true; // the master row
    bool Fechas = true;     // the convention dates
    bool Rangos = true;     // their year ranges (only with the dates)
};

enum class TAccionCopia { Anadir, Cambiar, Dejar };

// One row of the plan.
struct TFilaCopia {
    UnicodeString Tabla;    // "Parámetros", "Fecha de convención", "Rango de años"
    UnicodeString Registro; // which row: "Empresa 2", "01/01/2024", "01/01/2024 2024 desde ..."
    TAccionCopia Accion = TAccionCopia::Dejar;
    UnicodeString Detalle; // what changes ("Nº de configuración: 2 → 3"), or why it is left
    UnicodeString Aviso;   // a payroll class copied as empty, a range's warnings, or empty
};

// "Se añade", "Se cambia", "Se deja".
UnicodeString TextoAccion(TAccionCopia a);

class TCopiaParametros {
public:
    // `server` is the session; `userCode` and `now` are read at each stamp.
    TCopiaParametros(std::shared_ptr<IAppServer> server, std::function<UnicodeString()> userCode,
                     std::function<TDateTime()> now = {});
    ~TCopiaParametros();

    // Reads and plans. Raises Exception for a source that is the company copied into, or that
    // the user may not open, and what the server raises.
    void Preparar(int origen, int destino, TQueCopiar que);
    const std::vector<TFilaCopia>& Filas() const { return filas_; }
    int Origen() const { return origen_; }
    int Destino() const { return destino_; }
    // Rows that the copy adds or changes.
    int Cambios() const;
    // The plan as text, one row a line, with a heading and a count at the end.
    UnicodeString Texto() const;

    // Writes the plan prepared last (Preparar first). Empty when it was written (or there was
    // nothing to write); otherwise the refusal, naming the row, and nothing was written.
    // Raises what the server raises (nothing written either).
    UnicodeString Aplicar();

private:
    struct Datos;
    std::unique_ptr<Datos> d_;
    std::shared_ptr<IAppServer> server_;
    std::function<UnicodeString()> userCode_;
    std::function<TDateTime()> now_;
    std::vector<TFilaCopia> filas_;
    int origen_ = 0, destino_ = 0;
};
