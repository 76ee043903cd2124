/*
 * Turns the rows of a sheet into a plan of additions, changes, unchanged rows and refusals, and
 * writes nothing itself. PlanearImportacion first maps the titles to columns, then reads line by
 * line into plan rows, comparing them with the company's rows by key. Year ranges need a second
 * pass, because their convention date or a neighbouring range may come further down the sheet. The
 * totals are counted last, when no action can change any more. The small readers above it turn
 * loose cells (numbers, dates or text) into strict values, or report that they cannot.
 */
#include "module/data/importacion.h"
#include "module/data/yearranges.h"
#include "platform/core/exceptions.h"
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace {

// Dates are keys: compared to the millisecond, as the store keeps them.
long long Ms(TDateTime d) {
    // Rounding to a whole number makes the date usable as a map key: two doubles that differ by a
    // tiny fraction of a millisecond give the same key. Half a day, 0.5, gives 43200000.
    return std::llround(d.Val * 86400000.0);
}

UnicodeString Trimmed(const Variant& v) {
    return v.IsNullOrEmpty() ? UnicodeString() : ustr::Trim(v.AsString());
}

bool Blank(const Variant& v) {
    // A text cell holding only spaces counts as blank, so it neither makes a line count as filled
    // nor triggers a "not valid" refusal.
    return v.IsNullOrEmpty() || (v.Type() == VarType::String && Trimmed(v).empty());
}

// The same text without case: the titles and the day type's words.
UnicodeString Folded(const UnicodeString& s) {
    UnicodeString out;
    for (char16_t c : s) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        else if (c >= u'\u00C0' && c <= u'\u00DE' && c != u'\u00D7')
            c = static_cast<char16_t>(c + 0x20);
        out += c;
    }
    return out;
}

// A cell as a date: a spreadsheet's serial number, or dd/mm/aaaa (with a time), or aaaa-mm-dd.
bool ReadDate(const Variant& v, TDateTime& out) {
    if (v.IsNumeric()) {
        const double d = v.AsDouble();
        // 01/01/1900 to 31/12/9999
        if (!std::isfinite(d) || d < 2.0 || d > 2958465.999999)
            return false;
        // The serial number is taken as a TDateTime directly, so 45352.5 is noon on 01/03/2024.
        // Snapping it to the millisecond removes the noise of the sheet's arithmetic before the
        // value is stored in the plan.
        out = TDateTime{std::round(d * 86400000.0) / 86400000.0};
        return true;
    }
    if (v.Type() == VarType::Date) {
        out = v.AsDateTime();
        return true;
    }
    const UnicodeString s = Trimmed(v);
    // The length test comes first because s[4] is read next. A dash there marks the year-first
    // form; when that does not parse, the text still gets its chance as a day-first date.
    if (s.size() >= 10 && s[4] == u'-' && dt::TryParseIso(s, out))
        return true;
    return dt::TryStrToDateTime(s, out);
}

// A cell as a small integer.
bool ReadInt(const Variant& v, int lo, int hi, int& out) {
    // Both kinds of cell end up in a double, so one test below covers fractions and range. As
    // text, "30" is accepted but "30.0" and "+30" are not; as a number, 30.0 is accepted and 30.5
    // is not.
    double d = 0;
    if (v.IsNumeric()) {
        d = v.AsDouble();
    } else {
        const UnicodeString s = Trimmed(v);
        // Nine characters at most keep std::stoll well inside its range, so it cannot throw for a
        // long run of digits.
        if (s.empty() || s.size() > 9)
            return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (!(s[i] >= u'0' && s[i] <= u'9') && !(i == 0 && s[i] == u'-' && s.size() > 1))
                return false;
        d = static_cast<double>(std::stoll(ustr::ToUtf8(s)));
    }
    // The range is tested before the cast, since casting a double that does not fit an int is
    // undefined. `out` is left untouched on failure.
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi)
        return false;
    out = static_cast<int>(d);
    return true;
}

UnicodeString Quoted(const Variant& v) {
    return u"«" + (v.IsNumeric() ? v.AsString() : Trimmed(v)) + u"»";
}

// Builds both the "before" and the "after" text of a convention date, so the two differ just where
// the values do. The days are left out when there are none.
UnicodeString FechaTexto(const TFechaConvencion& f) {
    UnicodeString s = kColTipoDias + UnicodeString(u": ") +
                      (f.TipoDias.empty() ? UnicodeString(u"(vacío)") : TextoTipoDias(f.TipoDias));
    if (f.DiasPeriodo)
        s += u"; " + UnicodeString(kColDiasPeriodo) + u": " + ustr::IntToStr(*f.DiasPeriodo);
    return s;
}

UnicodeString RangoTexto(const TRangoAnio& r) {
    return UnicodeString(kColFechaFinal) + u": " +
           (r.Fin ? TextoFecha(*r.Fin) : UnicodeString(u"(vacía)"));
}

using RangoClave = std::tuple<long long, int, long long>;
// The end date is not part of the key. A line that gives the same convention date, year and start
// with another end is therefore a change to the existing range, not a new one.
RangoClave ClaveDe(const TRangoAnio& r) {
    return {Ms(r.FechaConvencion), r.Anio, Ms(r.Inicio)};
}

UnicodeString ClaveTexto(const TRangoAnio& r) {
    return TextoFecha(r.FechaConvencion) + u", año " + ustr::IntToStr(r.Anio) + u" desde " +
           TextoFecha(r.Inicio);
}

} // namespace

UnicodeString TextoTipoDias(const UnicodeString& codigo) {
    if (codigo == u"F")
        return u"Fijo";
    if (codigo == u"D")
        return u"Días del Período";
    return codigo;
}

UnicodeString TextoFecha(TDateTime d) {
    int y = 0, m = 0, day = 0, h = 0, mi = 0, s = 0, ms = 0;
    dt::DecodeDate(d, y, m, day);
    dt::DecodeTime(d, h, mi, s, ms);
    auto two = [](int v) { return (v < 10 ? u"0" : u"") + ustr::IntToStr(v); };
    UnicodeString out = two(day) + u"/" + two(m) + u"/" + ustr::IntToStr(y);
    // Milliseconds alone do not bring out the time: two dates that differ only there have
    // different keys but the same text.
    if (h || mi || s)
        out += u" " + two(h) + u":" + two(mi) + u":" + two(s);
    return out;
}

// Trouble with the titles throws, since no line can then be read; trouble in a line becomes a
// refused row, so the user sees every such line at once. The order of the passes matters: lines,
// then ranges against the merged state, then totals.
TPlanImportacion PlanearImportacion(const SheetRows& rows,
                                    const std::vector<TFechaConvencion>& fechas,
                                    const std::vector<TRangoAnio>& rangos) {
    if (rows.empty())
        throw Exception(u"El archivo está vacío: no tiene la fila de títulos.");
    // ---- the titles
    enum Col { FechaConv, Tipo, Dias, Anio, Inicio, Fin, kCols };
    // Indexed by Col, so the titles must stay in the order of the enum.
    const char16_t* titles[kCols] = {kColFechaConvencion, kColTipoDias,  kColDiasPeriodo, kColAnio,
                                     kColFechaInicial,    kColFechaFinal};
    // -1 marks a column the sheet does not have; otherwise it holds the index of the cell within a
    // line.
    int at[kCols] = {-1, -1, -1, -1, -1, -1};
    const auto& head = rows[0];
    for (std::size_t c = 0; c < head.size(); ++c) {
        const UnicodeString title = Trimmed(head[c]);
        // A column without a title is passed over, and whatever its cells hold is not imported. It
        // still counts in the test for an empty line below.
        if (title.empty())
            continue;
        int k = 0;
        while (k < kCols && Folded(title) != Folded(titles[k]))
            ++k;
        if (k == kCols)
            throw Exception(u"La columna «" + title +
                            u"» no es de las que se importan (Fecha de Convención, Tipo Días, "
                            u"Días Período, Año, Fecha Inicial, Fecha Final).");
        if (at[k] >= 0)
            throw Exception(u"La columna «" + UnicodeString(titles[k]) + u"» está dos veces.");
        at[k] = static_cast<int>(c);
    }
    if (at[FechaConv] < 0)
        throw Exception(u"El archivo no tiene la columna «Fecha de Convención».");
    // Returns false when none of the group's columns is present and true when all are; a partial
    // group throws. With "Año" and "Fecha Inicial" but no "Fecha Final", n is 2 of 3 and the
    // message names "Fecha Final".
    auto group = [&](std::initializer_list<Col> cols) {
        int n = 0;
        for (Col c : cols)
            n += at[c] >= 0;
        if (n > 0 && n < static_cast<int>(cols.size()))
            for (Col c : cols)
                if (at[c] < 0)
                    throw Exception(u"Al archivo le falta la columna «" + UnicodeString(titles[c]) +
                                    u"».");
        return n > 0;
    };
    TPlanImportacion plan;
    plan.TieneFechas = group({Tipo, Dias});
    plan.TieneRangos = group({Anio, Inicio, Fin});
    if (!plan.TieneFechas && !plan.TieneRangos)
        throw Exception(u"El archivo no tiene más columnas que «Fecha de Convención»: nada que "
                        u"importar.");

    // These maps point into the caller's vectors, which stay unchanged during the call. If two
    // stored rows had the same key, the later one would be the one compared.
    std::map<long long, const TFechaConvencion*> enBase;
    for (const TFechaConvencion& f : fechas)
        enBase[Ms(f.Fecha)] = &f;
    std::map<RangoClave, const TRangoAnio*> rangosEnBase;
    for (const TRangoAnio& r : rangos)
        rangosEnBase[ClaveDe(r)] = &r;

    // ---- each line
    std::map<long long, int> fechasDelArchivo; // date -> its line
    std::map<RangoClave, int> rangosDelArchivo;
    // Holds indexes into plan.Filas rather than pointers, because the vector may move its elements
    // as it grows.
    std::vector<std::size_t> rangosPendientes; // checked once every date of the file is known
    // Gives an empty value both for a column the sheet lacks and for a line shorter than the
    // titles. The empty value is static so that the returned reference stays valid.
    auto cell = [&](const std::vector<Variant>& line, Col c) -> const Variant& {
        static const Variant empty;
        return at[c] >= 0 && static_cast<std::size_t>(at[c]) < line.size() ? line[at[c]] : empty;
    };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& line = rows[i];
        bool any = false;
        for (const Variant& v : line)
            any = any || !Blank(v);
        if (!any)
            continue;
        const int linea = static_cast<int>(i) + 1;
        // For faults that stop the line before it is split into a date and a range; such a line
        // gives one row in the plan.
        auto refuse = [&](bool esRango, UnicodeString clave, UnicodeString motivo) {
            TFilaImportada f;
            f.Linea = linea;
            f.EsRango = esRango;
            f.Accion = TAccionImportada::Rechazar;
            f.Clave = std::move(clave);
            f.Motivo = std::move(motivo);
            plan.Filas.push_back(std::move(f));
        };
        TDateTime fecha;
        const Variant& fechaCell = cell(line, FechaConv);
        if (Blank(fechaCell)) {
            refuse(false, {}, u"Falta la Fecha de Convención.");
            continue;
        }
        if (!ReadDate(fechaCell, fecha)) {
            refuse(false, Trimmed(fechaCell),
                   u"La Fecha de Convención " + Quoted(fechaCell) +
                       u" no es una fecha válida (DD/MM/AAAA).");
            continue;
        }
        // In a sheet with only the date columns, a line always gives a date, even with type and
        // days blank: that is a convention date with no day type. When range columns are there
        // too, blank cells mean the line does not speak of the date.
        const bool daFecha = plan.TieneFechas && (!plan.TieneRangos || !Blank(cell(line, Tipo)) ||
                                                  !Blank(cell(line, Dias)));
        const bool daRango =
            plan.TieneRangos &&
            (!Blank(cell(line, Anio)) || !Blank(cell(line, Inicio)) || !Blank(cell(line, Fin)));
        if (!daFecha && !daRango) {
            refuse(false, TextoFecha(fecha),
                   u"La fila no trae ni el tipo de días ni un año que importar.");
            continue;
        }
        if (daFecha) {
            TFilaImportada f;
            f.Linea = linea;
            f.Clave = TextoFecha(fecha);
            f.Fecha.Fecha = fecha;
            const Variant& tipo = cell(line, Tipo);
            const UnicodeString t = Trimmed(tipo);
            int dias = 0;
            // The bare letters must be capitals, while the words match in any case: "F" and "fijo"
            // are accepted, "f" is refused. A blank type is allowed and stays empty.
            if (t == u"F" || Folded(t) == Folded(u"Fijo")) {
                f.Fecha.TipoDias = u"F";
            } else if (t == u"D" || Folded(t) == Folded(u"Días del Período")) {
                f.Fecha.TipoDias = u"D";
            } else if (!t.empty()) {
                f.Accion = TAccionImportada::Rechazar;
                f.Motivo =
                    u"El Tipo Días " + Quoted(tipo) + u" no es «Fijo» ni «Días del Período».";
            }
            const Variant& diasCell = cell(line, Dias);
            // Days are checked after the type because they are accepted only with "D". The limits
            // are those of a 16-bit integer.
            if (f.Accion != TAccionImportada::Rechazar && !Blank(diasCell)) {
                if (!ReadInt(diasCell, -32768, 32767, dias)) {
                    f.Accion = TAccionImportada::Rechazar;
                    f.Motivo =
                        u"Los Días Período " + Quoted(diasCell) + u" no son un número entero.";
                } else if (f.Fecha.TipoDias != u"D") {
                    // The record rule's own refusal.
                    f.Accion = TAccionImportada::Rechazar;
                    f.Motivo =
                        u"Tipo días debe ser nulo. (Días Período " + ustr::IntToStr(dias) +
                        u" con Tipo Días " +
                        (t.empty() ? UnicodeString(u"vacío") : TextoTipoDias(f.Fecha.TipoDias)) +
                        u".)";
                } else {
                    f.Fecha.DiasPeriodo = dias;
                }
            }
            if (f.Accion != TAccionImportada::Rechazar) {
                auto [it, nueva] = fechasDelArchivo.emplace(Ms(fecha), linea);
                if (!nueva) {
                    f.Accion = TAccionImportada::Rechazar;
                    f.Motivo = u"La Fecha de Convención " + TextoFecha(fecha) +
                               u" ya está en la fila " + ustr::IntToStr(it->second) + u".";
                }
            }
            if (f.Accion != TAccionImportada::Rechazar) {
                f.Despues = FechaTexto(f.Fecha);
                // The lookup uses the millisecond key. A match is a change only if the type or the
                // days differ; an absent number of days differs from 0.
                auto base = enBase.find(Ms(fecha));
                if (base == enBase.end()) {
                    f.Accion = TAccionImportada::Agregar;
                } else {
                    const TFechaConvencion& b = *base->second;
                    f.Antes = FechaTexto(b);
                    f.Accion =
                        b.TipoDias == f.Fecha.TipoDias && b.DiasPeriodo == f.Fecha.DiasPeriodo
                            ? TAccionImportada::SinCambios
                            : TAccionImportada::Cambiar;
                }
            }
            plan.Filas.push_back(std::move(f));
        }
        if (daRango) {
            TFilaImportada f;
            f.Linea = linea;
            f.EsRango = true;
            f.Rango.FechaConvencion = fecha;
            const Variant& anio = cell(line, Anio);
            const Variant& inicio = cell(line, Inicio);
            const Variant& fin = cell(line, Fin);
            TDateTime d;
            f.Clave = TextoFecha(fecha) + u", año " + Trimmed(anio);
            // The chain stops at the first problem and records it in Motivo; an empty Motivo at
            // its end means the range is accepted. This is why each branch must set a text.
            if (Blank(anio) || !ReadInt(anio, 1, 9999, f.Rango.Anio)) {
                f.Motivo = Blank(anio) ? UnicodeString(u"Falta el Año.")
                                       : u"El Año " + Quoted(anio) + u" no es un año válido.";
            } else if (Blank(inicio)) {
                f.Motivo = u"Falta la Fecha Inicial.";
            } else if (!ReadDate(inicio, f.Rango.Inicio)) {
                f.Motivo = u"La Fecha Inicial " + Quoted(inicio) +
                           u" no es una fecha válida (DD/MM/AAAA).";
            } else if (!Blank(fin) && !ReadDate(fin, d)) {
                f.Motivo =
                    u"La Fecha Final " + Quoted(fin) + u" no es una fecha válida (DD/MM/AAAA).";
            } else {
                if (!Blank(fin))
                    f.Rango.Fin = d;
                // Year and start are now known values, so the provisional key, built from the raw
                // year cell, gives way to the full one.
                f.Clave = ClaveTexto(f.Rango);
                // With no other ranges passed, this judges the range by itself. The comparison
                // with its neighbours has to wait until the whole file is read.
                const TYearRangeCheck check =
                    CheckYearRange({f.Rango.Anio, f.Rango.Inicio, f.Rango.Fin}, {});
                if (!check.Refusal.empty()) {
                    f.Motivo = check.Refusal;
                } else if (auto [it, nuevo] = rangosDelArchivo.emplace(ClaveDe(f.Rango), linea);
                           !nuevo) {
                    f.Motivo = u"El año " + ustr::IntToStr(f.Rango.Anio) + u" desde el " +
                               TextoFecha(f.Rango.Inicio) + u" de la Fecha de Convención " +
                               TextoFecha(fecha) + u" ya está en la fila " +
                               ustr::IntToStr(it->second) + u".";
                }
            }
            if (!f.Motivo.empty()) {
                f.Accion = TAccionImportada::Rechazar;
            } else {
                f.Despues = RangoTexto(f.Rango);
                auto base = rangosEnBase.find(ClaveDe(f.Rango));
                if (base == rangosEnBase.end()) {
                    f.Accion = TAccionImportada::Agregar;
                } else {
                    f.Antes = RangoTexto(*base->second);
                    const auto& bf = base->second->Fin;
                    // Two open ends are equal, an open and a given end are not, and two given ends
                    // are compared by millisecond.
                    const bool igual = bf.has_value() == f.Rango.Fin.has_value() &&
                                       (!bf || Ms(*bf) == Ms(*f.Rango.Fin));
                    f.Accion = igual ? TAccionImportada::SinCambios : TAccionImportada::Cambiar;
                }
                // The current size is the index this row gets from the push_back below, so this
                // must run before it.
                rangosPendientes.push_back(plan.Filas.size());
            }
            plan.Filas.push_back(std::move(f));
        }
    }

    // ---- year ranges against the dates they belong to, and against each other as they will
    // stand: the company's ranges with the file's over them.
    std::map<long long, std::vector<TRangoAnio>> finales;
    for (const TRangoAnio& r : rangos)
        finales[Ms(r.FechaConvencion)].push_back(r);
    for (std::size_t k : rangosPendientes) {
        const TRangoAnio& r = plan.Filas[k].Rango;
        auto& lista = finales[Ms(r.FechaConvencion)];
        bool reemplazado = false;
        for (TRangoAnio& x : lista)
            if (ClaveDe(x) == ClaveDe(r))
                x = r, reemplazado = true;
        if (!reemplazado)
            lista.push_back(r);
    }
    for (std::size_t k : rangosPendientes) {
        TFilaImportada& f = plan.Filas[k];
        const long long conv = Ms(f.Rango.FechaConvencion);
        // The file's map has only dates from accepted lines. A range whose date was refused in the
        // file and is unknown to the company is therefore refused as well.
        if (!fechasDelArchivo.count(conv) && !enBase.count(conv)) {
            f.Accion = TAccionImportada::Rechazar;
            f.Motivo = u"La Fecha de Convención " + TextoFecha(f.Rango.FechaConvencion) +
                       u" no está en el archivo ni en la empresa.";
            continue;
        }
        // An unchanged range gets no warnings about its neighbours, though it still serves as a
        // neighbour for the others.
        if (f.Accion == TAccionImportada::SinCambios)
            continue;
        std::vector<TYearRange> otros;
        // The range itself is in the merged list, so it is left out by key; otherwise it would be
        // compared with itself.
        for (const TRangoAnio& x : finales[conv])
            if (ClaveDe(x) != ClaveDe(f.Rango))
                otros.push_back({x.Anio, x.Inicio, x.Fin});
        const TYearRangeCheck check =
            CheckYearRange({f.Rango.Anio, f.Rango.Inicio, f.Rango.Fin}, otros);
        // Here Motivo holds warnings and the action stays as it was, so a filled Motivo alone does
        // not mean a refusal.
        for (const UnicodeString& w : check.Warnings)
            f.Motivo += (f.Motivo.empty() ? u"" : u" ") + w;
    }

    // Counted after the second pass, since that pass can still turn an addition into a refusal.
    // Refused rows do not count as naming a stored row, so a company row mentioned only in a
    // refused line is included in NoNombradas.
    std::set<long long> nombradas;
    std::set<RangoClave> rangosNombrados;
    for (const TFilaImportada& f : plan.Filas) {
        switch (f.Accion) {
        case TAccionImportada::Agregar:
            ++plan.Agregar;
            break;
        case TAccionImportada::Cambiar:
            ++plan.Cambiar;
            break;
        case TAccionImportada::SinCambios:
            ++plan.SinCambios;
            break;
        case TAccionImportada::Rechazar:
            ++plan.Rechazadas;
            break;
        }
        if (f.Accion != TAccionImportada::Rechazar) {
            if (f.EsRango)
                rangosNombrados.insert(ClaveDe(f.Rango));
            else
                nombradas.insert(Ms(f.Fecha.Fecha));
        }
    }
    for (const TFechaConvencion& f : fechas)
        plan.NoNombradas += !nombradas.count(Ms(f.Fecha));
    for (const TRangoAnio& r : rangos)
        plan.NoNombradas += !rangosNombrados.count(ClaveDe(r));
    return plan;
}
