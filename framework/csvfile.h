#pragma once
// The suite's CSV export: UTF-8 with its byte-order mark, ";" between values, CR LF after each
// line, a value quoted (its quotes doubled) when it holds ";", a quote or a line end.
#include "platform/core/ustring.h"
#include <vector>

// Writes `lines` (the titles first) to `path`, replacing it. Raises Exception naming the file
// when it cannot be written.
void WriteCsvFile(const UnicodeString& path, const std::vector<std::vector<UnicodeString>>& lines);
