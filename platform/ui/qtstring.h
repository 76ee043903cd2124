#pragma once
// UnicodeString <-> QString: both are UTF-16, so these copy without converting.
#include "platform/core/ustring.h"
#include <QString>

inline QString ToQString(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

inline UnicodeString FromQString(const QString& s) {
    return UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()),
                         static_cast<std::size_t>(s.size()));
}
