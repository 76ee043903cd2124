// The import's plan against a model: a company's convention dates and year ranges, generated at
// random, written as a sheet in any of the forms a file may take (columns in any order, dates as
// serial numbers or texts, a date's first range on its own line or beside it), then edited at
// random. The plan must see no change in the company as it is, and in the edited sheet exactly
// the edits: writing what it plans onto the company gives the edited company.
#include "module/data/importacion.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <tuple>

namespace {

struct Fecha {
    UnicodeString tipo; // "F" or "D"
    std::optional<int> dias;
    bool operator==(const Fecha&) const = default;
};
using RangoKey = std::tuple<double, int, double>; // convention date, year, start
struct Empresa {
    std::map<double, Fecha> fechas;                   // by convention date
    std::map<RangoKey, std::optional<double>> rangos; // end
    bool operator==(const Empresa&) const = default;
};

rc::Gen<Empresa> GenEmpresa() {
    return rc::gen::exec([] {
        Empresa e;
        const int n = *rc::gen::inRange(0, 6);
        for (int i = 0; i < n; ++i) {
            const double conv = dt::EncodeDate(2000, 1, 1).Val + *rc::gen::inRange(0, 10000);
            Fecha f;
            if (*rc::gen::arbitrary<bool>()) {
                f.tipo = u"D";
                if (*rc::gen::arbitrary<bool>())
                    f.dias = *rc::gen::inRange(0, 366);
            } else {
                f.tipo = u"F";
            }
            e.fechas[conv] = f;
            const int ranges = *rc::gen::inRange(0, 4);
            for (int r = 0; r < ranges; ++r) {
                const int year = *rc::gen::inRange(2000, 2031);
                const double start = dt::EncodeDate(year, 1, 1).Val + *rc::gen::inRange(0, 365);
                std::optional<double> end;
                if (*rc::gen::arbitrary<bool>())
                    end = start + *rc::gen::inRange(0, 400);
                e.rangos[{conv, year, start}] = end;
            }
        }
        return e;
    });
}

std::vector<TFechaConvencion> Fechas(const Empresa& e) {
    std::vector<TFechaConvencion> out;
    for (const auto& [conv, f] : e.fechas)
        out.push_back({TDateTime{conv}, f.tipo, f.dias});
    return out;
}

std::vector<TRangoAnio> Rangos(const Empresa& e) {
    std::vector<TRangoAnio> out;
    for (const auto& [k, end] : e.rangos) {
        TRangoAnio r{TDateTime{std::get<0>(k)}, std::get<1>(k), TDateTime{std::get<2>(k)}, {}};
        if (end)
            r.Fin = TDateTime{*end};
        out.push_back(r);
    }
    return out;
}

// A date cell as a spreadsheet (its serial number) or a CSV file (its text) holds it.
Variant DateCell(double d) {
    return *rc::gen::arbitrary<bool>() ? Variant(d) : Variant(TextoFecha(TDateTime{d}));
}
Variant IntCell(int v) {
    return *rc::gen::arbitrary<bool>() ? Variant(static_cast<double>(v))
                                       : Variant(ustr::IntToStr(v));
}

// The company written as one sheet with both groups of columns, in an order of its own.
SheetRows Hoja(const Empresa& e) {
    std::vector<int> order{0, 1, 2, 3, 4, 5};
    for (std::size_t i = order.size() - 1; i > 0; --i)
        std::swap(order[i],
                  order[static_cast<std::size_t>(*rc::gen::inRange(0, static_cast<int>(i) + 1))]);
    const char16_t* titles[] = {kColFechaConvencion, kColTipoDias,  kColDiasPeriodo, kColAnio,
                                kColFechaInicial,    kColFechaFinal};
    auto line = [&](std::vector<Variant> cells) {
        std::vector<Variant> out(6);
        for (int c = 0; c < 6; ++c)
            out[static_cast<std::size_t>(order[static_cast<std::size_t>(c)])] =
                cells[static_cast<std::size_t>(c)];
        return out;
    };
    SheetRows rows;
    std::vector<Variant> head;
    for (const char16_t* t : titles)
        head.emplace_back(UnicodeString(t));
    rows.push_back(line(head));
    for (const auto& [conv, f] : e.fechas) {
        std::vector<Variant> cells(6);
        cells[0] = DateCell(conv);
        cells[1] = *rc::gen::arbitrary<bool>() ? Variant(f.tipo) : Variant(TextoTipoDias(f.tipo));
        if (f.dias)
            cells[2] = IntCell(*f.dias);
        bool joined = *rc::gen::arbitrary<bool>();
        for (const auto& [k, end] : e.rangos) {
            if (std::get<0>(k) != conv)
                continue;
            std::vector<Variant> r = joined ? cells : std::vector<Variant>(6);
            r[0] = DateCell(conv);
            r[3] = IntCell(std::get<1>(k));
            r[4] = DateCell(std::get<2>(k));
            if (end)
                r[5] = DateCell(*end);
            if (joined)
                cells.clear();
            joined = false;
            rows.push_back(line(r));
        }
        if (!cells.empty())
            rows.push_back(line(cells));
    }
    return rows;
}

// What the plan writes, onto the company.
Empresa Aplicar(Empresa e, const TPlanImportacion& plan) {
    for (const TFilaImportada& f : plan.Filas) {
        if (f.Accion != TAccionImportada::Agregar && f.Accion != TAccionImportada::Cambiar)
            continue;
        if (f.EsRango) {
            e.rangos[{f.Rango.FechaConvencion.Val, f.Rango.Anio, f.Rango.Inicio.Val}] =
                f.Rango.Fin ? std::optional<double>(f.Rango.Fin->Val) : std::nullopt;
        } else {
            e.fechas[f.Fecha.Fecha.Val] = {f.Fecha.TipoDias, f.Fecha.DiasPeriodo};
        }
    }
    return e;
}

} // namespace

RC_GTEST_PROP(ImportacionModelo, TheCompanyAsItIsPlansNoChange, ()) {
    const Empresa e = *GenEmpresa();
    const TPlanImportacion plan = PlanearImportacion(Hoja(e), Fechas(e), Rangos(e));
    RC_ASSERT(plan.Rechazadas == 0);
    RC_ASSERT(plan.Agregar + plan.Cambiar == 0);
    RC_ASSERT(plan.SinCambios == static_cast<int>(e.fechas.size() + e.rangos.size()));
    RC_ASSERT(plan.NoNombradas == 0);
}

RC_GTEST_PROP(ImportacionModelo, AnEditedSheetPlansExactlyItsEdits, ()) {
    const Empresa stored = *GenEmpresa();
    // The clerk's sheet: the company with some days, day types and ends changed, and new rows.
    Empresa sheet = *rc::gen::exec([stored] {
        Empresa e = stored;
        for (auto& [conv, f] : e.fechas)
            if (*rc::gen::arbitrary<bool>()) {
                f.tipo = u"D";
                f.dias = f.dias ? *f.dias + 1 : 30;
            }
        for (auto& [k, end] : e.rangos)
            if (*rc::gen::arbitrary<bool>())
                end = end ? std::optional<double>() : std::optional<double>(std::get<2>(k) + 10);
        const Empresa extra = *GenEmpresa();
        for (const auto& [conv, f] : extra.fechas)
            e.fechas.emplace(conv, f);
        for (const auto& [k, end] : extra.rangos)
            if (e.fechas.count(std::get<0>(k)))
                e.rangos.emplace(k, end);
        return e;
    });
    const TPlanImportacion plan = PlanearImportacion(Hoja(sheet), Fechas(stored), Rangos(stored));
    RC_ASSERT(plan.Rechazadas == 0);
    RC_ASSERT(Aplicar(stored, plan) == sheet);
    int changed = 0, added = 0;
    for (const auto& [conv, f] : sheet.fechas) {
        auto s = stored.fechas.find(conv);
        s == stored.fechas.end()
            ? ++added
            : changed += !(s->second.tipo == f.tipo && s->second.dias == f.dias);
    }
    for (const auto& [k, end] : sheet.rangos) {
        auto s = stored.rangos.find(k);
        s == stored.rangos.end() ? ++added : changed += s->second != end;
    }
    RC_ASSERT(plan.Agregar == added);
    RC_ASSERT(plan.Cambiar == changed);
    RC_ASSERT(plan.Aplicable() == (added + changed > 0));
}
