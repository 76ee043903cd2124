/*
 * Rebuilds the parameters that were in force at a chosen moment and prints them in the parameter
 * listing. ParametrosVigentes replays the change history in time order over three tables kept as
 * text, then Filas turns the surviving rows into typed, sorted values. TListadoVigente loads those
 * rows into linked in-memory datasets, adding the company and class names the server holds now,
 * and builds the report on them. The rows must be obtained first and passed to the constructor;
 * Prepare and Show then work on the finished report.
 */
#include "module/data/listadovigente.h"
#include "module/data/historiatexto.h"
#include "module/data/listing.h"
#include "platform/core/exceptions.h"
#include "platform/report/reportobjects.h"
#include <algorithm>
#include <map>

namespace {

// Nombre is matched with NOM_TABL in the history. Columnas fixes the order of the values in a
// rebuilt row, and Llave must list columns found there, in the order in which the history writes
// its keys.
struct Tabla {
    const char16_t* Nombre;
    std::vector<UnicodeString> Columnas;
    std::vector<UnicodeString> Llave;
};

const Tabla& Maestro() {
    static const Tabla t{u"NM_GOTRA",
                         {u"ACT_USUA", u"ACT_HORA", u"ACT_ESTA", u"COD_EMPR", u"FEC_MINI",
                          u"COD_TNO1", u"COD_TNO2", u"COD_TNO3", u"COD_TADM", u"NUM_CONF"},
                         {u"COD_EMPR"}};
    return t;
}
const Tabla& Detalle() {
    static const Tabla t{
        u"NM_GODTR",
        {u"ACT_USUA", u"ACT_HORA", u"ACT_ESTA", u"COD_EMPR", u"FEC_CONV", u"TIP_DIAS", u"DIA_PERI"},
        {u"COD_EMPR", u"FEC_CONV"}};
    return t;
}
const Tabla& Subdetalle() {
    static const Tabla t{u"NM_GOSTR",
                         {u"ACT_USUA", u"ACT_HORA", u"ACT_ESTA", u"COD_EMPR", u"FEC_CONV",
                          u"ANO_PARA", u"FEC_INIC", u"FEC_FINA"},
                         {u"COD_EMPR", u"FEC_CONV", u"ANO_PARA", u"FEC_INIC"}};
    return t;
}

// Decides by name how a history text is read. Whatever is not listed as a date or a text is taken
// as a small integer, so a new column of another type has to be added here.
TFieldType Tipo(const UnicodeString& column) {
    if (column == u"ACT_HORA" || column.starts_with(u"FEC_"))
        return TFieldType::ftDateTime;
    if (column == u"ACT_USUA" || column == u"ACT_ESTA" || column == u"TIP_DIAS")
        return TFieldType::ftString;
    return TFieldType::ftSmallint;
}

// A row as the history tells it: the text of each column's value.
using Fila = std::map<UnicodeString, UnicodeString>;

// The parts keep their "=" form, because they are compared with the items of LLA_REGI as text. A
// missing column gives "", so the key keeps its number of parts.
std::vector<UnicodeString> LlaveDe(const Tabla& t, const Fila& f) {
    std::vector<UnicodeString> k;
    for (const auto& c : t.Llave) {
        auto it = f.find(c);
        k.push_back(it == f.end() ? UnicodeString() : it->second);
    }
    return k;
}

// Null sorts before any value, and two Nulls are equal, which keeps the order consistent for the
// sort. The type of `a` selects the comparison, so both values must come from the same column.
bool Menor(const Variant& a, const Variant& b) {
    if (a.IsNull() || b.IsNull())
        return !a.IsNull() ? false : !b.IsNull();
    if (a.Type() == VarType::Date)
        return a.AsDateTime() < b.AsDateTime();
    if (a.IsNumeric())
        return a.AsInt64() < b.AsInt64();
    return a.AsString() < b.AsString();
}

// The map is ordered by key text, where "=10" comes before "=9". The rows are therefore sorted
// again by their typed key values, which puts 9 before 10.
TFilasVigentes Filas(const Tabla& t, const std::map<std::vector<UnicodeString>, Fila>& filas) {
    TFilasVigentes out;
    out.Columnas = t.Columnas;
    for (const auto& [llave, f] : filas) {
        auto& row = out.Filas.emplace_back();
        for (const auto& c : t.Columnas) {
            auto it = f.find(c);
            row.push_back(it == f.end() ? Variant::Null() : ValorHistoria(it->second, Tipo(c)));
        }
    }
    std::vector<std::size_t> llave;
    for (const auto& c : t.Llave)
        llave.push_back(static_cast<std::size_t>(
            std::find(t.Columnas.begin(), t.Columnas.end(), c) - t.Columnas.begin()));
    std::stable_sort(out.Filas.begin(), out.Filas.end(), [&](const auto& a, const auto& b) {
        for (std::size_t k : llave) {
            if (Menor(a[k], b[k]))
                return true;
            if (Menor(b[k], a[k]))
                return false;
        }
        return false;
    });
    return out;
}

// The column that ties a year range to its convention date in memory (not printed).
constexpr char16_t kLlaveDetalle[] = u"ZvLlaveDetalle";

UnicodeString Dos(int v) {
    UnicodeString s = ustr::IntToStr(v);
    return s.size() < 2 ? u"0" + s : s;
}

ParamValue Parametro(const char16_t* name, Variant v, TFieldType type = TFieldType::ftSmallint) {
    ParamValue p;
    p.Name = name;
    p.DataType = type;
    p.Value = std::move(v);
    return p;
}

// Picks the values in the order of `columnas`, whatever the order of the packet. A column the
// packet lacks gives Null, so the result has one value for each name asked for.
std::vector<Variant> Valores(const DataPacket& p, const std::vector<UnicodeString>& columnas,
                             const PacketRow& row) {
    std::vector<Variant> out;
    for (const auto& c : columnas) {
        int at = -1;
        for (std::size_t i = 0; i < p.Fields.size(); ++i)
            if (ustr::SameTextAZ(p.Fields[i].Name, c))
                at = static_cast<int>(i);
        out.push_back(at < 0 ? Variant::Null() : row[static_cast<std::size_t>(at)]);
    }
    return out;
}

} // namespace

// Starts from three empty tables and applies the history entries up to and including `instante`;
// what is left is the state at that moment.
TParametrosVigentes ParametrosVigentes(IAppServer& server, TDateTime instante) {
    // The replay depends on this order: a change must follow the entry that created its row, and
    // the loop stops at the first entry past the moment.
    const DataPacket p = server.AS_GetRecords(
        u"DtsPGnHisto", u"SELECT * FROM GN_HISTO ORDER BY FEC_HIST, NUM_CADE, NUM_HIST", {});
    const std::size_t fecha = ColumnaHistoria(p, u"FEC_HIST"),
                      tabla = ColumnaHistoria(p, u"NOM_TABL"),
                      llave = ColumnaHistoria(p, u"LLA_REGI"),
                      ope = ColumnaHistoria(p, u"OPE_HIST"),
                      cambios = ColumnaHistoria(p, u"CAM_HIST");
    const Tabla* tablas[] = {&Maestro(), &Detalle(), &Subdetalle()};
    std::map<std::vector<UnicodeString>, Fila> estado[3];
    bool primero = true;
    for (const PacketRow& row : p.Rows) {
        const TDateTime cuando = row[fecha].AsDateTime();
        // If even the oldest entry is later than the moment, the state is unknown rather than
        // empty, so this throws instead of returning no rows.
        if (primero && cuando > instante)
            throw Exception(u"El historial de cambios comienza el " + dt::DateTimeToStr(cuando) +
                            u": no se sabe qué parámetros estaban vigentes antes.");
        primero = false;
        if (cuando > instante)
            break; // rows come in time order
        int t = -1;
        for (int i = 0; i < 3; ++i)
            if (row[tabla].AsString() == tablas[i]->Nombre)
                t = i;
        // The history also may hold entries of other tables; they do not affect the listing.
        if (t < 0)
            continue;
        auto& filas = estado[t];
        const std::vector<UnicodeString> key = ItemsHistoria(row[llave].AsString());
        const std::vector<UnicodeString> c = ItemsHistoria(row[cambios].AsString());
        const UnicodeString op = row[ope].AsString();
        // "E" removes the row and "M" edits the one already rebuilt. Any other operation starts
        // from an empty row, which the changes below fill.
        if (op == u"E") {
            filas.erase(key);
            continue;
        }
        Fila f;
        if (op == u"M") {
            auto it = filas.find(key);
            if (it == filas.end())
                continue; // a row the history never saw begin
            // The row is taken out under its old key because the change may touch a key column,
            // such as FEC_INIC. It is put back below under the key worked out from its new values.
            f = std::move(it->second);
            filas.erase(it);
        }
        // The items come in threes: column, before, after. Six items give steps at 0 and 3, and an
        // incomplete group at the end is not read. The "before" text is not used; an empty "after"
        // removes the column, which later reads as Null.
        for (std::size_t i = 0; i + 2 < c.size(); i += 3) {
            if (c[i + 2].empty())
                f.erase(c[i]);
            else
                f[c[i]] = c[i + 2];
        }
        // The key is computed while `f` is still whole: std::move is only a cast, and the contents
        // move when the assignment itself runs.
        filas[LlaveDe(*tablas[t], f)] = std::move(f);
    }
    // Still true only when the packet had no rows, since the first row either clears it or throws.
    if (primero)
        throw Exception(u"No hay historial de cambios de sus empresas.");
    return {Filas(Maestro(), estado[0]), Filas(Detalle(), estado[1]),
            Filas(Subdetalle(), estado[2])};
}

UnicodeString TextoVigentes(TDateTime instante) {
    int y, m, d, h, mi, s, ms;
    dt::DecodeDate(instante, y, m, d);
    dt::DecodeTime(instante, h, mi, s, ms);
    return u"Vigentes al " + Dos(d) + u"/" + Dos(m) + u"/" + ustr::IntToStr(y) + u" " + Dos(h) +
           u":" + Dos(mi);
}

// The names given to the datasets here are the stored columns followed by extra ones. The rows
// added in the body must append their extra values in the same order.
TListadoVigente::TListadoVigente(IAppServer& server, std::int16_t company, TDateTime instante,
                                 const TParametrosVigentes& filas,
                                 std::function<void(const UnicodeString&, Variant&)> getValue)
    : master_([&] {
          auto names = filas.Maestro.Columnas;
          for (const char16_t* n : {u"DtfNmbTNomi1", u"DtfNmbTNomi2", u"DtfNmbTNomi3",
                                    u"DtfNmbTNomiAdmin", u"DtfNmbEmpresa"})
              names.push_back(n);
          return names;
      }()),
      detail_([&] {
          auto names = filas.Detalle.Columnas;
          names.push_back(kLlaveDetalle);
          return names;
      }()),
      sub_([&] {
          auto names = filas.Subdetalle.Columnas;
          names.push_back(kLlaveDetalle);
          return names;
      }()) {
    // The company row and the class names as the server holds them now.
    const DataPacket empresa =
        server.AS_GetRecords(u"DtsGnEmpre", u"", {Parametro(u"PSM_COD_EMPR", Variant(company))});
    // Stays empty when the server returns no company row; the listing is then built without the
    // name.
    UnicodeString nombre;
    for (const auto& row : empresa.Rows) {
        company_.AddRow(Valores(empresa, company_.FieldNames(), row));
        nombre = ustr::TrimRight(Valores(empresa, {u"NOM_EMPR"}, row)[0].AsString());
    }
    const DataPacket clases = server.AS_GetRecords(
        u"DtsPTemporal",
        u"SELECT COD_TNOM, NOM_TNOM FROM NM_TNOMI WHERE COD_EMPR = " + ustr::IntToStr(company), {});
    // An absent or unknown class code gives an empty text, so the row is still printed. Positions
    // 0 and 1 follow the order of the SELECT above.
    auto clase = [&clases](const Variant& code) -> Variant {
        if (code.IsNull())
            return UnicodeString();
        for (const auto& row : clases.Rows)
            if (row[0].AsInt64() == code.AsInt64())
                return row[1].AsString();
        return UnicodeString();
    };
    // The company's own parameters only, as the listing of today prints them.
    const auto empresaEn = std::find(filas.Maestro.Columnas.begin(), filas.Maestro.Columnas.end(),
                                     UnicodeString(u"COD_EMPR")) -
                           filas.Maestro.Columnas.begin();
    for (const auto& row : filas.Maestro.Filas) {
        const Variant& code = row[static_cast<std::size_t>(empresaEn)];
        if (code.IsNullOrEmpty() || code.AsInteger() != company)
            continue;
        std::vector<Variant> values = row;
        // Same order as the four class name columns declared for master_; the company name follows
        // them as the last one.
        for (const char16_t* code : {u"COD_TNO1", u"COD_TNO2", u"COD_TNO3", u"COD_TADM"}) {
            const auto at = std::find(filas.Maestro.Columnas.begin(), filas.Maestro.Columnas.end(),
                                      UnicodeString(code)) -
                            filas.Maestro.Columnas.begin();
            values.push_back(clase(row[static_cast<std::size_t>(at)]));
        }
        values.push_back(Variant(nombre));
        master_.AddRow(std::move(values));
    }
    // A year range belongs to the convention date of its own company.
    auto conLlave = [](const TFilasVigentes& t, std::vector<Variant> row) {
        UnicodeString key;
        for (const char16_t* c : {u"COD_EMPR", u"FEC_CONV"}) {
            const auto at = std::find(t.Columnas.begin(), t.Columnas.end(), UnicodeString(c)) -
                            t.Columnas.begin();
            key += TextoHistoria(row[static_cast<std::size_t>(at)]) + u"|";
        }
        row.push_back(Variant(key));
        return row;
    };
    // These rows are not filtered by company here, unlike the master's; the link on COD_EMPR below
    // ties them to the company's own row.
    for (const auto& row : filas.Detalle.Filas)
        detail_.AddRow(conLlave(filas.Detalle, row));
    for (const auto& row : filas.Subdetalle.Filas)
        sub_.AddRow(conLlave(filas.Subdetalle, row));
    detail_.LinkTo(&master_, u"COD_EMPR", u"COD_EMPR");
    sub_.LinkTo(&detail_, kLlaveDetalle, kLlaveDetalle);
    // Dates as the datasets' fields show them.
    for (zrep::MemoryReportData* d : {&master_, &detail_, &sub_})
        d->SetDisplayFormatter([](int, const Variant& v) {
            if (v.IsNullOrEmpty())
                return UnicodeString();
            if (v.Type() == VarType::Date)
                return dt::DateTimeToStr(v.AsDateTime());
            return v.AsString();
        });

    // Comes first because the band looked up further down belongs to the listing built here.
    BuildParameterListing(report_);
    report_.AddDataset(u"QryGnEmpre", &company_);
    report_.AddDataset(u"QryNmGodtr", &detail_);
    report_.AddDataset(u"QryNmGotra", &master_);
    report_.AddDataset(u"QryNmGostr", &sub_);
    // `getValue` is moved from, so it must not be used after this line.
    report_.SetOnGetValue(std::move(getValue));
    // Under the listing's two titles, the moment the parameters are of.
    if (zrep::Band* header = report_.FindBand(u"PageHeader1")) {
        zrep::TextObject& t = header->AddText(u"MemoVigentes", 151.1812, 93.47248, 453.5436, 10.5,
                                              TextoVigentes(instante));
        // The text is finished already, so nothing in it is to be evaluated as an expression.
        t.AllowExpressions = false;
        t.Font.Family = u"Arial";
        t.Font.Size = 7;
        t.Font.Bold = true;
    }
}

// The datasets were filled in the constructor, so this works on rows already in memory and makes
// no query of its own.
bool TListadoVigente::Prepare() {
    return report_.PrepareReport(true);
}

zrep::ReportPreview* TListadoVigente::Show(QWidget* parent) {
    return report_.ShowReport(true, parent);
}
