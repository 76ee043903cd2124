#pragma once
// The change history (table GN_HISTO): one row per applied row of a change set, written in the
// change set's own transaction, so a refused or rolled-back change set leaves none.
//
// Each history row records when (server time), who (user code), from where (client address),
// the table, the row's key, the operation and, per changed column, its value before and after.
// Each company has its own chain (NUM_CADE, the company's code; 0 for a row without one): its
// rows are numbered 1, 2, ... and HAS_HIST is the keyed generic hash (BLAKE2b, 32 bytes, in
// hexadecimal) of the row's content and of the previous row's hash in that chain, keyed by a
// secret the database does not hold (historykey.h), so whoever can write the database but not
// read the key cannot make a row that verifies. A chain's row of GN_HISTC holds the number, hash
// and time of its last history row; writers lock it, so a company's rows are numbered in commit
// order and their times never go back, and writers of different companies do not wait for each
// other. A row edited, removed or added behind the server's back breaks its chain from there on;
// rows removed from the end together with the head show against the witness (witness.h), and
// table rows changed around the history show when the history is replayed (VerifyHistory).
//
// Schemas: 3 and 4 had one chain for all companies, unkeyed; 5 and 6 one unkeyed chain per
// company;
// the upgrade to 7 checks those chains as they were and keys them (its rows are only as safe as
// the unkeyed chain was up to then).
//
// Texts of values (CAM_HIST, LLA_REGI): a comma text (the platform's rule). A value is "" when
// null, else "=" followed by its text: integers in decimal, floats as the shortest text that reads
// back exactly, dates as "YYYY-MM-DD HH:MM:SS.mmm", text as written, binary data in hexadecimal.
// CAM_HIST lists column, before, after for each column; LLA_REGI the key values in key order.
#include "platform/core/datetime.h"
#include "platform/core/variant.h"
#include <cstdint>
#include <functional>
#include <map>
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
inline constexpr char16_t kHistResealed = u'R'; // a break of the chain, recorded (ResealHistory)

// The secret that keys the chains (32 bytes). Empty: the unkeyed hash of schemas 3 to 6, which
// anyone who can write the database can recompute.
struct HistoryKey {
    std::vector<unsigned char> Bytes;
    bool Keyed() const { return !Bytes.empty(); }
};

// A chain's last row: as a writer left it, as the database holds it, or as a witness saw it.
struct HistoryHead {
    std::int32_t Chain = 0;
    std::int64_t Number = 0;
    std::string Hash; // hexadecimal, "" before the first row
    TDateTime When;
};

// The last head a witness saw of each chain (witness.h), by chain.
using WitnessedHeads = std::map<std::int32_t, HistoryHead>;

// What a writer checks each chain's head against once it holds its lock, before it appends to
// it; it raises to refuse the change set (the server's HistoryGuard).
class IHeadWitness {
public:
    virtual ~IHeadWitness() = default;
    virtual void CheckHead(IStoreConnection& c, const HistoryHead& locked) = 0;
};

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
// never before the last row's), hashed with `key`; each chain's locked head is first shown to
// `witness` (when given). Returns the heads the chains have then, which become theirs once the
// transaction commits. Raises EStoreError, or what `witness` raises.
std::vector<HistoryHead> WriteHistory(IStoreConnection& c, const std::vector<HistoryEntry>& entries,
                                      const ChangeOrigin& origin, const HistoryKey& key,
                                      IHeadWitness* witness = nullptr);

// Starts the history of a database that had none: an "initial" entry for every row of every
// table that keeps history, with all its non-null columns as after values, unkeyed (the upgrade
// to schema 7 keys it). Inside the caller's transaction; GN_HISTO and GN_HISTC must exist and be
// empty.
void WriteInitialHistory(IStoreConnection& c, const ChangeOrigin& origin);

// The text of a value in CAM_HIST and LLA_REGI (see above), and back for a column of kind k
// (false when the text is not a value of that kind).
UnicodeString HistoryValueText(const Variant& v, ColKind k);
bool ParseHistoryValue(std::u16string_view text, ColKind k, Variant& out);

// One thing found wrong: a chain's row that does not match, rows missing against the witness,
// a table row that differs from its history or has none.
struct HistoryFinding {
    std::int32_t Chain = 0;   // the company (its chain); 0 for what belongs to none
    std::int64_t Row = 0;     // the history row it names (0: none)
    UnicodeString Message;    // Spanish, naming the company and the row
    std::int64_t Missing = 0; // changes the witness saw that the database lacks
};

struct HistoryCheck {
    std::int64_t Rows = 0; // history rows read
    std::vector<HistoryFinding> Findings;
    // Each chain's head as the database holds it, of the chains without a finding.
    std::vector<HistoryHead> Heads;
    bool Intact() const { return Findings.empty(); }
    // Whether a finding names `chain`.
    bool Breaks(std::int32_t chain) const;
    // The first finding of `chain`, or null.
    const HistoryFinding* FirstOf(std::int32_t chain) const;
};

struct VerifyOptions {
    const HistoryKey* Key = nullptr;         // of a database of schema 7; null: unkeyed
    const WitnessedHeads* Witness = nullptr; // null: no witness to compare with
    bool Replay = true;                      // compare the tables with their history
    const std::int32_t* OnlyChain = nullptr; // one company's chain and rows only
};

// Walks each chain from its first row, with the key of `o` (a database of schema 7 needs one),
// compares each chain's head with the witness (a chain behind its witnessed head, a witnessed
// chain that is missing) and replays the history of each intact chain against the rows of the
// tables that keep it. Raises EStoreError when the database has no history.
HistoryCheck VerifyHistory(IStoreConnection& c, const VerifyOptions& o = {});

// The upgrade of a schema 3 or 4 history (one chain) to one chain per company, inside the
// caller's transaction: the rows keep their order and content, numbered and hashed anew within
// their company's chain. Raises EStoreError, changing nothing, when the one chain does not verify.
void ChainHistoryPerCompany(IStoreConnection& c);

// The upgrade to schema 7: checks every chain with the unkeyed hash, then hashes every row anew
// with `key`, inside the caller's transaction. Raises EStoreError when a chain does not verify.
// Returns each chain's head then.
std::vector<HistoryHead> KeyHistoryChains(IStoreConnection& c, const HistoryKey& key);

// Hashes `chain`'s rows anew with `key` as they stand, numbered from 1 in their order, and moves
// its head after them (a reseal's first step). Inside the caller's transaction.
HistoryHead RehashChain(IStoreConnection& c, std::int32_t chain, const HistoryKey& key);

// Records a break of `chain` as found (`findings`, `why` from whoever reseals) so that the
// history can go on: the chain's rows are hashed anew with `key` from its first row that does
// not match, a history row "R" tells what was found, and each table row of the company that
// differs from its history gets a history row that brings the history to it. Inside the
// caller's transaction; returns the chain's new head.
HistoryHead ResealHistory(IStoreConnection& c, std::int32_t chain,
                          const std::vector<HistoryFinding>& findings, const UnicodeString& why,
                          const ChangeOrigin& origin, const HistoryKey& key);

} // namespace zsrv
