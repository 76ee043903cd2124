#pragma once
// The texts of the server's change history (table GN_HISTO, provider DtsPGnHisto) on the client:
// a value is "" when there was none, else "=" and its text (integers in decimal, dates as
// "YYYY-MM-DD HH:MM:SS.mmm", text as written); a row's key (LLA_REGI) is a comma text of its key
// values in key order, its changes (CAM_HIST) a comma text of column, before and after.
#include "platform/core/variant.h"
#include "platform/data/packet.h"
#include <vector>

// A value as the history writes it.
UnicodeString TextoHistoria(const Variant& v);
// The history's text of a value back as a value of `type` (Null for "").
Variant ValorHistoria(const UnicodeString& text, TFieldType type);
// The items of a comma text.
std::vector<UnicodeString> ItemsHistoria(const UnicodeString& commaText);
// The column `name` of a packet of DtsPGnHisto; raises EServerError when the server sent none.
std::size_t ColumnaHistoria(const DataPacket& p, std::u16string_view name);
