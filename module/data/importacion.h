#pragma once
// The import of convention dates (NM_GODTR) and their year ranges (NM_GOSTR) from a sheet with the
// columns the detail grids export: what each line of the file would do against the rows the
// company holds, before anything is written.
//
// The columns are found by their titles, in any order: "Fecha de Convención" always; "Tipo Días"
// and "Días Período" (a convention date) and "Año", "Fecha Inicial" and "Fecha Final" (a year
// range of the convention date on the same line), each group whole or not at all. A line with
// both groups (a sheet the clerk joined) gives both; there, a line whose day type and days are
// empty gives only its year range. The file only adds and changes: rows of the company it does
// not name stay as they are.
//
// A line is refused, with the reason, for a date that is not one, a day type other than "Fijo" or
// "Días del Período" (or their letters), days given for a day type other than "Días del
// Período", a key given twice, a start after its end, or a year range whose convention date is
// neither in the file nor in the company. One refused line refuses the whole file.
#include "framework/sheetreader.h"
#include "platform/core/datetime.h"
#include "platform/core/ustring.h"
#include <optional>
#include <vector>

// The titles of the columns, as the grids show them.
inline constexpr char16_t kColFechaConvencion[] = u"Fecha de Convención";
inline constexpr char16_t kColTipoDias[] = u"Tipo Días";
inline constexpr char16_t kColDiasPeriodo[] = u"Días Período";
inline constexpr char16_t kColAnio[] = u"Año";
inline constexpr char16_t kColFechaInicial[] = u"Fecha Inicial";
inline constexpr char16_t kColFechaFinal[] = u"Fecha Final";

// A convention date as stored: TIP_DIAS "F", "D" or empty; DIA_PERI.
struct TFechaConvencion {
    TDateTime Fecha;
    UnicodeString TipoDias;
    std::optional<int> DiasPeriodo;
};

// A year range as stored.
struct TRangoAnio {
    TDateTime FechaConvencion;
    int Anio = 0;
    TDateTime Inicio;
    std::optional<TDateTime> Fin;
};

enum class TAccionImportada { Agregar, Cambiar, SinCambios, Rechazar };

struct TFilaImportada {
    int Linea = 0;        // the line of the file (the titles are line 1)
    bool EsRango = false; // a year range; else a convention date
    TAccionImportada Accion = TAccionImportada::SinCambios;
    UnicodeString Clave;   // "01/03/2024", or "01/03/2024, año 2024 desde 01/03/2024"
    UnicodeString Antes;   // what the company holds (a change), as the grid shows it
    UnicodeString Despues; // what the file gives
    UnicodeString Motivo;  // why it is refused; for a year range that goes in, its warnings
    TFechaConvencion Fecha;
    TRangoAnio Rango;
};

struct TPlanImportacion {
    std::vector<TFilaImportada> Filas; // in the file's order; a joined line gives two
    int Agregar = 0, Cambiar = 0, SinCambios = 0, Rechazadas = 0;
    int NoNombradas = 0; // rows of the company the file does not name (left as they are)
    bool TieneFechas = false, TieneRangos = false; // which groups of columns the file has
    // Nothing refused, and something to write.
    bool Aplicable() const { return Rechazadas == 0 && Agregar + Cambiar > 0; }
};

// What `rows` (titles first) would do against the company's `fechas` and `rangos`. Raises
// Exception for a sheet without the titles (an unknown, repeated or missing column, or no line).
TPlanImportacion PlanearImportacion(const SheetRows& rows,
                                    const std::vector<TFechaConvencion>& fechas,
                                    const std::vector<TRangoAnio>& rangos);

// How the grid shows a day type: "Fijo", "Días del Período", else the code itself.
UnicodeString TextoTipoDias(const UnicodeString& codigo);
// "dd/mm/aaaa", with the time when it has one.
UnicodeString TextoFecha(TDateTime d);
