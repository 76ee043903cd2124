#pragma once
// The store: the only code that knows which database product holds the tables. Everything above
// it (query compiler, resolver, login) writes portable SQL through a SqlDialect, binds every value
// through IStatement and reads typed values back; a second product (PostgreSQL) is one more
// implementation of these three interfaces and its dialect.
//
// Values cross the store as Variants already converted to the column's kind by the caller:
// SmallInt/Integer as integers, Float as double, DateTime as TDateTime, text as UnicodeString,
// Blob as Blob, Null as Null. How a product keeps them (SQLite: dates as ISO text) stays inside.
//
// What a product must keep the same: dates to the millisecond (a value read and sent back as an
// original must compare equal); text kept as written, never padded; LIKE matching letter case
// exactly with no escape character; UPPER raising accented letters; a failed statement inside a
// change set undoing only itself (BeginRow/RollbackRow: a savepoint where the product aborts
// the whole transaction); errors classified into StoreErrorKind; BeginWrite waiting for another
// writer up to the busy timeout. Statements arrive with the dialect's own placeholders, numbered
// in the order their values are bound.
#include "appserver/lrucache.h"
#include "appserver/store/schema.h"
#include "platform/core/exceptions.h"
#include "platform/core/variant.h"
#include "platform/data/packet.h"
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zsrv {

// What went wrong in the database, as far as the resolver needs to tell the user.
enum class StoreErrorKind : std::uint8_t {
    Unique,     // duplicate primary or unique key
    NotNull,    // required column left null
    Check,      // a check constraint (width, range) refused the value
    ForeignKey, // references a missing row, or is referenced by one
    Busy,       // another writer held the database past the busy timeout
    Schema,     // missing table, wrong version, not a database of ours
    Other
};

// Raised by the store. The message is Spanish and never holds a value of the row or a secret;
// Detail() is the product's own text (constraint and column names), for diagnostics.
class EStoreError : public EServerError {
public:
    EStoreError(StoreErrorKind kind, UnicodeString message, std::string detail = {})
        : EServerError(std::move(message)), kind_(kind), detail_(std::move(detail)) {}
    StoreErrorKind Kind() const noexcept { return kind_; }
    const std::string& Detail() const noexcept { return detail_; }

private:
    StoreErrorKind kind_;
    std::string detail_;
};

// The SQL a product spells its own way. Statements are otherwise written in the common subset
// (SELECT/INSERT/UPDATE/DELETE, AND/OR/NOT, =, <>, <, >, BETWEEN, IS NULL, IN, UPPER, ABS).
class SqlDialect {
public:
    virtual ~SqlDialect() = default;
    // The n-th parameter marker of a statement, n from 1 ("?" or "$n").
    virtual std::string Placeholder(int n) const = 0;
    // The column's type in CREATE TABLE (without NULL/CHECK clauses).
    virtual std::string ColumnType(const ColumnDef& c) const = 0;
    // Text after the closing parenthesis of CREATE TABLE ("" or product options).
    virtual std::string TableOptions(const TableDef& t) const = 0;
    // `value` [NOT] LIKE `pattern`, matching letter case exactly and with no escape character
    // (only % and _ are special), and the bound pattern text translated for that expression.
    virtual std::string Like(const std::string& value, const std::string& pattern,
                             bool negated) const = 0;
    virtual UnicodeString LikePattern(std::u16string_view likePattern) const = 0;
    // What ends a SELECT that locks its rows until the transaction ends (" FOR UPDATE"), or ""
    // where a write transaction already keeps every other writer out.
    virtual std::string LockForUpdate() const = 0;
};

class StatementLease;

// A prepared statement. Parameters are bound by position from 0.
class IStatement {
public:
    virtual ~IStatement() = default;
    virtual void Bind(int index, const Variant& value) = 0;
    // Runs or continues the statement: true while a row is ready to read. Raises EStoreError.
    virtual bool Step() = 0;
    // The i-th column of the current row as a value of kind k (Null when the column is null).
    virtual Variant Column(int i, ColKind k) const = 0;
    // Reads `count` columns of the current row into out (appended), column i as kinds[i].
    virtual void ReadRow(const ColKind* kinds, int count, PacketRow& out) const = 0;
    // Rows written by the last INSERT/UPDATE/DELETE that ran to completion.
    virtual std::int64_t Changes() const = 0;
    // Ready to run again; bindings cleared.
    virtual void Reset() noexcept = 0;
    bool Leased() const noexcept { return leased_; }

private:
    friend class StatementLease;
    bool leased_ = false;
};

// A statement taken from a connection's cache for one use; resets it when it goes out of scope.
// When the cached statement is already leased (a nested use of the same SQL), the lease owns a
// fresh one instead.
class StatementLease {
public:
    StatementLease(IStatement* cached, std::unique_ptr<IStatement> owned);
    StatementLease(StatementLease&& o) noexcept;
    StatementLease& operator=(StatementLease&&) = delete;
    ~StatementLease();
    IStatement* operator->() const { return stmt_; }
    IStatement& operator*() const { return *stmt_; }

private:
    IStatement* stmt_;
    std::unique_ptr<IStatement> owned_;
};

// One connection to the database, used by one thread at a time (a session, or the login path).
class IStoreConnection {
public:
    virtual ~IStoreConnection() = default;
    virtual const SqlDialect& Dialect() const = 0;
    // A prepared statement for `sql`, kept for reuse by this connection. Raises EStoreError.
    virtual StatementLease Prepare(const std::string& sql) = 0;
    // Runs `sql` that takes no parameters and returns no rows (DDL, product settings).
    virtual void Execute(const std::string& sql) = 0;
    virtual bool TableExists(const std::string& table) = 0;
    // True when the database holds no table at all.
    virtual bool IsEmpty() = 0;
    // A write transaction: waits for another writer up to the busy timeout, then raises
    // EStoreError(Busy). Commit makes it durable before returning.
    virtual void BeginWrite() = 0;
    // A read-only transaction that sees the database as one moment holds it, whatever writers
    // commit meanwhile (and keeps none of them waiting); ends with Rollback.
    virtual void BeginSnapshot() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    virtual bool InTransaction() const = 0;
    // Around each row of a change set: after RollbackRow the transaction goes on as it was before
    // BeginRow (a product that aborts the whole transaction on an error uses a savepoint here).
    virtual void BeginRow() = 0;
    virtual void EndRow() = 0;
    virtual void RollbackRow() = 0;
    // What its kept prepared statements hold now (see StatementCache).
    virtual CacheUse StatementCacheUse() const = 0;
};

struct StoreOptions {
    int BusyTimeoutMs = 10000;
    bool Create = false; // create the database when it does not exist yet
};

// A database. Thread-safe: every thread or session takes its own connection.
class IStore {
public:
    virtual ~IStore() = default;
    virtual std::unique_ptr<IStoreConnection> Connect() = 0;
    // The URI it was opened with ("sqlite:/path/file.db").
    virtual const UnicodeString& Uri() const = 0;
};

// Opens the database named by `uri`: "sqlite:PATH" or "postgresql://..." (see pgstore.h). Raises
// EServerError for an unknown scheme and EStoreError when the database cannot be opened. Does not
// check or migrate the schema.
std::shared_ptr<IStore> OpenStore(const UnicodeString& uri, const StoreOptions& options = {});

// A connection's prepared statements by SQL text, the least recently used going first past
// either limit (see LruCache). A statement counts its text and what its compiled form holds
// (in this process for SQLite, in the database's own process for PostgreSQL), so that a few
// statements of long texts cannot pin what a few hundred ordinary ones would. A statement leased
// now never goes; a nested use of the same SQL gets a fresh statement that is not kept.
inline constexpr CacheLimits kStatementCacheLimits{512, 4u << 20};

template <class Statement> class StatementCache {
public:
    explicit StatementCache(CacheLimits limits = kStatementCacheLimits) : cache_(limits) {}

    // The kept statement for `sql` when it is free; else one from make(sql, keep), kept (keep
    // true) and counted as its text and bytes(statement). A statement that leaves the cache is
    // handed to evicted(statement) first.
    template <class Make, class Bytes, class Evicted>
    StatementLease Lease(const std::string& sql, Make&& make, Bytes&& bytes, Evicted&& evicted) {
        if (auto* kept = cache_.Find(sql)) {
            if (!(*kept)->Leased())
                return StatementLease(kept->get(), nullptr);
            return StatementLease(nullptr, make(sql, false));
        }
        std::unique_ptr<Statement> made = make(sql, true);
        const std::size_t size = kEntryBytes + sql.size() + bytes(*made);
        auto* kept = cache_.Put(
            sql, std::move(made), size, [](const auto& s) { return s->Leased(); },
            [&](auto& s) { evicted(*s); });
        return StatementLease(kept->get(), nullptr);
    }

    CacheUse Use() const { return cache_.Use(); }
    void Clear() { cache_.Clear(); }

private:
    static constexpr std::size_t kEntryBytes = 128; // the entry's list and index nodes
    LruCache<std::string, std::unique_ptr<Statement>> cache_;
};

// Runs `sql` on `c` with `values` bound in order, to completion (seeds, small writes).
void ExecuteBound(IStoreConnection& c, const std::string& sql, const std::vector<Variant>& values);

} // namespace zsrv
