#pragma once
// The change history (table GN_HISTO): one row per applied row of a change set, written in the
// change set's own transaction, so a refused or rolled-back change set leaves none.
//
// Each history row records when (server time), who (user code), from where (client address),
// the table, the row's key, the operation and, per changed column, its value before and after.
// Each company has its own chain (NUM_CADE, the company's code; 0 for a row without one): its
// rows are numbered 1, 2, ... and HAS_HIST is the generic hash (BLAKE2b, 32 bytes, in
// hexadecimal) of the row's content and of the previous row's hash in that chain. A chain's row
// of GN_HISTC holds the number, hash and time of its last history row; writers lock it, so a
// company's rows are numbered in commit order and their times never go back, and writers of
// different companies do not wait for each other. A row edited, removed or added behind the
// server's back breaks its chain from there on (VerifyHistory). Databases of schema 3 and 4 had
// one chain for all companies; the upgrade to 5 checks it and chains its rows per company.
//
// Texts of values (CAM_HIST, LLA_REGI): a comma text (the platform's rule). A value is "" when
// null, else "=" followed by its text: integers in decimal, floats as the shortest text that reads
// back exactly, dates as "YYYY-MM-DD HH:MM:SS.mmm", text as written, binary data in hexadecimal.
// CAM_HIST lists column, before, after for each column; LLA_REGI the key values in key order.
#include "platform/core/datetime.h"
#include "platform/core/variant.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zsrv {

class IStoreConnection;
struct TableDef;
enum class ColKind : std::uint8_t;

// Operation codes of OPE_HIST.
inline constexpr char16_t kHistCreated = u'A';  // row inserted
inline constexpr char16_t kHistModified = u'M'; // row updated
inline constexpr char16_t kHistDeleted = u'E';  // row deleted
inline constexpr char16_t kHistInitial = u'I';  // row found when the history began

// The tables whose changes the history keeps (those a provider edits).
bool KeepsHistory(const TableDef& t);

// The server's clock for history times (local time, to the millisecond); tests give their own.
using ServerClock = std::function<TDateTime()>;

struct HistoryChange {
    const char* Column; // a column of the entry's table
    ColKind Kind;
    Variant Before, After;
};

struct HistoryEntry {
    const TableDef* Table = nullptr;
    Variant Company;          // COD_EMPR of the row, or Null
    std::vector<Variant> Key; // key values in key order (before the change)
    char16_t Operation = kHistModified;
    std::vector<HistoryChange> Changes;
};

// Who made a change set and from where.
struct ChangeOrigin {
    UnicodeString UserCode;
    std::string Address;
    const ServerClock* Clock = nullptr; // null: the system's local time
};

// Appends the entries inside the caller's open transaction, all with one time (the clock's,
// never before the last row's). Raises EStoreError.
void WriteHistory(IStoreConnection& c, const std::vector<HistoryEntry>& entries,
                  const ChangeOrigin& origin);

// Starts the history of a database that had none: an "initial" entry for every row of every
// table that keeps history, with all its non-null columns as after values. Inside the caller's
// transaction; GN_HISTO and GN_HISTC must exist and be empty.
void WriteInitialHistory(IStoreConnection& c, const ChangeOrigin& origin);

// The text of a value in CAM_HIST and LLA_REGI (see above), and back for a column of kind k
// (false when the text is not a value of that kind).
UnicodeString HistoryValueText(const Variant& v, ColKind k);
bool ParseHistoryValue(std::u16string_view text, ColKind k, Variant& out);

struct HistoryCheck {
    bool Intact = true;
    std::int64_t Rows = 0;     // history rows read
    std::int32_t Chain = 0;    // the chain (company) of the first row that does not match
    std::int64_t FirstBad = 0; // number of the first row that does not match (0: none)
    UnicodeString Message;     // Spanish, naming that row or what is missing
};

// Walks each chain from its first row. Raises EStoreError when the database has no history.
HistoryCheck VerifyHistory(IStoreConnection& c);

// The upgrade of a schema 3 or 4 history (one chain) to one chain per company, inside the
// caller's transaction: the rows keep their order and content, numbered and hashed anew within
// their company's chain. Raises EStoreError, changing nothing, when the one chain does not verify.
void ChainHistoryPerCompany(IStoreConnection& c);

} // namespace zsrv
