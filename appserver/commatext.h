#pragma once
// The texts that server methods take and give back as lists follow the platform's comma-text rule
// (TStringList::SetCommaText / CommaText); these are that rule on plain vectors.
#include "platform/core/ustring.h"
#include <vector>

namespace zsrv {

std::vector<UnicodeString> SplitCommaText(std::u16string_view text);
// The inverse: SplitCommaText gives the same items back.
UnicodeString JoinCommaText(const std::vector<UnicodeString>& items);

} // namespace zsrv
