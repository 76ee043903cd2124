#pragma once
// Prepared pages in a file of our own (".zvp"): what the preview shows, kept to be looked at or
// printed again later without the data. A QDataStream after a mark and a version; images and
// fonts travel whole, so a file opens on a machine without the report's data.
#include "platform/report/prepared.h"
#include <QString>

namespace zrep {

inline constexpr const char* kPreparedFileSuffix = "zvp";

// Writes report to path, replacing it. Raises EReportError naming the file when it cannot.
void SavePrepared(const PreparedReport& report, const QString& path);
// Reads what SavePrepared wrote. Raises EReportError when the file cannot be read or is not one
// (another kind of file, a newer version, cut short).
PreparedReport LoadPrepared(const QString& path);

} // namespace zrep
