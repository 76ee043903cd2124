/*
 * Compares the parameter tables of two companies, plans the differences and writes them into one
 * of them. Preparar reads the source as plain packets and opens three datasets on the target; its
 * local planear turns each source row into a TFilaCopia to show and, when something differs, an
 * Escritura to carry out. Aplicar replays those writes on the same open datasets and sends them
 * together. The two halves share Datos, which a finished or refused Aplicar drops, so a further
 * copy needs a new Preparar; the rows shown stay for Texto and Cambios.
 */
#include "module/data/copiaparametros.h"
#include "module/data/yearranges.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include <algorithm>
#include <map>
#include <optional>

namespace {

constexpr char16_t kTablaParametros[] = u"Parámetros";
constexpr char16_t kTablaFechas[] = u"Fecha de convención";
constexpr char16_t kTablaRangos[] = u"Rango de años";

// The texts differ only in table and columns and take the company as their one parameter, so the
// same text reads the source through Leer and opens the target's dataset.
const UnicodeString kMasterText = u"SELECT *\r\n  FROM NM_GOTRA\r\n WHERE COD_EMPR = :COD_EMPR\r\n";
const UnicodeString kDetailText = u"SELECT *\r\n  FROM NM_GODTR\r\n WHERE COD_EMPR = :COD_EMPR\r\n";
const UnicodeString kRangesText = u"SELECT *\r\n  FROM NM_GOSTR\r\n WHERE COD_EMPR = :COD_EMPR\r\n";
const UnicodeString kClassesText =
    u"SELECT COD_TNOM, NOM_TNOM\r\n  FROM NM_TNOMI\r\n WHERE COD_EMPR = :COD_EMPR\r\n";

struct Campo {
    const char16_t* Nombre;
    const char16_t* Etiqueta;
};
// What each table's copy writes besides its key, with the words the preview uses.
const Campo kCamposMaestro[] = {{u"FEC_MINI", u"Fecha mínima"},
                                {u"COD_TNO1", u"Tipo de nómina 1"},
                                {u"COD_TNO2", u"Tipo de nómina 2"},
                                {u"COD_TNO3", u"Tipo de nómina 3"},
                                {u"COD_TADM", u"Tipo de nómina administrativa"},
                                {u"NUM_CONF", u"Nº de configuración"}};
const Campo kCamposFecha[] = {{u"TIP_DIAS", u"Tipo días"}, {u"DIA_PERI", u"Días del período"}};
const Campo kCamposRango[] = {{u"FEC_FINA", u"Fecha final"}};

// Tells payroll class columns by their prefix: COD_TNO1 and COD_TADM match, FEC_MINI and NUM_CONF
// do not. A column added to the master list under that prefix is checked against the target's
// classes too.
bool EsClase(const char16_t* nombre) {
    return std::u16string_view(nombre).substr(0, 5) == u"COD_T";
}

// Ignores case in the name. A missing column raises instead of giving an index, because Valor uses
// the result to index the row without a further check.
int Columna(const DataPacket& p, std::u16string_view name) {
    for (std::size_t i = 0; i < p.Fields.size(); ++i)
        if (ustr::SameTextAZ(p.Fields[i].Name, UnicodeString(name)))
            return static_cast<int>(i);
    throw Exception(u"Falta la columna " + UnicodeString(name) + u" en la respuesta del servidor.");
}

// Turns an empty variant into Null, so the plan has one form of "no value" to compare, keep and
// write.
Variant Valor(const DataPacket& p, std::size_t row, std::u16string_view name) {
    const Variant& v = p.Rows[row][static_cast<std::size_t>(Columna(p, name))];
    return v.IsEmpty() ? Variant::Null() : v;
}

UnicodeString Fecha(const Variant& v) {
    return v.IsNullOrEmpty() ? UnicodeString(u"(vacía)")
                             : dt::FormatDate(v.AsDateTime(), u"dd/mm/yyyy");
}

bool FieldIsDate(std::u16string_view name) {
    return name.substr(0, 4) == u"FEC_";
}

// A value as the preview shows it.
UnicodeString Mostrar(std::u16string_view name, const Variant& v) {
    if (v.IsNullOrEmpty())
        return u"(vacío)";
    if (FieldIsDate(name))
        return Fecha(v);
    if (name == u"TIP_DIAS")
        return ustr::Trim(v.AsString()) == u"D" ? u"Días del Período" : u"Fijo";
    return ustr::TrimRight(v.AsString());
}

// Decides both whether a key matches and whether a value has changed. Two missing values are
// equal, and one missing value differs from any present one. Dates compare by day, ignoring the
// time; the rest compare as text without trailing blanks, so "D " equals "D" and a number matches
// whatever integer type carries it.
bool Igual(std::u16string_view name, const Variant& a, const Variant& b) {
    if (a.IsNullOrEmpty() || b.IsNullOrEmpty())
        return a.IsNullOrEmpty() == b.IsNullOrEmpty();
    if (FieldIsDate(name))
        return dt::DateOf(a.AsDateTime()) == dt::DateOf(b.AsDateTime());
    return ustr::TrimRight(a.AsString()) == ustr::TrimRight(b.AsString());
}

// Reads one company's rows straight from the provider, without a dataset, so nothing read this way
// can end up among the updates that Aplicar sends.
DataPacket Leer(IAppServer& s, const UnicodeString& provider, const UnicodeString& text,
                int company) {
    ParamValue p;
    p.Name = u"COD_EMPR";
    p.DataType = TFieldType::ftSmallint;
    p.ParamType = TParamType::ptInput;
    p.Value = Variant(static_cast<std::int16_t>(company));
    return s.AS_GetRecords(provider, text, {p});
}

// Maps class code to name for one company. Preparar builds one map for each side: the target's
// tells whether a code exists there, the source's gives the name for the notice. A repeated code
// keeps the last name read.
std::map<std::int64_t, UnicodeString> Clases(IAppServer& s, int company) {
    const DataPacket p = Leer(s, u"DtsPNmTNomi", kClassesText, company);
    std::map<std::int64_t, UnicodeString> out;
    for (std::size_t r = 0; r < p.Rows.size(); ++r)
        out[Valor(p, r, u"COD_TNOM").AsInt64()] =
            ustr::TrimRight(Valor(p, r, u"NOM_TNOM").AsString());
    return out;
}

// What Aplicar writes: a row of one of the three datasets, found by its key, edited (or added)
// with these values.
struct Escritura {
    int Tabla = 0; // 0 master, 1 dates, 2 ranges
    // Holds the target's company, not the source's, since Aplicar both searches by this key and
    // writes it into a new row.
    std::vector<std::pair<UnicodeString, Variant>> Clave;
    // For a row that exists, only the fields that differ; for a new one, each copied field, nulls
    // included.
    std::vector<std::pair<UnicodeString, Variant>> Valores;
    bool Nueva = false;
    // Index into the rows shown, not into the writes: rows left alone have no write, so the two
    // lists drift apart. With rows left, changed, added, the first write has 1 here and the second
    // 2.
    std::size_t Fila = 0; // in the plan
};

// Returns a pointer into the given list, valid while that list is unchanged, or null when the name
// is absent. Callers that dereference it at once ask for key fields, which each range's write
// carries.
const Variant* En(const std::vector<std::pair<UnicodeString, Variant>>& values,
                  std::u16string_view name) {
    for (const auto& [n, v] : values)
        if (n == name)
            return &v;
    return nullptr;
}

// The screen's warnings on a year range (one that overlaps another of its convention date, or
// lies outside its year), for each range the copy writes, against the ranges of that date as
// they will stand after the copy: added to the row's Aviso.
void AvisosDeRangos(const DataPacket& destino, const std::vector<Escritura>& escrituras,
                    std::vector<TFilaCopia>& filas) {
    struct Rango {
        TDateTime Fecha;
        TYearRange R;
        const Escritura* W = nullptr;
    };
    auto fin = [](const Variant& v) {
        return v.IsNullOrEmpty() ? std::optional<TDateTime>() : v.AsDateTime();
    };
    // Starts with the target's ranges as they are now; the planned writes are then laid over them,
    // so the checks see the state after the copy and not before it.
    std::vector<Rango> rangos;
    for (std::size_t k = 0; k < destino.Rows.size(); ++k)
        rangos.push_back(
            {dt::DateOf(Valor(destino, k, u"FEC_CONV").AsDateTime()),
             {static_cast<int>(Valor(destino, k, u"ANO_PARA").AsInteger()),
              Valor(destino, k, u"FEC_INIC").AsDateTime(), fin(Valor(destino, k, u"FEC_FINA"))}});
    for (const Escritura& w : escrituras) {
        if (w.Tabla != 2)
            continue;
        const TDateTime fecha = dt::DateOf(En(w.Clave, u"FEC_CONV")->AsDateTime());
        const int ano = static_cast<int>(En(w.Clave, u"ANO_PARA")->AsInteger());
        const TDateTime inicio = En(w.Clave, u"FEC_INIC")->AsDateTime();
        // Matches on the same key as the plan: convention date, year and start day. A match has
        // its end replaced by the planned one; a write without a match becomes a further range.
        auto same = std::find_if(rangos.begin(), rangos.end(), [&](const Rango& r) {
            return r.Fecha == fecha && r.R.Year == ano &&
                   dt::DateOf(r.R.Start) == dt::DateOf(inicio);
        });
        if (same == rangos.end())
            same = rangos.insert(rangos.end(), {fecha, {ano, inicio, std::nullopt}});
        if (const Variant* v = En(w.Valores, u"FEC_FINA"))
            same->R.End = fin(*v);
        // Marks the range as written by this copy. The pointer leads back to the row that gets the
        // notice, and ranges without it only serve as neighbours in the check below.
        same->W = &w;
    }
    for (const Rango& r : rangos) {
        if (!r.W)
            continue;
        std::vector<TYearRange> otros;
        // The range itself is left out by address, or it would count as overlapping itself. Ranges
        // of other convention dates are left out as well, since the overlap rule holds within one
        // date.
        for (const Rango& o : rangos)
            if (&o != &r && o.Fecha == r.Fecha)
                otros.push_back(o.R);
        TFilaCopia& fila = filas[r.W->Fila];
        for (const UnicodeString& aviso : CheckYearRange(r.R, otros).Warnings)
            fila.Aviso += (fila.Aviso.empty() ? UnicodeString() : UnicodeString(u" ")) + aviso;
    }
}

} // namespace

UnicodeString TextoAccion(TAccionCopia a) {
    switch (a) {
    case TAccionCopia::Anadir:
        return u"Se añade";
    case TAccionCopia::Cambiar:
        return u"Se cambia";
    case TAccionCopia::Dejar:
        break;
    }
    return u"Se deja";
}

// What must live from Preparar to Aplicar: the target's open datasets, indexed 0 master, 1 dates,
// 2 ranges as in Escritura::Tabla, and the writes to make on them.
struct TCopiaParametros::Datos {
    TClientDataSet Tablas[3];
    std::vector<Escritura> Escrituras;
};

TCopiaParametros::TCopiaParametros(std::shared_ptr<IAppServer> server,
                                   std::function<UnicodeString()> userCode,
                                   std::function<TDateTime()> now)
    : server_(std::move(server)), userCode_(std::move(userCode)), now_(std::move(now)) {
    if (!now_)
        now_ = [] { return dt::Now(); };
}

// Defined here because Datos is complete only in this file; the unique_ptr in the header cannot
// delete an incomplete type.
TCopiaParametros::~TCopiaParametros() = default;

// Counts from the rows shown and not from the writes, so the figure still holds after Aplicar has
// dropped its data.
int TCopiaParametros::Cambios() const {
    return static_cast<int>(std::count_if(filas_.begin(), filas_.end(), [](const TFilaCopia& f) {
        return f.Accion != TAccionCopia::Dejar;
    }));
}

void TCopiaParametros::Preparar(int origen, int destino, TQueCopiar que) {
    if (!server_)
        throw EServerError(u"No hay conexión con el servidor de aplicaciones.");
    if (origen == destino)
        throw Exception(u"La empresa de origen es la misma empresa: elija otra.");
    const SessionInfo info = server_->Session();
    auto puede = [&](int code) {
        return std::find(info.Companies.begin(), info.Companies.end(), code) !=
               info.Companies.end();
    };
    if (!puede(origen))
        throw Exception(u"La empresa " + ustr::IntToStr(origen) +
                        u" no es de las que usted puede abrir.");
    if (!puede(destino))
        throw Exception(u"La empresa " + ustr::IntToStr(destino) +
                        u" no es de las que usted puede abrir.");
    // A range's key includes its convention date, which the target may lack when the dates are not
    // copied, so ranges go only with them.
    if (!que.Fechas)
        que.Rangos = false;

    auto d = std::make_unique<Datos>();
    const UnicodeString providers[3] = {u"DtsPNmGotra", u"DtsPNmGodtr", u"DtsPNmGostr"};
    const UnicodeString texts[3] = {kMasterText, kDetailText, kRangesText};
    DataPacket fuente[3], destinoRows[3];
    // The three tables are read and opened whatever `que` asks for; the choice only limits what is
    // planned. Aplicar can therefore count on three open datasets.
    for (int t = 0; t < 3; ++t) {
        fuente[t] = Leer(*server_, providers[t], texts[t], origen);
        TClientDataSet& ds = d->Tablas[t];
        ds.SetProviderName(providers[t]);
        ds.SetCommandText(texts[t]);
        ds.Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptInput);
        ds.ParamByName(u"COD_EMPR")->SetAsSmallInt(static_cast<std::int16_t>(destino));
        ds.SetRemoteServer(server_);
        ds.Open();
        destinoRows[t] = ds.Data();
    }
    const auto clasesOrigen = Clases(*server_, origen);
    const auto clasesDestino = Clases(*server_, destino);

    std::vector<TFilaCopia> filas;
    const UnicodeString empresaDestino = ustr::IntToStr(destino);

    // Compares the source's row `r` of table `t` with the target row of the same key, and plans
    // it. `campos` are written; `clave` finds the row.
    auto planear = [&](int t, std::size_t r, const std::vector<UnicodeString>& clave,
                       const Campo* campos, std::size_t n, const UnicodeString& tabla,
                       const UnicodeString& registro) {
        const DataPacket& src = fuente[t];
        const DataPacket& dst = destinoRows[t];
        // Takes the first target row whose key matches. COD_EMPR is skipped because it differs by
        // definition between the two companies; for the master row that leaves nothing to compare,
        // so the target's first row, if there is one, is the match.
        std::optional<std::size_t> found;
        for (std::size_t k = 0; k < dst.Rows.size() && !found; ++k) {
            bool same = true;
            for (const UnicodeString& c : clave)
                if (c != u"COD_EMPR" && !Igual(c, Valor(src, r, c), Valor(dst, k, c)))
                    same = false;
            if (same)
                found = k;
        }
        TFilaCopia fila;
        fila.Tabla = tabla;
        fila.Registro = registro;
        Escritura w;
        w.Tabla = t;
        w.Nueva = !found;
        // The index this row will get when it is pushed at the end of the lambda, so nothing may
        // be added to `filas` in between.
        w.Fila = filas.size();
        for (const UnicodeString& c : clave)
            w.Clave.emplace_back(c, c == u"COD_EMPR" ? Variant(static_cast<std::int16_t>(destino))
                                                     : Valor(src, r, c));
        UnicodeString detalle;
        for (std::size_t i = 0; i < n; ++i) {
            const Campo& c = campos[i];
            Variant nuevo = Valor(src, r, c.Nombre);
            // Runs before the comparison, so the value compared is the one that would be written.
            // If the target's field is already empty, the missing class gives no change, yet the
            // notice stays on the row, even on one left alone.
            if (EsClase(c.Nombre) && !nuevo.IsNullOrEmpty()) {
                const std::int64_t code = nuevo.AsInt64();
                if (!clasesDestino.count(code)) {
                    auto name = clasesOrigen.find(code);
                    if (!fila.Aviso.empty())
                        fila.Aviso += u" ";
                    fila.Aviso +=
                        UnicodeString(c.Etiqueta) + u": la clase " + ustr::IntToStr(code) +
                        (name != clasesOrigen.end() ? u" (" + name->second + u")"
                                                    : UnicodeString()) +
                        u" no existe en la empresa " + empresaDestino + u"; se copia vacía.";
                    nuevo = Variant::Null();
                }
            }
            // On an existing row equal fields are dropped here. With NUM_CONF 2 in the target and
            // 3 in the source, the write gets only that field and the detail reads "Nº de
            // configuración: 2 → 3".
            const Variant antes = found ? Valor(dst, *found, c.Nombre) : Variant::Null();
            if (found && Igual(c.Nombre, antes, nuevo))
                continue;
            w.Valores.emplace_back(c.Nombre, nuevo);
            if (!found)
                continue;
            if (!detalle.empty())
                detalle += u"; ";
            detalle += UnicodeString(c.Etiqueta) + u": " + Mostrar(c.Nombre, antes) + u" → " +
                       Mostrar(c.Nombre, nuevo);
        }
        // A new row has no earlier values, so its detail is built afterwards from the full list of
        // values, without arrows.
        if (!found) {
            fila.Accion = TAccionCopia::Anadir;
            for (const auto& [name, v] : w.Valores) {
                if (!detalle.empty())
                    detalle += u"; ";
                for (std::size_t i = 0; i < n; ++i)
                    if (name == campos[i].Nombre)
                        detalle += UnicodeString(campos[i].Etiqueta) + u": " + Mostrar(name, v);
            }
        } else if (w.Valores.empty()) {
            fila.Accion = TAccionCopia::Dejar;
            detalle = u"Igual en las dos empresas.";
        } else {
            fila.Accion = TAccionCopia::Cambiar;
        }
        fila.Detalle = detalle;
        // Only rows that change something become writes. `w` is moved from here, so it must not be
        // read after this.
        if (fila.Accion != TAccionCopia::Dejar)
            d->Escrituras.push_back(std::move(w));
        filas.push_back(std::move(fila));
    };
    // The target's rows the source lacks: left alone.
    auto soloAqui = [&](int t, const std::vector<UnicodeString>& clave, const UnicodeString& tabla,
                        const std::function<UnicodeString(std::size_t)>& registro) {
        const DataPacket& src = fuente[t];
        const DataPacket& dst = destinoRows[t];
        // Looks from the target's side, since planear walks the source's rows and would never show
        // these. They enter the list for information only and produce no write.
        for (std::size_t k = 0; k < dst.Rows.size(); ++k) {
            bool enOrigen = false;
            for (std::size_t r = 0; r < src.Rows.size() && !enOrigen; ++r) {
                bool same = true;
                for (const UnicodeString& c : clave)
                    if (c != u"COD_EMPR" && !Igual(c, Valor(src, r, c), Valor(dst, k, c)))
                        same = false;
                enOrigen = same;
            }
            if (!enOrigen)
                filas.push_back({tabla,
                                 registro(k),
                                 TAccionCopia::Dejar,
                                 u"Solo en la empresa " + empresaDestino + u"; no se toca.",
                                 {}});
        }
    };

    if (que.Parametros) {
        // An empty source must be caught first: planear reads row 0 without checking that it
        // exists.
        if (fuente[0].Rows.empty())
            filas.push_back({kTablaParametros,
                             u"Empresa " + ustr::IntToStr(origen),
                             TAccionCopia::Dejar,
                             u"La empresa " + ustr::IntToStr(origen) + u" no tiene parámetros.",
                             {}});
        else
            planear(0, 0, {u"COD_EMPR"}, kCamposMaestro, std::size(kCamposMaestro),
                    kTablaParametros, u"Empresa " + empresaDestino);
    }
    if (que.Fechas) {
        for (std::size_t r = 0; r < fuente[1].Rows.size(); ++r)
            planear(1, r, {u"COD_EMPR", u"FEC_CONV"}, kCamposFecha, std::size(kCamposFecha),
                    kTablaFechas, Fecha(Valor(fuente[1], r, u"FEC_CONV")));
        soloAqui(1, {u"COD_EMPR", u"FEC_CONV"}, kTablaFechas,
                 [&](std::size_t k) { return Fecha(Valor(destinoRows[1], k, u"FEC_CONV")); });
    }
    if (que.Rangos) {
        auto registro = [](const DataPacket& p, std::size_t r) {
            return Fecha(Valor(p, r, u"FEC_CONV")) + u", año " +
                   ustr::TrimRight(Valor(p, r, u"ANO_PARA").AsString()) + u", desde " +
                   Fecha(Valor(p, r, u"FEC_INIC"));
        };
        const std::vector<UnicodeString> clave = {u"COD_EMPR", u"FEC_CONV", u"ANO_PARA",
                                                  u"FEC_INIC"};
        for (std::size_t r = 0; r < fuente[2].Rows.size(); ++r)
            planear(2, r, clave, kCamposRango, std::size(kCamposRango), kTablaRangos,
                    registro(fuente[2], r));
        soloAqui(2, clave, kTablaRangos,
                 [&](std::size_t k) { return registro(destinoRows[2], k); });
        // Has to come after the ranges are planned, because it needs their complete set of writes
        // and adds its notices to rows already in `filas`.
        AvisosDeRangos(destinoRows[2], d->Escrituras, filas);
    }
    // Everything above works on locals, so an error while reading or planning leaves the earlier
    // plan, its rows and its company numbers untouched.
    d_ = std::move(d);
    filas_ = std::move(filas);
    origen_ = origen;
    destino_ = destino;
}

// Separates the columns with tabs and adds the notice as a last column only when there is one. The
// closing count has three wordings: none, exactly one, and several.
UnicodeString TCopiaParametros::Texto() const {
    UnicodeString out = u"Copia de parámetros de la empresa " + ustr::IntToStr(origen_) +
                        u" a la empresa " + ustr::IntToStr(destino_) + u"\n";
    for (const TFilaCopia& f : filas_) {
        out += TextoAccion(f.Accion) + u"\t" + f.Tabla + u"\t" + f.Registro + u"\t" + f.Detalle;
        if (!f.Aviso.empty())
            out += u"\tAviso: " + f.Aviso;
        out += u"\n";
    }
    const int n = Cambios();
    out += n == 0 ? UnicodeString(u"Nada que copiar: todo es igual.\n")
                  : ustr::IntToStr(n) + (n == 1 ? u" registro se añade o cambia.\n"
                                                : u" registros se añaden o cambian.\n");
    return out;
}

UnicodeString TCopiaParametros::Aplicar() {
    // No data means that Preparar has not run or that its plan was already used up. An empty plan,
    // by contrast, counts as success and stays in place.
    if (!d_)
        throw Exception(u"Primero vea la vista previa de la copia.");
    if (d_->Escrituras.empty())
        return {};
    TClientDataSet* sets[3] = {&d_->Tablas[0], &d_->Tablas[1], &d_->Tablas[2]};
    // Undoes the posted but unsent changes of the three datasets. It uses pointers into `d_`, so
    // it must run before each reset.
    auto descartar = [&] {
        for (TClientDataSet* ds : sets)
            if (ds->Active())
                ds->CancelUpdates();
    };
    auto nombrar = [&](std::size_t fila, const UnicodeString& por) {
        const TFilaCopia& f = filas_[fila];
        return f.Tabla + u" " + f.Registro + u": " + por;
    };
    // Names the write in progress for the handler below. It goes back to null before the send, so
    // an error raised there is not blamed on the last row written.
    const Escritura* escribiendo = nullptr;
    try {
        for (const Escritura& w : d_->Escrituras) {
            escribiendo = &w;
            TClientDataSet& ds = *sets[w.Tabla];
            bool found = false;
            if (!w.Nueva) {
                // Walks the dataset from its first record for each write, as earlier edits and
                // appends have moved the cursor. The whole key is compared here, company included,
                // because both sides now hold the target's.
                for (ds.First(); !ds.Eof(); ds.Next()) {
                    found = std::all_of(w.Clave.begin(), w.Clave.end(), [&](const auto& k) {
                        return Igual(k.first, ds.FieldByName(k.first)->Value(), k.second);
                    });
                    if (found)
                        break;
                }
            }
            if (found) {
                ds.Edit();
                ds.FieldByName(u"ACT_ESTA")->SetAsString(u"M");
            } else {
                ds.Append();
                ds.FieldByName(u"ACT_ESTA")->SetAsString(u"A");
                for (const auto& [name, v] : w.Clave)
                    ds.FieldByName(name)->SetValue(v);
            }
            // Cut to eight characters: "ADMINISTRADOR" is stamped as "ADMINIST". Without a
            // callback the stamp is empty text.
            ds.FieldByName(u"ACT_USUA")
                ->SetAsString(userCode_ ? userCode_().substr(0, 8) : UnicodeString());
            ds.FieldByName(u"ACT_HORA")->SetAsDateTime(now_());
            // The values go in before the rules are checked, and the rules read the dataset, not
            // the write: a changed row holds only the fields that differ, so the other half of a
            // rule may come from what the target already had.
            for (const auto& [name, v] : w.Valores)
                ds.FieldByName(name)->SetValue(v);
            // The record rules of a clerk's post.
            if (w.Tabla == 1 && ustr::Trim(ds.FieldByName(u"TIP_DIAS")->AsString()) != u"D" &&
                !ds.FieldByName(u"DIA_PERI")->IsNull())
                throw Exception(u"Tipo días debe ser nulo.");
            if (w.Tabla == 2) {
                TYearRange range;
                range.Year = ds.FieldByName(u"ANO_PARA")->AsInteger();
                range.Start = ds.FieldByName(u"FEC_INIC")->AsDateTime();
                if (!ds.FieldByName(u"FEC_FINA")->IsNull())
                    range.End = ds.FieldByName(u"FEC_FINA")->AsDateTime();
                // No neighbours are passed and the warnings are not looked at: overlaps were
                // already told in the plan and do not stop the copy. Only a refusal of the range
                // itself does.
                const TYearRangeCheck check = CheckYearRange(range, {});
                if (!check.Refusal.empty())
                    throw Exception(check.Refusal);
            }
            ds.Post();
        }
        escribiendo = nullptr;
        const TApplyTogetherResult r =
            TClientDataSet::ApplyUpdatesTogether({sets[0], sets[1], sets[2]});
        if (r.Committed) {
            d_.reset();
            return {};
        }
        // The refused row: the write whose dataset and log entry the server named.
        UnicodeString said = r.Refused.Message;
        for (int t = 0; t < 3; ++t) {
            if (r.RefusedIn != sets[t])
                continue;
            // The log must be read before descartar cancels the updates. Its position for the
            // refused id is then matched with the writes, which relies on one entry for each write
            // of that table, in plan order.
            const Delta delta = sets[t]->GetDelta();
            std::size_t nth = 0;
            for (std::size_t i = 0; i < delta.Rows.size(); ++i)
                if (delta.Rows[i].Id == r.Refused.Id)
                    nth = i;
            // Counts only the writes of this table. For writes on tables 0, 1, 1, 2 and a refusal
            // at position 1 of table 1, the third write is the one named.
            std::size_t seen = 0;
            for (const Escritura& w : d_->Escrituras)
                if (w.Tabla == t && seen++ == nth)
                    said = nombrar(w.Fila, r.Refused.Message);
        }
        descartar();
        d_.reset();
        return u"No se copió nada. " + said;
    } catch (const Exception& e) {
        // A record still being edited or inserted is abandoned first, then descartar drops the
        // ones already posted.
        for (TClientDataSet* ds : sets)
            if (ds->Active() && ds->State() != TDataSetState::dsBrowse)
                ds->Cancel();
        descartar();
        // `escribiendo` points into the copy's data: its row is read before that goes.
        const std::optional<std::size_t> fila =
            escribiendo ? std::optional<std::size_t>(escribiendo->Fila) : std::nullopt;
        d_.reset();
        // With a row known, the error becomes a returned text that names it. Without one it came
        // from the send, and the caller gets the exception itself.
        if (fila)
            return u"No se copió nada. " + nombrar(*fila, e.Message());
        throw;
    }
}
