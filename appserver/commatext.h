#pragma once
// The comma-text rule of the platform's string lists, for the texts that server methods take and
// give back: items separated by commas; outside double quotes blanks and control characters end
// an item too and are skipped around items; a quoted item keeps commas and blanks, loses its
// quotes and turns a doubled quote into one; a comma at the start, between two commas or at the
// end gives an empty item; an empty or blank text gives no item.
#include "platform/core/ustring.h"
#include <vector>

namespace zsrv {

std::vector<UnicodeString> SplitCommaText(std::u16string_view text);
// The inverse: items with a blank, control character, comma or quote are quoted; a list of one
// empty item is written "\"\"".
UnicodeString JoinCommaText(const std::vector<UnicodeString>& items);

} // namespace zsrv
