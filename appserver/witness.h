#pragma once
// The witness of a database's change history: an append-only text file outside the database
// (beside the history's key, historykey.h) where the server writes each chain's head, so that
// rows removed from the end of a chain together with its head, or a whole chain, still show.
// One line per witnessed head:
//   company TAB row number TAB hash TAB time (YYYY-MM-DD HH:MM:SS.mmm) [TAB resellado]
// A line marked "resellado" starts that chain's witness again (a break recorded with
// ResealHistory). Lines are appended whole (O_APPEND) and synced, so several processes may write
// to one file; a copy of it may be kept anywhere and checked against (verify --witness).
#include "appserver/history.h"
#include <string>
#include <vector>

namespace zsrv {

// Appends `heads` (made owner-only when it is new). Raises EServerError when it cannot.
void AppendWitness(const std::string& file, const std::vector<HistoryHead>& heads,
                   bool resealed = false);

// The last head witnessed of each chain: the furthest one since its last reseal. A file that
// does not exist gives none (`exists` false). Raises EServerError for a file that cannot be read
// or a line that is not a witness's.
WitnessedHeads ReadWitness(const std::string& file, bool* exists = nullptr);

} // namespace zsrv
