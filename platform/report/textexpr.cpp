/*
 * Turns report text into a list of segments without evaluating any of them. ParseText scans left
 * to right, gathers plain characters into literals and hands each bracket's contents to
 * ParseExpression, which returns exactly one segment. Bad throws on the first unreadable
 * expression, so callers never receive a partial list.
 */
#include "platform/report/textexpr.h"
#include "platform/report/report.h"

namespace zrep {

namespace {

// Units above 127 all pass, which admits accented letters in dataset and variable names.
bool IsNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c > 127;
}

[[noreturn]] void Bad(std::u16string_view expr, const char* why) {
    throw EReportError("Expresión no válida ["_us + UnicodeString(expr) + u"]: " +
                       ustr::FromUtf8(why));
}

TextSegment ParseExpression(std::u16string_view raw) {
    UnicodeString e = ustr::Trim(raw);
    if (e.empty())
        Bad(raw, "está vacía");
    TextSegment s;
    // Dataset."FIELD"
    std::size_t dot = e.find(u".\"");
    // Tested before the parenthesis so that a quoted field name may contain one. In
    // QryGnEmpre."NIT_EMPR" the dot is at 10 and the closing quote at 20, so the field is the 8
    // characters from 12. Only blanks may follow that quote.
    if (dot != UnicodeString::npos) {
        UnicodeString ds = ustr::Trim(std::u16string_view(e).substr(0, dot));
        std::size_t close = e.find(u'"', dot + 2);
        if (ds.empty() || close == UnicodeString::npos || ustr::Trim(e.substr(close + 1)) != u"")
            Bad(raw, "se esperaba Conjunto.\"CAMPO\"");
        for (char16_t c : ds)
            if (!IsNameChar(c))
                Bad(raw, "nombre de conjunto de datos no válido");
        s.What = TextSegment::FieldValue;
        s.Dataset = ds;
        s.Field = e.substr(dot + 2, close - dot - 2);
        if (s.Field.empty())
            Bad(raw, "falta el nombre del campo");
        return s;
    }
    // COUNT(Band[, flags])
    std::size_t open = e.find(u'(');
    // Any parenthesis outside a field reference means a function call, and COUNT is the only one
    // accepted.
    if (open != UnicodeString::npos) {
        UnicodeString fn = ustr::Trim(std::u16string_view(e).substr(0, open));
        if (!ustr::SameTextAZ(fn, u"COUNT"))
            Bad(raw, "función desconocida");
        if (e.back() != u')')
            Bad(raw, "falta el paréntesis de cierre");
        // The check for a final parenthesis keeps this length from going below zero.
        // COUNT(MasterData1,0) has 20 characters with the opening one at 5, leaving 13:
        // "MasterData1,0".
        UnicodeString args = e.substr(open + 1, e.size() - open - 2);
        std::size_t comma = args.find(u',');
        s.What = TextSegment::Count;
        // Without a comma the position is npos, so the whole argument is the band and Flags stays
        // 0.
        s.Text = ustr::Trim(std::u16string_view(args).substr(0, comma));
        if (s.Text.empty())
            Bad(raw, "falta la banda que se cuenta");
        if (comma != UnicodeString::npos) {
            int32_t flags = 0;
            if (!ustr::TryStrToInt(ustr::Trim(std::u16string_view(args).substr(comma + 1)),
                                   flags) ||
                flags < 0 || flags > 3)
                Bad(raw, "las opciones de COUNT son 0, 1, 2 o 3");
            s.Flags = flags;
        }
        return s;
    }
    if (ustr::SameTextAZ(e, u"PAGE#"))
        s.What = TextSegment::Page;
    else if (ustr::SameTextAZ(e, u"LINE#"))
        s.What = TextSegment::Line;
    else if (ustr::SameTextAZ(e, u"DATE"))
        s.What = TextSegment::Date;
    else if (ustr::SameTextAZ(e, u"TIME"))
        s.What = TextSegment::Time;
    else if (ustr::SameTextAZ(e, u"TITLE"))
        s.What = TextSegment::Title;
    else {
        // Inner spaces are allowed. A misspelt built-in such as PAGES passes as a variable, while
        // PAG# fails on its #.
        for (char16_t c : e)
            if (!IsNameChar(c) && c != u' ')
                Bad(raw, "nombre de variable no válido");
        s.What = TextSegment::Variable;
        s.Text = e;
    }
    return s;
}

} // namespace

std::vector<TextSegment> ParseText(std::u16string_view text) {
    std::vector<TextSegment> out;
    UnicodeString lit;
    std::size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c != u'[') {
            lit += c;
            ++i;
            continue;
        }
        // Find the closing bracket, skipping quoted field names.
        std::size_t j = i + 1;
        // A bracket between quotes belongs to the field name, as in [Ds."A]B"]. An unclosed quote
        // therefore runs to the end and is reported as a missing bracket.
        bool quoted = false;
        while (j < text.size() && (quoted || text[j] != u']')) {
            if (text[j] == u'"')
                quoted = !quoted;
            ++j;
        }
        if (j >= text.size())
            Bad(text.substr(i + 1), "falta el corchete de cierre");
        // Pending literal text goes out first to keep the order: "Página: [PAGE#]" gives a
        // literal, then a page segment. Adjacent expressions get no empty literal between them.
        if (!lit.empty()) {
            out.push_back({TextSegment::Literal, lit, {}, {}, 0});
            lit.clear();
        }
        out.push_back(ParseExpression(text.substr(i + 1, j - i - 1)));
        i = j + 1;
    }
    if (!lit.empty())
        out.push_back({TextSegment::Literal, lit, {}, {}, 0});
    return out;
}

} // namespace zrep
