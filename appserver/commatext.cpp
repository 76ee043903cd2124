/*
 * Converts between comma text and vectors through a temporary TStringList, so both directions
 * follow that class's own parsing and formatting.
 */
#include "appserver/commatext.h"
#include "platform/core/stringlist.h"

namespace zsrv {

std::vector<UnicodeString> SplitCommaText(std::u16string_view text) {
    TStringList list;
    list.SetCommaText(text);
    return list.Items();
}

UnicodeString JoinCommaText(const std::vector<UnicodeString>& items) {
    TStringList list;
    for (const UnicodeString& item : items)
        list.Add(item);
    return list.CommaText();
}

} // namespace zsrv
