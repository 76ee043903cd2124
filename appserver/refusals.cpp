/*
 * Turns the facts of a refused change into the sentence the user reads. The table's own wording is
 * tried first, filled with values of the refused row; an empty answer means there is none, and the
 * general message for the error code is used. Column names become screen labels on the way where
 * the label list has them. The row's values come through a callback, asked only for the fields
 * that the chosen sentence mentions.
 */
#include "appserver/refusals.h"
#include "appserver/errors.h"
#include "appserver/store/schema.h"
#include "platform/core/datetime.h"

namespace zsrv {
namespace {

// The list is searched from the top and the first match wins, so a table's own label for a column
// that also has a row for any table would have to stand above that row.
struct Label {
    const char* Table; // null: any table
    const char16_t* Column;
    const char16_t* Text;
};

// The screen's labels of the parameter tables (the audit columns and the company code are the
// same in all three).
const Label kLabels[] = {
    {nullptr, u"ACT_USUA", u"Usuario"},
    {nullptr, u"ACT_HORA", u"Hora"},
    {nullptr, u"ACT_ESTA", u"Operación"},
    {nullptr, u"COD_EMPR", u"Código Empresa"},
    {"NM_GOTRA", u"FEC_MINI", u"Fecha Mínima"},
    {"NM_GOTRA", u"COD_TNO1", u"Clase Nómina 1"},
    {"NM_GOTRA", u"COD_TNO2", u"Clase Nómina 2"},
    {"NM_GOTRA", u"COD_TNO3", u"Clase Nómina 3"},
    {"NM_GOTRA", u"COD_TADM", u"Clase Nómina Administrativos"},
    {"NM_GOTRA", u"NUM_CONF", u"Número Configuración"},
    {"NM_GODTR", u"FEC_CONV", u"Fecha de Convención"},
    {"NM_GODTR", u"TIP_DIAS", u"Tipo Días"},
    {"NM_GODTR", u"DIA_PERI", u"Días Período"},
    {"NM_GOSTR", u"FEC_CONV", u"Fecha de Convención"},
    {"NM_GOSTR", u"ANO_PARA", u"Año"},
    {"NM_GOSTR", u"FEC_INIC", u"Fecha Inicial"},
    {"NM_GOSTR", u"FEC_FINA", u"Fecha Final"},
};

// These tables have labels of their own in kLabels, so a message about one of their columns can
// name it as the screen does.
bool IsParameterTable(const TableDef& t) {
    return t.Name == "NM_GOTRA" || t.Name == "NM_GODTR" || t.Name == "NM_GOSTR";
}

UnicodeString TwoDigits(int v) {
    // 7 gives "07" and 12 gives "12".
    return (v < 10 ? u"0" : u"") + ustr::IntToStr(v);
}

// dd/mm/yyyy, as the clerk types dates.
UnicodeString DateText(const Variant& v) {
    // A missing date has no day or month to decode, so words take its place in the sentence.
    if (v.IsNullOrEmpty())
        return u"(sin fecha)";
    int y = 0, m = 0, d = 0;
    dt::DecodeDate(v.AsDateTime(), y, m, d);
    return TwoDigits(d) + u"/" + TwoDigits(m) + u"/" + ustr::IntToStr(y);
}

UnicodeString NumberText(const Variant& v) {
    return v.IsNullOrEmpty() ? UnicodeString(u"(sin código)") : v.AsString();
}

// The table's own words for a refusal, or empty when it has none.
UnicodeString OwnWords(const TableDef& t, const RefusalFacts& f,
                       const std::function<Variant(std::string_view)>& value) {
    const std::string& n = t.Name;
    switch (f.Code) {
    // Each sentence names the fields that clash in that table: none but the company for NM_GOTRA,
    // the convention date for NM_GODTR, and year, initial date and convention date for NM_GOSTR.
    case kErrDuplicate:
        if (n == "NM_GOTRA")
            return u"Ya existen parámetros de prima de antigüedad para esta empresa.";
        if (n == "NM_GODTR")
            return u"Ya existe una fecha de convención " + DateText(value("FEC_CONV")) +
                   u" para esta empresa.";
        if (n == "NM_GOSTR")
            return u"Ya existe un período del año " + NumberText(value("ANO_PARA")) +
                   u" con fecha inicial " + DateText(value("FEC_INIC")) +
                   u" para la fecha de convención " + DateText(value("FEC_CONV")) + u".";
        return {};
    case kErrReference:
        // A broken reference has two directions: with ParentMissing the row points to a record
        // that does not exist, without it other rows still depend on this one. The missing company
        // is tested first and for any table, since its sentence does not depend on which one was
        // being written.
        if (f.ParentMissing && f.RelatedTable == "GN_EMPRE")
            return u"La empresa " + NumberText(value("COD_EMPR")) + u" no existe.";
        if (f.ParentMissing && n == "NM_GOSTR" && f.RelatedTable == "NM_GODTR")
            return u"La fecha de convención " + DateText(value("FEC_CONV")) +
                   u" todavía no está guardada para esta empresa: grábela antes de sus años.";
        if (!f.ParentMissing && n == "NM_GODTR" && f.RelatedTable == "NM_GOSTR")
            return u"La fecha de convención " + DateText(value("FEC_CONV")) +
                   u" tiene años registrados: elimínelos antes.";
        return {};
    case kErrDateOrder:
        if (n == "NM_GOSTR")
            return u"La Fecha Inicial " + DateText(value("FEC_INIC")) +
                   u" es posterior a la Fecha Final " + DateText(value("FEC_FINA")) + u".";
        // Other tables still get the column's label here, where the cases that return empty leave
        // the message to facts.Arg.
        return ErrorMessage(f.Code, ColumnLabel(t, f.Column));
    case kErrRequired:
    case kErrTooLong:
    case kErrOutOfRange:
    case kErrInvalid:
        // Only the parameter tables have the column named by its label; the rest fall back to the
        // general message.
        if (IsParameterTable(t))
            return ErrorMessage(f.Code, ColumnLabel(t, f.Column));
        return {};
    default:
        return {};
    }
}

} // namespace

UnicodeString ColumnLabel(const TableDef& table, std::u16string_view column) {
    // The match is exact, case included. FEC_CONV gives "Fecha de Convención" for NM_GODTR, but
    // comes back unchanged for a table with no row for it.
    for (const Label& l : kLabels)
        if ((!l.Table || table.Name == l.Table) && column == l.Column)
            return l.Text;
    return UnicodeString(column);
}

UnicodeString RefusalMessage(const TableDef& table, const RefusalFacts& facts,
                             const std::function<Variant(std::string_view)>& value) {
    UnicodeString own = OwnWords(table, facts, value);
    if (!own.empty())
        return own;
    return ErrorMessage(facts.Code, facts.Arg);
}

} // namespace zsrv
