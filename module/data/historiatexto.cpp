/*
 * Translates between typed values and the text forms of the server's change history, so that rows
 * can be rebuilt from it. TextoHistoria and ValorHistoria are the two directions for a single
 * value, ItemsHistoria splits a comma text into its items, and ColumnaHistoria finds where a field
 * sits in a packet before its rows are read.
 */
#include "module/data/historiatexto.h"
#include "platform/core/datetime.h"
#include "platform/core/exceptions.h"
#include "platform/core/stringlist.h"
#include <charconv>

// A value as the history writes it: "" for none, else "=" and its text.
UnicodeString TextoHistoria(const Variant& v) {
    if (v.IsNullOrEmpty())
        return {};
    if (v.Type() == VarType::Date) {
        char iso[dt::kIsoLength];
        dt::FormatIso(v.AsDateTime(), iso);
        // The length comes from sizeof, so the whole buffer is taken and no terminator is looked
        // for.
        return u"=" + ustr::FromUtf8(std::string_view(iso, sizeof iso));
    }
    if (v.Type() == VarType::SmallInt || v.Type() == VarType::Integer || v.Type() == VarType::Int64)
        return u"=" + ustr::IntToStr(v.AsInt64());
    return u"=" + v.AsString();
}

// The history's text of a value back as a value of `type`.
Variant ValorHistoria(const UnicodeString& text, TFieldType type) {
    // The sign tells an empty text from no value: "=" read as ftString gives an empty string,
    // while "" gives Null.
    if (text.empty() || text[0] != u'=')
        return Variant::Null();
    const std::u16string_view s = std::u16string_view(text).substr(1);
    const std::string utf8 = ustr::ToUtf8(s);
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger: {
        std::int64_t i = 0;
        std::from_chars(utf8.data(), utf8.data() + utf8.size(), i);
        if (type == TFieldType::ftSmallint)
            return Variant(static_cast<std::int16_t>(i));
        return Variant(static_cast<std::int32_t>(i));
    }
    case TFieldType::ftFloat: {
        double d = 0;
        std::from_chars(utf8.data(), utf8.data() + utf8.size(), d);
        return Variant(d);
    }
    case TFieldType::ftDateTime: {
        TDateTime t;
        if (dt::TryParseIso(utf8, t))
            return Variant(t);
        // A date that does not parse is handed back as text, so a date column can yield a String
        // variant.
        return Variant(UnicodeString(s));
    }
    default:
        return Variant(UnicodeString(s));
    }
}

std::vector<UnicodeString> ItemsHistoria(const UnicodeString& commaText) {
    TStringList list;
    list.SetCommaText(commaText);
    return list.Items();
}

std::size_t ColumnaHistoria(const DataPacket& p, std::u16string_view name) {
    for (std::size_t i = 0; i < p.Fields.size(); ++i)
        if (ustr::SameTextAZ(p.Fields[i].Name, name))
            return i;
    throw EServerError(u"El historial de cambios del servidor no tiene la columna " +
                       UnicodeString(name) + u".");
}
