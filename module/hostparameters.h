#pragma once
// The host's parameter string: split into items at blanks, an item may be quoted to hold blanks,
// and the first item that begins with AND (letters in any case) is kept apart.
#include "platform/core/stringlist.h"
#include <memory>

// Splits text into a new list of trimmed items, in order, duplicates kept. Every item whose upper
// case begins with "AND" leaves the list, and text ends holding the first of them (empty when
// there is none). Never raises; any length is split.
//
// Details: only blanks (U+0020) separate items, a tab or other white space stays inside one; a
// text that begins with a blank gives an empty first item. An item that opens with a double quote
// runs to the next quote, blanks included, and loses its quotes (no closing quote: an empty item,
// and the rest is split as usual); text right after the closing quote starts the next item. A
// quote inside an item that did not open with one is dropped.
std::unique_ptr<TStringList> ParseHostParameters(UnicodeString& text);
