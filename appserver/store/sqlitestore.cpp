#include "appserver/store/sqlitestore.h"
#include "appserver/store/isodate.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zsrv {
namespace {

// Maps one UTF-16 unit to one unit, so the text keeps its length. Units outside the ranges below,
// surrogate halves included, come back unchanged.
char16_t UpperChar(char16_t c) {
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 32);
    // ß (0xDF) falls here and stays as it is, since its capital form SS would need two units.
    if (c < 0xE0)
        return c;
    // Latin-1 small letters lie 0x20 above their capitals: ñ 0xF1 becomes Ñ 0xD1. The division
    // sign 0xF7 sits among them and is not a letter.
    if (c <= 0xFE)
        return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
    // ÿ has its capital outside Latin-1, at 0x178, so the subtraction above would give the wrong
    // character.
    if (c == 0xFF)
        return 0x178;
    // In these blocks capitals are even and the small letter follows: 0x101 becomes 0x100, while
    // 0x100 stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    // Here the parity is the other way round, with capitals odd: 0x13A becomes 0x139. Merging this
    // with the test above would turn capitals into unrelated letters.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c : static_cast<char16_t>(c - 1);
    return c;
}

// SQLite calls this for UPPER(x) on connections that registered it. NULL gives NULL, as SQL
// expects; other values are read as UTF-8 text, raised unit by unit and written back.
void UpperFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // Asked after sqlite3_value_text, so that the count belongs to the UTF-8 form just produced.
    int bytes = sqlite3_value_bytes(argv[0]);
    UnicodeString w =
        ustr::FromUtf8(std::string_view(text ? text : "", static_cast<size_t>(bytes)));
    for (auto& c : w)
        c = UpperChar(c);
    std::string out = ustr::ToUtf8(w);
    // SQLITE_TRANSIENT makes SQLite copy the bytes now, because `out` is gone when the function
    // returns.
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// Needs an extended result code: the cases below tell one constraint from another, which the
// primary code cannot. The detail text is copied out of the handle first, so a caller may close
// the handle afterwards. `db` may be null when opening failed before a handle existed.
EStoreError ErrorFrom(sqlite3* db, int rc) {
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    switch (rc) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        return EStoreError(StoreErrorKind::Unique, u"Ya existe un registro con la misma llave.",
                           detail);
    case SQLITE_CONSTRAINT_NOTNULL:
        return EStoreError(StoreErrorKind::NotNull, u"Falta un valor obligatorio.", detail);
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_CONSTRAINT_DATATYPE:
        return EStoreError(StoreErrorKind::Check, u"Un valor no cabe en su campo.", detail);
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return EStoreError(StoreErrorKind::ForeignKey,
                           u"El registro no cumple una relación con otra tabla.", detail);
    default:
        break;
    }
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xFF is 5, SQLITE_BUSY. This catches the variants of busy and locked together.
    int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return EStoreError(StoreErrorKind::Busy,
                           u"La base de datos está ocupada por otro usuario; intente de nuevo.",
                           detail);
    return EStoreError(StoreErrorKind::Other,
                       u"Error de la base de datos: " + ustr::FromUtf8(detail), detail);
}

class SqliteDialect final : public SqlDialect {
public:
    // The number is dropped because plain markers count by position, so values must be bound in
    // the order their markers appear in the SQL.
    std::string Placeholder(int) const override { return "?"; }
    // STRICT tables accept only a few type names, so a declared width cannot be part of the type.
    // Dates join the text kinds in the default case.
    std::string ColumnType(const ColumnDef& c) const override {
        switch (c.Kind) {
        case ColKind::SmallInt:
        case ColKind::Integer:
            return "INTEGER";
        case ColKind::Float:
            return "REAL";
        case ColKind::Blob:
            return "BLOB";
        default:
            return "TEXT";
        }
    }
    // WITHOUT ROWID stores the rows in the primary key's own tree, so SQLite refuses the table
    // unless it declares a primary key.
    std::string TableOptions(const TableDef&) const override { return "STRICT, WITHOUT ROWID"; }
    // GLOB matches case exactly, as LIKE does elsewhere; the pattern is translated to it.
    std::string Like(const std::string& value, const std::string& pattern,
                     bool negated) const override {
        // The pattern bound here must have passed through LikePattern; otherwise % and _ would
        // match only themselves.
        return value + (negated ? " NOT GLOB " : " GLOB ") + pattern;
    }
    std::string LockForUpdate() const override { return {}; }
    // Swaps the LIKE wildcards for GLOB's and wraps GLOB's own special characters in a
    // one-character class so that they match literally. For example, a%b_* becomes a*b?[*]. A
    // closing bracket needs no wrapping, since it is special only after an opening one.
    UnicodeString LikePattern(std::u16string_view p) const override {
        UnicodeString out;
        out.reserve(p.size() + 4);
        for (char16_t c : p) {
            switch (c) {
            case u'%':
                out += u'*';
                break;
            case u'_':
                out += u'?';
                break;
            case u'*':
                out += u"[*]";
                break;
            case u'?':
                out += u"[?]";
                break;
            case u'[':
                out += u"[[]";
                break;
            default:
                out += c;
            }
        }
        return out;
    }
};

const SqliteDialect& Dialect() {
    static const SqliteDialect d;
    return d;
}

class SqliteStatement final : public IStatement {
public:
    // Takes ownership of `st` and finalizes it; `db` is only borrowed and must outlive this
    // object.
    SqliteStatement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    ~SqliteStatement() override { sqlite3_finalize(st_); }
    // This object and the compiled statement, its text included.
    std::size_t MemoryBytes() const {
        // The cache asks for this once, when it stores the statement, so later growth of scratch_
        // is not counted.
        return sizeof(*this) + scratch_.capacity() +
               static_cast<std::size_t>(sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_MEMUSED, 0));
    }

    // Callers count parameters from 0 and SQLite from 1. A statement that has been stepped must be
    // reset before it is bound again, or SQLite refuses the call.
    void Bind(int index, const Variant& v) override {
        int i = index + 1, rc = SQLITE_OK;
        switch (v.Type()) {
        case VarType::Empty:
        case VarType::Null:
            rc = sqlite3_bind_null(st_, i);
            break;
        case VarType::Boolean:
            rc = sqlite3_bind_int(st_, i, v.AsBoolean() ? 1 : 0);
            break;
        case VarType::SmallInt:
        case VarType::Integer:
        case VarType::Int64:
            rc = sqlite3_bind_int64(st_, i, v.AsInt64());
            break;
        case VarType::Double:
            rc = sqlite3_bind_double(st_, i, v.AsDouble());
            break;
        case VarType::Date:
            // scratch_ is reused by the next text or date bound, so SQLite has to take its own
            // copy.
            FormatIsoDate(v.AsDateTime(), scratch_);
            rc = sqlite3_bind_text(st_, i, scratch_.data(), static_cast<int>(scratch_.size()),
                                   SQLITE_TRANSIENT);
            break;
        case VarType::String:
            scratch_ = ustr::ToUtf8(v.AsString());
            rc = sqlite3_bind_text(st_, i, scratch_.data(), static_cast<int>(scratch_.size()),
                                   SQLITE_TRANSIENT);
            break;
        case VarType::Blob: {
            const Blob& b = v.AsBlob();
            // An empty vector has no data pointer, and a null pointer would bind NULL.
            rc = b.empty() ? sqlite3_bind_zeroblob(st_, i, 0)
                           : sqlite3_bind_blob64(st_, i, b.data(), b.size(), SQLITE_TRANSIENT);
            break;
        }
        case VarType::Array:
            throw EStoreError(StoreErrorKind::Other, u"Un arreglo no puede ser un valor de campo.");
        }
        if (rc != SQLITE_OK)
            throw ErrorFrom(db_, rc);
    }

    // After false the caller must stop or Reset: another call would run the statement again from
    // the start.
    bool Step() override {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            // SQLite keeps this count from the connection's latest INSERT, UPDATE or DELETE, so it
            // means something only when this statement was one of those. It is saved here, before
            // another statement can change it.
            changes_ = sqlite3_changes64(db_);
            return false;
        }
        throw ErrorFrom(db_, sqlite3_extended_errcode(db_));
    }

    // Valid only while the last Step returned true. The null test comes first because reading a
    // column as another type can change what sqlite3_column_type reports.
    Variant Column(int i, ColKind k) const override {
        if (sqlite3_column_type(st_, i) == SQLITE_NULL)
            return Variant::Null();
        switch (k) {
        case ColKind::SmallInt:
            return Variant(static_cast<std::int16_t>(sqlite3_column_int(st_, i)));
        case ColKind::Integer:
            return Variant(static_cast<std::int32_t>(sqlite3_column_int64(st_, i)));
        case ColKind::Float:
            return Variant(sqlite3_column_double(st_, i));
        case ColKind::DateTime: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
            int n = sqlite3_column_bytes(st_, i);
            TDateTime t;
            if (!ParseIsoDate(std::string_view(p, static_cast<size_t>(n)), t))
                throw EStoreError(StoreErrorKind::Other,
                                  u"La base de datos tiene una fecha con formato no válido.");
            return Variant(t);
        }
        case ColKind::FixedChar:
        case ColKind::VarChar: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
            int n = sqlite3_column_bytes(st_, i);
            return Variant(ustr::FromUtf8(std::string_view(p, static_cast<size_t>(n))));
        }
        case ColKind::Blob: {
            // A blob of length zero yields a null pointer here; with n = 0 the range is empty and
            // the result is an empty Blob, distinct from Null.
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, i));
            int n = sqlite3_column_bytes(st_, i);
            return Variant(Blob(p, p + n));
        }
        }
        return Variant::Null();
    }

    void ReadRow(const ColKind* kinds, int count, PacketRow& out) const override {
        out.reserve(out.size() + static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            out.push_back(Column(i, kinds[i]));
    }

    std::int64_t Changes() const override { return changes_; }

    void Reset() noexcept override {
        // The error code returned here repeats the failure of the last Step, which already raised
        // it. Bindings survive a reset, so they are cleared separately and old values cannot reach
        // the next use.
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_;
    std::string scratch_;
    std::int64_t changes_ = 0;
};

class SqliteConnection final : public IStoreConnection {
public:
    SqliteConnection(const std::string& path, const StoreOptions& o, bool create) {
        // NOMUTEX leaves out SQLite's locking on the handle, which is why one connection serves
        // one thread at a time. EXRESCODE makes calls return the extended codes that ErrorFrom
        // switches on.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
        if (create)
            flags |= SQLITE_OPEN_CREATE;
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            EStoreError e = (rc & 0xFF) == SQLITE_CANTOPEN
                                ? EStoreError(StoreErrorKind::Schema,
                                              u"No se puede abrir la base de datos '" +
                                                  ustr::FromUtf8(path) + u"'.",
                                              db_ ? sqlite3_errmsg(db_) : "")
                                : ErrorFrom(db_, rc);
            // A failed open can still leave a handle to release. The error is built before this,
            // because its text is read from that handle.
            sqlite3_close(db_);
            throw e;
        }
        sqlite3_busy_timeout(db_, o.BusyTimeoutMs);
        try {
            Execute("PRAGMA journal_mode=WAL");
            Execute("PRAGMA synchronous=FULL");
            // SQLite keeps this setting per connection and ignores it inside a transaction, so it
            // is made here, before any can begin.
            Execute("PRAGMA foreign_keys=ON");
        } catch (...) {
            // The destructor does not run when a constructor throws, so the handle is closed by
            // hand.
            sqlite3_close(db_);
            throw;
        }
        // Replaces the built-in one-argument upper, which raises only ASCII letters. The
        // registration belongs to this handle and has to be made for each connection.
        sqlite3_create_function_v2(db_, "upper", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   UpperFunction, nullptr, nullptr, nullptr);
    }

    ~SqliteConnection() override {
        // Members are destroyed after this body, so the statements are finalized here by hand;
        // otherwise sqlite3_close_v2 would leave the database open until the last one went.
        cache_.Clear();
        begin_.reset();
        commit_.reset();
        sqlite3_close_v2(db_);
    }

    // The qualifier is needed: a bare Dialect() would find this method and call itself without
    // end.
    const SqlDialect& Dialect() const override { return zsrv::Dialect(); }

    // Kept and one-use statements are compiled alike, and eviction needs no extra work because the
    // destructor finalizes. A lease on a kept statement must end before the connection does, since
    // the cache owns it.
    StatementLease Prepare(const std::string& sql) override {
        return cache_.Lease(
            sql, [this](const std::string& text, bool) { return Compile(text); },
            [](const SqliteStatement& st) { return st.MemoryBytes(); }, [](SqliteStatement&) {});
    }

    CacheUse StatementCacheUse() const override { return cache_.Use(); }

    void Execute(const std::string& sql) override {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        // The message copy is not needed: ErrorFrom reads the same text from the handle.
        sqlite3_free(err);
        if (rc != SQLITE_OK)
            throw ErrorFrom(db_, sqlite3_extended_errcode(db_));
    }

    // The comparison respects letter case, so the name must be spelled as it was in CREATE TABLE.
    bool TableExists(const std::string& table) override {
        auto st = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        st->Bind(0, Variant(ustr::FromUtf8(table)));
        return st->Step();
    }

    bool IsEmpty() override {
        auto st = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table'");
        return !st->Step();
    }

    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here. A
    // deferred transaction that had already read could fail at its first write, without waiting,
    // if someone else had committed meanwhile.
    void BeginWrite() override { RunCached(begin_, "BEGIN IMMEDIATE"); }
    // In WAL mode a read transaction keeps the snapshot its first read takes.
    void BeginSnapshot() override {
        Execute("BEGIN DEFERRED");
        // BEGIN DEFERRED alone reads nothing and so fixes no snapshot; this query forces that
        // first read now.
        Execute("SELECT COUNT(*) FROM sqlite_master");
    }
    void Commit() override { RunCached(commit_, "COMMIT"); }
    void Rollback() noexcept override {
        // Outside a transaction, for instance after SQLite ended it by itself, ROLLBACK would be
        // an error. The raw call is used because Execute can throw and this method must not.
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool InTransaction() const override { return !sqlite3_get_autocommit(db_); }

    // Every row of a change set is one statement, and SQLite undoes a failed statement by
    // itself; only errors that end the whole transaction (disk full, I/O) need telling.
    void BeginRow() override {}
    void EndRow() override {}
    void RollbackRow() override {
        // Autocommit being on means the transaction is already gone. Going on would commit each
        // following row by itself, so the whole change set is stopped.
        if (sqlite3_get_autocommit(db_))
            throw EStoreError(
                StoreErrorKind::Other,
                u"La base de datos anuló la transacción; no se guardó ningún cambio.");
    }

private:
    // Compiles only the first statement in `sql`; text holding several belongs in Execute.
    // PERSISTENT tells SQLite that the statement will be kept for long.
    std::unique_ptr<SqliteStatement> Compile(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK)
            throw ErrorFrom(db_, sqlite3_extended_errcode(db_));
        return std::make_unique<SqliteStatement>(db_, st);
    }

    // Compiles into the slot on first use and reuses it afterwards. The reset is needed on failure
    // too, so that a COMMIT refused as busy can be run again.
    void RunCached(std::unique_ptr<IStatement>& slot, const char* sql) {
        if (!slot)
            slot = Compile(sql);
        try {
            slot->Step();
        } catch (...) {
            slot->Reset();
            throw;
        }
        slot->Reset();
    }

    sqlite3* db_ = nullptr;
    StatementCache<SqliteStatement> cache_;
    std::unique_ptr<IStatement> begin_, commit_;
};

class SqliteStore final : public IStore {
public:
    // uri_ is built from path_, not from the parameter, which has been moved from by then. That
    // works because path_ is declared before uri_.
    SqliteStore(std::string path, StoreOptions o)
        : path_(std::move(path)), options_(o), uri_(u"sqlite:" + ustr::FromUtf8(path_)) {}

    std::unique_ptr<IStoreConnection> Connect() override {
        return std::make_unique<SqliteConnection>(path_, options_, options_.Create);
    }
    const UnicodeString& Uri() const override { return uri_; }

private:
    std::string path_;
    StoreOptions options_;
    UnicodeString uri_;
};

} // namespace

// Opens no connection, so a file that is not a database is noticed only at Connect.
std::shared_ptr<IStore> OpenSqliteStore(const std::string& path, const StoreOptions& options) {
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (!options.Create && !exists)
        throw EStoreError(StoreErrorKind::Schema,
                          u"No existe la base de datos '" + ustr::FromUtf8(path) + u"'.");
    if (!exists) {
        // Made here so that only its owner may read it (SQLite's own would follow the umask);
        // the journal files SQLite makes beside it take the same permissions.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // EEXIST means someone else made the file after the stat above, which is accepted. An
        // empty file is a valid, empty SQLite database.
        if (fd < 0 && errno != EEXIST)
            throw EStoreError(StoreErrorKind::Schema,
                              u"No se puede crear la base de datos '" + ustr::FromUtf8(path) +
                                  u"': " + ustr::FromUtf8(std::strerror(errno)) + u".");
        if (fd >= 0)
            ::close(fd);
    }
    return std::make_shared<SqliteStore>(path, options);
}

} // namespace zsrv
