#pragma once
// Applies a change set (delta) to a provider's table in one transaction.
//
// Inserts write the fields that carry pfInUpdate. Updates set the changed fields that carry
// pfInUpdate and find their row by the original values of the fields that carry pfInWhere, and
// always of the key, whatever flags the client sent; deletes find their row the same way. A row
// that no longer matches was changed or deleted by someone else and is refused, never forced.
// A refused row comes back with its message, kind and the server's current values (found by
// key). A committed change set answers with each inserted or modified row that went through as
// the server holds it then, read back in the same transaction (Applied). Past maxErrors refusals
// (0: the first; -1: no limit) the whole delta is rolled back and Committed is false. Values are
// checked against the column (type, width, range, required) before they reach the database, so a
// refusal names the column.
//
// Each applied row of a table that keeps history adds its history row (history.h) in the same
// transaction, from `origin`; so every change set, even of one row, is a transaction.
#include "appserver/history.h"
#include "appserver/providers.h"
#include "platform/data/packet.h"
#include <cstdint>
#include <vector>

namespace zsrv {

class IStoreConnection;
class HistoryGuard;

struct SessionRights {
    const std::vector<std::int16_t>* Companies = nullptr; // sorted
    UnicodeString UserCode;
    bool AllowsCompany(std::int64_t code) const;
};

// Raises EServerError (nothing written) for a read-only provider, a malformed delta, a field the
// table lacks, or a database that stays busy; every other problem is a refused row.
// The history is keyed and its heads checked by `guard`, which learns of the heads once the
// change set commits; a refused head raises its EServerError, nothing written.
ApplyResult ApplyDelta(IStoreConnection& c, const ProviderDef& p, const Delta& delta,
                       std::int32_t maxErrors, const SessionRights& rights,
                       const ChangeOrigin& origin, HistoryGuard& guard);

// One provider's delta in ApplyDeltas; both pointers outlive the call.
struct ProviderChanges {
    const ProviderDef* Provider = nullptr;
    const Delta* Changes = nullptr;
};

// Applies several providers' deltas in one transaction, all or nothing, in the order given, each
// row as ApplyDelta applies it (same checks and rights), the history of all of them written as
// one change set. The first refused row rolls everything back: every result's Committed is false
// and that row is in the result of its delta. One result per delta; committed, each carries its
// rows as ApplyDelta's does (Applied). Raises as ApplyDelta does,
// nothing written.
std::vector<ApplyResult> ApplyDeltas(IStoreConnection& c,
                                     const std::vector<ProviderChanges>& deltas,
                                     const SessionRights& rights, const ChangeOrigin& origin,
                                     HistoryGuard& guard);

// A value for a column that is written: converted to the column's kind, or a refusal code
// (kErrInvalid, kErrOutOfRange, kErrTooLong) when it does not fit. Null stays Null.
std::int32_t WriteValue(const Variant& v, const ColumnDef& col, Variant& out);

} // namespace zsrv
