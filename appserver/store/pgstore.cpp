/*
 * Runs the store's SQL on PostgreSQL through libpq and turns its results and errors into the
 * program's own values and EStoreError. OpenPgStore connects, checks the server and wraps that
 * first connection in a store, which hands it out before opening more. A statement is leased from
 * the connection's cache, bound, stepped and read; its first Step sends it and brings the whole
 * result into memory. Ordinary commands pass through Ready, which reopens a lost session, and on
 * failure through Failed, which raises the error or allows one retry. The flag inTx_ governs both:
 * a session is not replaced while a transaction is open.
 */
#include "appserver/store/pgstore.h"
#include "appserver/store/isodate.h"
#include <algorithm>
#include <charconv>
#include <cstring>
#include <libpq-fe.h>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace zsrv {
namespace {

// Type OIDs of pg_type, fixed since the first releases.
constexpr Oid kUnknownOid = 0, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23,
              kFloat8Oid = 701, kTimestampOid = 1114;

// Shared read-only by the store and its connections, so a connection can reopen itself even after
// the store is gone.
struct PgTarget {
    std::string Uri; // as given; may hold a password, so it is never shown
    UnicodeString Shown;
    StoreOptions Options;
};

// Runs what `send` queued (a PQsend... call) and waits for all of its results as PQexec does: the
// first failed result if any, else the last one; null when it could not even be sent.
template <class Send> PGresult* Exchange(PGconn* c, Send&& send) {
    // A null result needs no special care in the callers: libpq reports PGRES_FATAL_ERROR as the
    // status of a null PGresult, so it takes the same path as a refused command.
    if (!c || !send())
        return nullptr;
    PGresult* kept = nullptr;
    // libpq accepts no new command on the connection until PQgetResult has returned null, so the
    // loop goes on reading even after a failure.
    while (PGresult* r = PQgetResult(c)) {
        const ExecStatusType s = PQresultStatus(r);
        const bool keptFailed = kept && (PQresultStatus(kept) == PGRES_FATAL_ERROR ||
                                         PQresultStatus(kept) == PGRES_BAD_RESPONSE);
        // Once a failure is kept, later results are dropped, so the caller sees the first cause
        // and not what followed from it.
        if (keptFailed) {
            PQclear(r);
            continue;
        }
        // On the first pass `kept` is null, which PQclear ignores.
        PQclear(kept);
        kept = r;
        if (s == PGRES_COPY_IN || s == PGRES_COPY_OUT || s == PGRES_COPY_BOTH)
            break; // not ours to take: the statement fails as COPY
    }
    return kept;
}

// `word` must be given in capitals, since only the letters of `sql` are raised: "\n select 1"
// matches "SELECT". A text that opens with a comment or with WITH does not match.
bool StartsWithWord(std::string_view sql, std::string_view word) {
    std::size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n'))
        ++i;
    // i never passes sql.size(), so the subtraction cannot wrap; an empty or all-blank text leaves
    // 0 and gives false.
    if (sql.size() - i < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char c = sql[i + k];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        if (c != word[k])
            return false;
    }
    return true;
}

// Prefers the result's own message and falls back to the connection's. The text is copied, so this
// must run before PQclear or PQfinish frees its source; with both pointers null it gives "".
std::string ErrorText(PGconn* c, const PGresult* r) {
    const char* m = r ? PQresultErrorMessage(r) : nullptr;
    if (!m || !*m)
        m = c ? PQerrorMessage(c) : "";
    std::string s = m ? m : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The error of a statement that reached the server and was refused there.
EStoreError Refused(const char* state, std::string detail) {
    // Without a state, as when no answer came, `s` is empty, matches none of the codes below and
    // ends in the general error with an empty code.
    std::string_view s = state ? state : "";
    auto is = [&](std::initializer_list<std::string_view> codes) {
        for (auto c : codes)
            if (s == c)
                return true;
        return false;
    };
    if (s == "23505")
        return EStoreError(StoreErrorKind::Unique, u"Ya existe un registro con la misma llave.",
                           std::move(detail));
    if (s == "23502")
        return EStoreError(StoreErrorKind::NotNull, u"Falta un valor obligatorio.",
                           std::move(detail));
    // The value itself was refused: too long (22001), out of range (22003), unreadable as its type
    // (22P02) or against a CHECK (23514).
    if (is({"23514", "22001", "22003", "22007", "22008", "22P02", "22021", "22P05", "22004"}))
        return EStoreError(StoreErrorKind::Check, u"Un valor no cabe en su campo.",
                           std::move(detail));
    if (s == "23503")
        return EStoreError(StoreErrorKind::ForeignKey,
                           u"El registro no cumple una relación con otra tabla.",
                           std::move(detail));
    // Conditions that may pass on a new try: 55P03 is what the lock_timeout set in Open raises,
    // 40P01 is a deadlock and 40001 a serialization failure.
    if (is({"55P03", "40P01", "40001", "57014"}))
        return EStoreError(StoreErrorKind::Busy,
                           u"La base de datos está ocupada por otro usuario; intente de nuevo.",
                           std::move(detail));
    if (is({"42P01", "42703", "3F000", "3D000"}))
        return EStoreError(StoreErrorKind::Schema,
                           u"A la base de datos le falta una tabla o una columna de este servidor; "
                           u"créela con \"zorvan-appserver init\".",
                           std::move(detail));
    if (s == "42501")
        return EStoreError(StoreErrorKind::Other,
                           u"El usuario de la base de datos no tiene permiso para esta operación.",
                           std::move(detail));
    // The whole class 53 is taken by its first two characters, so a full disk (53100) and too many
    // connections (53300) both end here.
    if (s.substr(0, 2) == "53")
        return EStoreError(StoreErrorKind::Other,
                           u"La base de datos no tiene espacio o recursos suficientes; "
                           u"avise al administrador.",
                           std::move(detail));
    // The server answers 25P02 to statements sent after an earlier one failed in the same
    // transaction; the real cause was raised with that earlier statement.
    if (s == "25P02")
        return EStoreError(StoreErrorKind::Other,
                           u"La base de datos anuló la transacción; no se guardó ningún cambio.",
                           std::move(detail));
    return EStoreError(StoreErrorKind::Other,
                       u"Error de la base de datos (código " + ustr::FromUtf8(s) + u").",
                       std::move(detail));
}

class PgConnection;

// One SQL text with its bound values and its current result. The order is Bind, Step until false,
// reading after each true Step, then Reset before new values are bound and run.
class PgStatement final : public IStatement {
public:
    // read_ is computed from the member sql_, as the parameter has been moved from by then; this
    // relies on sql_ being declared before read_.
    PgStatement(PgConnection& c, std::string sql, bool cached)
        : c_(c), sql_(std::move(sql)), cached_(cached), read_(StartsWithWord(sql_, "SELECT")) {}
    ~PgStatement() override { PQclear(res_); }

    void Bind(int index, const Variant& v) override;
    bool Step() override;
    Variant Column(int i, ColKind k) const override;
    void ReadRow(const ColKind* kinds, int count, PacketRow& out) const override;
    std::int64_t Changes() const override { return changes_; }
    // Makes the statement ready for another run. params_ keeps its length with each entry null, so
    // a value not bound again goes as NULL, and prepared_ stays so that the server's plans are
    // reused. Changes() still tells the last run's count.
    void Reset() noexcept override {
        PQclear(res_);
        res_ = nullptr;
        ran_ = false;
        row_ = -1;
        rows_ = 0;
        for (auto& p : params_)
            p = Param{};
    }
    // The names this statement prepared on the server, for DEALLOCATE when it leaves the cache.
    std::vector<std::string> Names() const;

private:
    // A value in the form libpq takes: text unless Binary is set. The defaults describe a NULL
    // whose type the server works out.
    struct Param {
        std::string Value;
        Oid Type = kUnknownOid;
        bool Null = true;
        bool Binary = false;
    };
    // One server-side form of the text. It can be used only with the same parameter types and in
    // the session (generation) that prepared it.
    struct Prepared {
        std::vector<Oid> Types;
        std::string Name;
        unsigned Generation = 0;
    };
    PGresult* Send();
    // Column i of the current row as kind k, to put.Null(), put.Text(utf8) or put(value).
    void CheckColumns(int first, int count) const;
    template <class Put> void Read(int i, ColKind k, Put& put) const;

    // A plain reference: the statement must not outlive its connection.
    PgConnection& c_;
    std::string sql_;
    bool cached_;
    bool read_; // a SELECT: safe to run again on a new connection when no transaction is open
    std::vector<Param> params_;
    std::vector<Prepared> prepared_;
    PGresult* res_ = nullptr;
    // row_ is -1 before the first row and equals rows_ after the last; CheckColumns refuses to
    // read in both positions.
    int row_ = -1, rows_ = 0;
    bool ran_ = false;
    std::int64_t changes_ = 0;
};

// Replaces libpq's default processor, which prints the server's notices on stderr.
void IgnoreNotice(void*, const char*) {}

class PgConnection final : public IStoreConnection {
public:
    explicit PgConnection(std::shared_ptr<const PgTarget> target) : target_(std::move(target)) {
        Open();
    }

    ~PgConnection() override {
        // The cached statements refer back to this connection, so they go while its members are
        // still alive.
        cache_.Clear();
        if (conn_)
            PQfinish(conn_);
    }

    const SqlDialect& Dialect() const override;

    StatementLease Prepare(const std::string& sql) override {
        // `keep` becomes the statement's cached_: a kept one is prepared on the server under a
        // name, another is sent whole on its run and leaves no name behind. When one leaves the
        // cache its names are only queued here, because a transaction may be open at that moment.
        return cache_.Lease(
            sql,
            [this](const std::string& text, bool keep) {
                return std::make_unique<PgStatement>(*this, text, keep);
            },
            [&sql](const PgStatement&) { return sizeof(PgStatement) + PreparedBytes(sql); },
            [this](PgStatement& gone) {
                // Deallocated with the next command.
                for (auto& n : gone.Names())
                    stale_.push_back(std::move(n));
            });
    }

    CacheUse StatementCacheUse() const override { return cache_.Use(); }

    // Not retried, as the text may change data. It takes no parameters but may hold several
    // statements separated by ";".
    void Execute(const std::string& sql) override { PQclear(Simple(sql.c_str(), false)); }

    // Looks only in the current schema, for ordinary and partitioned tables, so a view of that
    // name does not count. The name is lowered because PostgreSQL folds unquoted names that way.
    bool TableExists(const std::string& table) override {
        auto st = Prepare("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                          "ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND "
                          "c.relkind IN ('r', 'p') AND c.relname = lower($1)");
        st->Bind(0, Variant(ustr::FromUtf8(table)));
        return st->Step();
    }

    // Empty means that the current schema has no table at all; a table without rows already makes
    // this false.
    bool IsEmpty() override {
        auto st = Prepare("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                          "ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND "
                          "c.relkind IN ('r', 'p') LIMIT 1");
        return !st->Step();
    }

    void BeginWrite() override {
        if (inTx_)
            throw EStoreError(StoreErrorKind::Other,
                              u"Ya hay una transacción abierta en esta conexión.");
        // Nothing ran yet if BEGIN finds the connection lost: it may be tried on a new one.
        PQclear(Simple("BEGIN ISOLATION LEVEL READ COMMITTED", true));
        // Set only after BEGIN succeeded: if Simple throws, the connection still counts as outside
        // a transaction and the caller has nothing to roll back.
        inTx_ = true;
        savepoint_ = false;
    }

    // Under REPEATABLE READ the transaction's queries all see one state of the data, whatever
    // others commit meanwhile, and READ ONLY makes the server refuse writes to the tables.
    void BeginSnapshot() override {
        if (inTx_)
            throw EStoreError(StoreErrorKind::Other,
                              u"Ya hay una transacción abierta en esta conexión.");
        PQclear(Simple("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", true));
        inTx_ = true;
        savepoint_ = false;
    }

    void Commit() override {
        if (!inTx_)
            throw EStoreError(StoreErrorKind::Other,
                              u"No hay una transacción abierta que confirmar.");
        // Cleared before the answer is known, so the transaction is over for this object on each
        // path below and a later Rollback does nothing.
        inTx_ = false;
        savepoint_ = false;
        // conn_ is null here when an earlier statement of the transaction lost the connection.
        // Exec is used and not Simple, since a COMMIT must not be repeated on a new session.
        PGresult* r = conn_ ? Exec("COMMIT") : nullptr;
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // A transaction that failed earlier ends with ROLLBACK even when asked to commit.
        const bool committed = ok && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
        if (committed) {
            PQclear(r);
            return;
        }
        if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) {
            std::string detail = ErrorText(conn_, r);
            PQclear(r);
            throw EStoreError(StoreErrorKind::Other,
                              u"Se perdió la conexión con la base de datos (" + target_->Shown +
                                  u") al confirmar los cambios: no se sabe si se guardaron. "
                                  u"Vuelva a leer los datos antes de aplicar de nuevo.",
                              detail);
        }
        // The command succeeded but its tag was not COMMIT, so the server rolled back.
        if (ok) {
            PQclear(r);
            throw EStoreError(
                StoreErrorKind::Other,
                u"La base de datos anuló la transacción; no se guardó ningún cambio.");
        }
        // The server is still connected and refused the COMMIT itself, for example when a deferred
        // constraint fails.
        EStoreError e = Refused(PQresultErrorField(r, PG_DIAG_SQLSTATE), ErrorText(conn_, r));
        PQclear(r);
        throw e;
    }

    // Cannot throw, so it uses Exec and ignores the result. On a dead connection nothing is sent:
    // the server drops an open transaction when its session ends, and the next Ready reconnects.
    void Rollback() noexcept override {
        if (!inTx_)
            return;
        inTx_ = false;
        savepoint_ = false;
        if (conn_ && PQstatus(conn_) == CONNECTION_OK)
            PQclear(Exec("ROLLBACK"));
    }

    bool InTransaction() const override { return inTx_; }

    // After an error PostgreSQL refuses further statements until a rollback, so each row gets a
    // savepoint to return to. One name moves along: row 1 sends SAVEPOINT, row 2 sends RELEASE and
    // SAVEPOINT, which keeps row 1's work in the transaction and stops savepoints piling up.
    // Outside a transaction it does nothing.
    void BeginRow() override {
        if (!inTx_)
            return;
        PQclear(Simple(
            savepoint_ ? "RELEASE SAVEPOINT zv_row; SAVEPOINT zv_row" : "SAVEPOINT zv_row", false));
        savepoint_ = true;
    }
    // Sends nothing: the savepoint stays until the next BeginRow releases it or the transaction
    // ends.
    void EndRow() override {}
    void RollbackRow() override {
        if (!inTx_ || !savepoint_)
            throw EStoreError(
                StoreErrorKind::Other,
                u"La base de datos anuló la transacción; no se guardó ningún cambio.");
        // ROLLBACK TO undoes the row but keeps the savepoint itself, so savepoint_ stays true and
        // the next BeginRow can release it.
        PQclear(Simple("ROLLBACK TO SAVEPOINT zv_row", false));
    }

    // ---- for statements
    PGconn* Raw() const { return conn_; }
    unsigned Generation() const { return generation_; }
    // The counter is not reset on reconnecting, so a name is not used twice by this object.
    std::string NewName() { return "zv" + std::to_string(++names_); }

    // Before a command: a connection lost while no transaction was open is opened again.
    void Ready() {
        if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) {
            // The open transaction died with its session. Going on with a new one would apply only
            // the later part of its changes.
            if (inTx_)
                throw Lost();
            Reopen();
        }
        // Waits for the end of the transaction, because a DEALLOCATE that failed inside would
        // abort it. The loop uses Exec since Simple would call Ready again with the list still
        // full. Results are ignored and the list is cleared in any case.
        if (!inTx_ && !stale_.empty()) {
            for (const auto& name : stale_)
                PQclear(Exec(("DEALLOCATE " + name).c_str()));
            stale_.clear();
        }
    }

    // After a command that failed with `r` (taken): raises its error, unless the connection was
    // lost outside a transaction and `retry` allows running it again, which then is open anew.
    // `wrote`: the command changes data, so a lost answer leaves its outcome unknown.
    void Failed(PGresult* r, bool retry, bool wrote = false) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        // Points into `r`, so it may be read only until PQclear; that is why `lost` is worked out
        // first.
        const std::string_view s = state ? state : "";
        // Connection errors, and the server ending the session (shutdown, restart).
        const bool lost = !conn_ || PQstatus(conn_) == CONNECTION_BAD || s.substr(0, 2) == "08" ||
                          s == "57P01" || s == "57P02" || s == "57P03";
        // inTx_ is left as it is. After a loss inside a transaction, commands sent through Ready
        // therefore keep raising Lost until the caller ends the transaction.
        if (lost) {
            std::string detail = ErrorText(conn_, r);
            PQclear(r);
            if (conn_)
                PQfinish(conn_);
            conn_ = nullptr; // opened anew by the next Ready
            // The one path that returns normally: the caller must then run its command again on
            // the new session.
            if (!inTx_ && retry) {
                Reopen();
                return;
            }
            if (wrote && !inTx_)
                throw EStoreError(StoreErrorKind::Other,
                                  u"Se perdió la conexión con la base de datos (" + target_->Shown +
                                      u") antes de saber si guardó el cambio. Vuelva a leer los "
                                      u"datos antes de aplicar de nuevo.",
                                  std::move(detail));
            throw Lost(detail);
        }
        EStoreError e = Refused(PQresultErrorField(r, PG_DIAG_SQLSTATE), ErrorText(conn_, r));
        PQclear(r);
        throw e;
    }

    // One command (or several, ";"-separated) with the simple protocol, as PQexec runs it.
    PGresult* Exec(const char* sql) {
        return Exchange(conn_, [&] { return PQsendQuery(conn_, sql) == 1; });
    }

    // Runs `sql` (no parameters) with the simple protocol; returns the result to clear.
    PGresult* Simple(const char* sql, bool retry) {
        // At most two attempts: after the first, Failed may return with a new session; on the
        // second, `retry` is false and Failed throws.
        for (int attempt = 0;; ++attempt) {
            Ready();
            PGresult* r = Exec(sql);
            ExecStatusType s = PQresultStatus(r);
            if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
                return r;
            Failed(r, retry && attempt == 0);
        }
    }

    // The wording depends on inTx_, so this must be called before that flag is cleared.
    EStoreError Lost(std::string detail = {}) const {
        if (inTx_)
            return EStoreError(StoreErrorKind::Other,
                               u"Se perdió la conexión con la base de datos (" + target_->Shown +
                                   u"); la transacción se anuló y no se guardó ningún cambio. "
                                   u"Intente de nuevo cuando la base de datos vuelva a estar "
                                   u"disponible.",
                               std::move(detail));
        return EStoreError(StoreErrorKind::Other,
                           u"Se perdió la conexión con la base de datos (" + target_->Shown +
                               u"). Intente de nuevo cuando la base de datos vuelva a estar "
                               u"disponible.",
                           std::move(detail));
    }

private:
    // What a prepared statement holds: its text here, and in the database's process its parse
    // and plan trees, measured on PostgreSQL 15 at about 32 bytes per byte of text over 8 KiB
    // (14 KiB for a 130-byte SELECT, 600 KiB for a 19 KB one).
    static std::size_t PreparedBytes(const std::string& sql) {
        // An estimate for the cache's accounting: a text of 1000 bytes counts as 1000 + 8192 +
        // 32000 = 41192, to which Prepare adds the size of the object.
        return sql.size() + 8192 + 32 * sql.size();
    }

    void Open() {
        // The address's own settings win over the timeout and the name the server's
        // connections show; the encoding is always ours.
        const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                              nullptr};
        // The order of the pairs matters. With the last argument of PQconnectdbParams at 1, a URI
        // under dbname is expanded in place, and a later pair wins over an earlier one: the URI
        // can replace the first two but not client_encoding.
        const char* values[] = {"10", "zorvan-appserver", target_->Uri.c_str(), "UTF8", nullptr};
        PGconn* c = PQconnectdbParams(keys, values, 1);
        if (!c || PQstatus(c) != CONNECTION_OK) {
            // A failed attempt still leaves an object that holds the message and must be freed, so
            // both are read before PQfinish.
            std::string detail = ErrorText(c, nullptr);
            bool passwordAsked = c && PQconnectionNeedsPassword(c);
            if (c)
                PQfinish(c);
            throw ConnectError(detail, passwordAsked);
        }
        PQsetNoticeProcessor(c, IgnoreNotice, nullptr);
        // Settings the rest of this code relies on. ISO dates are the form Read parses,
        // extra_float_digits lets a double come back exact, and synchronous_commit holds COMMIT's
        // answer until the change is on disk. lock_timeout is in milliseconds and is kept at 1 or
        // more because 0 would mean waiting without limit.
        const std::string setup =
            "SET DateStyle = 'ISO, YMD'; SET IntervalStyle = 'postgres'; "
            "SET extra_float_digits = 3; SET standard_conforming_strings = on; "
            "SET synchronous_commit = on; SET lock_timeout = " +
            std::to_string(std::max(1, target_->Options.BusyTimeoutMs)) +
            "; "
            "SET client_min_messages = warning";
        PGresult* r = PQexec(c, setup.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            EStoreError e = Refused(PQresultErrorField(r, PG_DIAG_SQLSTATE), ErrorText(c, r));
            PQclear(r);
            PQfinish(c);
            throw e;
        }
        PQclear(r);
        // Stored only once the settings are in force, so a session without them is not used; if
        // Open throws, conn_ stays null and the next Ready tries again.
        conn_ = c;
    }

    void Reopen() {
        if (conn_)
            PQfinish(conn_);
        conn_ = nullptr;
        stale_.clear(); // gone with the old connection
        // Makes the names prepared in the old session count as unknown. The cached statements
        // remain and prepare themselves again when next run.
        ++generation_;
        Open();
    }

    // A failed connection gives no PGresult and so no SQLSTATE; the case is chosen by the message
    // text. The first match wins: `database "x" does not exist` reaches the third case, and a text
    // that matches none gets the general message.
    EStoreError ConnectError(const std::string& detail, bool passwordAsked) const {
        if (passwordAsked || detail.find("password authentication failed") != std::string::npos ||
            detail.find("no password supplied") != std::string::npos)
            return EStoreError(StoreErrorKind::Other,
                               u"No se pudo conectar con la base de datos (" + target_->Shown +
                                   u"): el usuario o la contraseña no son válidos. La contraseña "
                                   u"va en el archivo de contraseñas (PGPASSFILE o ~/.pgpass).",
                               detail);
        if (detail.find("invalid") != std::string::npos)
            return EStoreError(StoreErrorKind::Other,
                               u"La dirección de la base de datos (" + target_->Shown +
                                   u") no es válida: revise el servidor, el puerto y los "
                                   u"parámetros.",
                               detail);
        if (detail.find("does not exist") != std::string::npos &&
            detail.find("database") != std::string::npos)
            return EStoreError(StoreErrorKind::Schema,
                               u"No existe la base de datos (" + target_->Shown +
                                   u"). Créela primero en el servidor de base de datos (vacía, "
                                   u"con codificación UTF8) y llénela con \"zorvan-appserver "
                                   u"init\".",
                               detail);
        return EStoreError(StoreErrorKind::Other,
                           u"No se pudo conectar con la base de datos (" + target_->Shown +
                               u"): el servidor de base de datos no responde o no acepta "
                               u"conexiones.",
                           detail);
    }

    std::shared_ptr<const PgTarget> target_;
    PGconn* conn_ = nullptr;
    // Number of the current session. It starts at 1, so the 0 of a default Prepared matches no
    // session.
    unsigned generation_ = 1;
    unsigned long names_ = 0;
    // True from a successful BEGIN until Commit or Rollback, even if the connection is lost in
    // between.
    bool inTx_ = false;
    // True while zv_row exists in the open transaction.
    bool savepoint_ = false;
    StatementCache<PgStatement> cache_;
    std::vector<std::string> stale_; // prepared names to deallocate once no transaction is open
};

std::vector<std::string> PgStatement::Names() const {
    std::vector<std::string> out;
    // Names from an earlier session are left out: they ended with it, and a DEALLOCATE for them
    // would fail.
    for (const auto& p : prepared_)
        if (p.Generation == c_.Generation())
            out.push_back(p.Name);
    return out;
}

// The index counts from 0, so index 0 is $1. Binding index 2 first makes three entries, and the
// two before it stay null until bound.
void PgStatement::Bind(int index, const Variant& v) {
    if (index < 0)
        throw EStoreError(StoreErrorKind::Other, u"Parámetro fuera de rango.");
    if (static_cast<std::size_t>(index) >= params_.size())
        params_.resize(static_cast<std::size_t>(index) + 1);
    Param& p = params_[static_cast<std::size_t>(index)];
    p = Param{};
    p.Null = false;
    char buf[40];
    switch (v.Type()) {
    case VarType::Empty:
    case VarType::Null:
        p.Null = true;
        break;
    // Sent as a number, 1 or 0: the column types of PgDialect include no boolean.
    case VarType::Boolean:
        p.Value = v.AsBoolean() ? "1" : "0";
        p.Type = kInt8Oid;
        break;
    case VarType::SmallInt:
        p.Value = std::to_string(v.AsInteger());
        p.Type = kInt2Oid;
        break;
    case VarType::Integer:
        p.Value = std::to_string(v.AsInteger());
        p.Type = kInt4Oid;
        break;
    case VarType::Int64:
        p.Value = std::to_string(v.AsInt64());
        p.Type = kInt8Oid;
        break;
    case VarType::Double: {
        // The shortest text that reads back as the same double.
        auto r = std::to_chars(buf, buf + sizeof buf, v.AsDouble());
        // to_chars writes no closing zero, so the text is taken up to r.ptr. The shortest form of
        // a double needs at most 24 characters, which buf holds.
        p.Value.assign(buf, r.ptr);
        p.Type = kFloat8Oid;
        break;
    }
    case VarType::Date:
        FormatIsoDate(v.AsDateTime(), p.Value);
        p.Type = kTimestampOid;
        break;
    case VarType::String:
        p.Value = ustr::ToUtf8(v.AsString());
        // Text parameters travel as C strings: a zero would cut the value short.
        if (p.Value.find('\0') != std::string::npos)
            throw EStoreError(StoreErrorKind::Check,
                              u"Un texto con el carácter nulo no se puede guardar.");
        // Left for the server to type from where it is used, as a literal would be.
        p.Type = kUnknownOid;
        break;
    case VarType::Blob: {
        const Blob& b = v.AsBlob();
        // The raw bytes go in binary format with their length, so zeros inside are kept and no
        // escaping is needed.
        p.Value.assign(reinterpret_cast<const char*>(b.data()), b.size());
        p.Type = kByteaOid;
        p.Binary = true;
        break;
    }
    case VarType::Array:
        throw EStoreError(StoreErrorKind::Other, u"Un arreglo no puede ser un valor de campo.");
    }
}

// Runs the statement once with the bound values and returns its result, or that of the preparation
// if this failed. Ready must have been called before, as the session is used as it is found.
PGresult* PgStatement::Send() {
    const int n = static_cast<int>(params_.size());
    std::vector<Oid> types(params_.size());
    std::vector<const char*> values(params_.size());
    std::vector<int> lengths(params_.size()), formats(params_.size());
    for (std::size_t i = 0; i < params_.size(); ++i) {
        const Param& p = params_[i];
        types[i] = p.Type;
        // The pointers lead into params_, which must not change until Exchange returns. An empty
        // text or blob gives a non-null pointer and so stays distinct from NULL.
        values[i] = p.Null ? nullptr : p.Value.c_str();
        lengths[i] = static_cast<int>(p.Value.size());
        formats[i] = p.Binary ? 1 : 0;
    }
    PGconn* conn = c_.Raw();
    // Parsed by the server for this one run. The last argument, 0, asks for results as text here
    // and below, which is the form Read expects.
    if (!cached_)
        return Exchange(conn, [&] {
            return PQsendQueryParams(conn, sql_.c_str(), n, types.data(), values.data(),
                                     lengths.data(), formats.data(), 0) == 1;
        });
    // One server-side statement per kind of the bound values: the server types its parameters
    // from them, so a number compares as a number, whatever the column.
    const Prepared* use = nullptr;
    // The same text bound first with an Integer and later with a String has the types {23} and
    // {0}, so it gets two names on the server; a repeated combination finds its own again.
    for (const auto& p : prepared_)
        if (p.Generation == c_.Generation() && p.Types == types)
            use = &p;
    if (!use) {
        // Entries of an earlier session can never match again, so they are dropped before a new
        // one is added.
        std::erase_if(prepared_,
                      [&](const Prepared& p) { return p.Generation != c_.Generation(); });
        Prepared p{types, c_.NewName(), c_.Generation()};
        PGresult* r = Exchange(conn, [&] {
            return PQsendPrepare(conn, p.Name.c_str(), sql_.c_str(), n, types.data()) == 1;
        });
        // Returned as if it were the statement's own result, so that Step raises the error;
        // nothing is recorded and the next run prepares again.
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            return r;
        PQclear(r);
        prepared_.push_back(std::move(p));
        // Taken after push_back, which may move the vector's elements.
        use = &prepared_.back();
    }
    return Exchange(conn, [&] {
        return PQsendQueryPrepared(conn, use->Name.c_str(), n, values.data(), lengths.data(),
                                   formats.data(), 0) == 1;
    });
}

bool PgStatement::Step() {
    // Only the first call after a Reset talks to the server; the others walk through the result in
    // memory.
    if (!ran_) {
        for (int attempt = 0;; ++attempt) {
            c_.Ready();
            // A change is not repeated, since it may have been applied before the connection
            // broke, nor is a SELECT inside a transaction, whose earlier work is lost.
            const bool retry = read_ && !c_.InTransaction() && attempt == 0;
            PGresult* r = Send();
            ExecStatusType s = PQresultStatus(r);
            if (s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK) {
                res_ = r;
                break;
            }
            c_.Failed(r, retry, !read_);
        }
        ran_ = true;
        rows_ = PQntuples(res_);
        row_ = -1;
        // The count is text: "3" after an INSERT of three rows, and empty for commands that have
        // none, such as CREATE TABLE, which leaves changes_ at 0.
        const char* tuples = PQcmdTuples(res_);
        changes_ = 0;
        if (tuples && *tuples)
            std::from_chars(tuples, tuples + std::strlen(tuples), changes_);
    }
    // With two rows, row_ goes from -1 to 0 and 1 with true, then to 2 with false. Further calls
    // stay false and do not run the statement again. A command without rows gives false at once.
    if (row_ + 1 < rows_) {
        ++row_;
        return true;
    }
    row_ = rows_;
    return false;
}

template <class T> T ParseNumber(const char* p, int n) {
    T v{};
    auto r = std::from_chars(p, p + n, v);
    // The whole field must be read: "12.50" asked for as an integer is an error and not 12.
    if (r.ec != std::errc() || r.ptr != p + n)
        throw EStoreError(StoreErrorKind::Other,
                          u"La base de datos devolvió un número con formato no válido.");
    return v;
}

void PgStatement::CheckColumns(int first, int count) const {
    if (!res_ || row_ < 0 || row_ >= rows_ || first < 0 || count < 0 ||
        first + count > PQnfields(res_))
        throw EStoreError(StoreErrorKind::Other, u"No hay una fila o columna que leer.");
}

// Column i of the current row, which CheckColumns has found there.
template <class Put> void PgStatement::Read(int i, ColKind k, Put& put) const {
    // A null has length 0, so the second call is spared for values with content; an empty text
    // passes on as an empty text.
    const int n = PQgetlength(res_, row_, i);
    if (n == 0 && PQgetisnull(res_, row_, i)) // only an empty value may be a null
        return put.Null();
    const char* p = PQgetvalue(res_, row_, i);
    switch (k) {
    case ColKind::SmallInt:
        return put(static_cast<std::int16_t>(ParseNumber<std::int64_t>(p, n)));
    case ColKind::Integer:
        return put(static_cast<std::int32_t>(ParseNumber<std::int64_t>(p, n)));
    case ColKind::Float: {
        std::string_view s(p, static_cast<std::size_t>(n));
        if (s == "NaN")
            return put(std::numeric_limits<double>::quiet_NaN());
        if (s == "Infinity")
            return put(std::numeric_limits<double>::infinity());
        if (s == "-Infinity")
            return put(-std::numeric_limits<double>::infinity());
        return put(ParseNumber<double>(p, n));
    }
    case ColKind::DateTime: {
        // "YYYY-MM-DD HH:MM:SS[.ffffff][+zz]": our columns keep milliseconds; anything finer
        // (an expression) is cut to them, a zone is left out.
        std::string_view s(p, static_cast<std::size_t>(n));
        // 19 is the length up to the seconds. "2024-03-05 10:20:30.123456" is cut at 23 to end in
        // ".123"; in "2024-03-05 10:20:30+00" position 19 is not a dot, so the zone falls away; a
        // date alone is shorter and stays whole.
        std::size_t e = 19;
        if (s.size() > 20 && s[19] == '.') {
            e = 20;
            while (e < s.size() && e < 23 && s[e] >= '0' && s[e] <= '9')
                ++e;
        }
        const std::string_view text = s.substr(0, e);
        TDateTime t;
        if (!ParseIsoDate(text, t))
            throw EStoreError(StoreErrorKind::Other,
                              u"La base de datos tiene una fecha con formato no válido.");
        return put(t);
    }
    case ColKind::FixedChar:
    case ColKind::VarChar:
        return put.Text(std::string_view(p, static_cast<std::size_t>(n)));
    case ColKind::Blob: {
        std::size_t len = 0;
        // libpq allocates these bytes, so they are copied into the Blob and given back with
        // PQfreemem. Null means that it had no memory.
        unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &len);
        if (!b)
            throw EStoreError(StoreErrorKind::Other, u"No hay memoria para leer un dato binario.");
        Blob out(b, b + len);
        PQfreemem(b);
        return put(std::move(out));
    }
    }
    put.Null();
}

// Receives what Read finds and keeps it as a Variant. It starts as null, so Null() has nothing to
// do.
struct ToVariant {
    Variant Value = Variant::Null();
    void Null() {}
    void Text(std::string_view utf8) { Value = Variant(ustr::FromUtf8(utf8)); }
    template <class T> void operator()(T&& v) { Value = Variant(std::forward<T>(v)); }
};

Variant PgStatement::Column(int i, ColKind k) const {
    CheckColumns(i, 1);
    ToVariant put;
    Read(i, k, put);
    return std::move(put.Value);
}

// The row's columns checked once, not one by one: a page of rows is a few hundred values.
void PgStatement::ReadRow(const ColKind* kinds, int count, PacketRow& out) const {
    CheckColumns(0, count);
    // The row's values are added after what `out` already holds; it is not cleared here.
    out.reserve(out.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A new one for each column, so a null does not inherit the value before it.
        ToVariant put;
        Read(i, kinds[i], put);
        out.push_back(std::move(put.Value));
    }
}

class PgDialect final : public SqlDialect {
public:
    std::string Placeholder(int n) const override { return "$" + std::to_string(n); }
    std::string ColumnType(const ColumnDef& c) const override {
        switch (c.Kind) {
        case ColKind::SmallInt:
            return "SMALLINT";
        case ColKind::Integer:
            return "INTEGER";
        case ColKind::Float:
            return "DOUBLE PRECISION";
        case ColKind::DateTime:
            // Three decimals match the milliseconds that Bind sends, so a stored date compares
            // equal when it is sent back as an original value.
            return "TIMESTAMP(3)";
        case ColKind::Blob:
            return "BYTEA";
        case ColKind::FixedChar:
        // Fixed texts are VARCHAR too, because CHAR would pad them with blanks.
        case ColKind::VarChar:
            return "VARCHAR(" + std::to_string(c.Size) + ")";
        }
        return "TEXT";
    }
    std::string TableOptions(const TableDef&) const override { return {}; }
    std::string Like(const std::string& value, const std::string& pattern,
                     bool negated) const override {
        // PostgreSQL's LIKE takes a backslash as its escape by default; the empty ESCAPE turns
        // that off, so only % and _ are special and LikePattern can pass the pattern on unchanged.
        return value + (negated ? " NOT LIKE " : " LIKE ") + pattern + " ESCAPE ''";
    }
    UnicodeString LikePattern(std::u16string_view p) const override { return UnicodeString(p); }
    // The rows selected stay locked against other writers until the transaction ends.
    std::string LockForUpdate() const override { return " FOR UPDATE"; }
};

const SqlDialect& PgConnection::Dialect() const {
    // The dialect has no state, so one object serves all connections.
    static const PgDialect d;
    return d;
}

class PgStore final : public IStore {
public:
    // uri_ is read from the member target_, as the parameter is already moved from; this needs
    // target_ declared before uri_.
    PgStore(std::shared_ptr<const PgTarget> target, std::unique_ptr<IStoreConnection> first)
        : target_(std::move(target)), spare_(std::move(first)), uri_(target_->Shown) {}

    std::unique_ptr<IStoreConnection> Connect() override {
        {
            // Moving out leaves spare_ null, so just one caller gets the first connection. The
            // lock ends with the block, and a new connection, which may take seconds, is opened
            // without making others wait.
            std::lock_guard lock(mutex_);
            if (spare_)
                return std::move(spare_);
        }
        return std::make_unique<PgConnection>(target_);
    }
    const UnicodeString& Uri() const override { return uri_; }

private:
    std::shared_ptr<const PgTarget> target_;
    std::mutex mutex_;
    std::unique_ptr<IStoreConnection> spare_; // the connection that checked the server
    UnicodeString uri_;
};

} // namespace

bool IsPgUri(std::u16string_view uri) {
    for (std::u16string_view scheme :
         {std::u16string_view(u"postgresql://"), std::u16string_view(u"postgres://")})
        if (uri.size() > scheme.size() && ustr::SameTextAZ(uri.substr(0, scheme.size()), scheme))
            return true;
    return false;
}

std::string ShownPgUri(const std::string& uri) {
    std::string_view s = uri;
    auto scheme = s.find("://");
    // Without a scheme the parts cannot be told apart, so nothing of the text is shown.
    if (scheme == std::string_view::npos)
        return "postgresql://";
    std::string out(s.substr(0, scheme + 3));
    std::string_view rest = s.substr(scheme + 3);
    // The parameters are dropped because libpq also accepts a password among them.
    rest = rest.substr(0, rest.find('?'));
    // The last "@" is taken, so one inside the password stays on the user's side: "u:p@q@h" gives
    // the user part "u:p@q" and then "h".
    auto at = rest.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view user = rest.substr(0, at);
        out += user.substr(0, user.find(':'));
        out += '@';
        rest = rest.substr(at + 1);
    }
    out += rest;
    return out;
}

// Connects at once, so a wrong address or password is reported here and not at the first use.
std::shared_ptr<IStore> OpenPgStore(const std::string& uri, const StoreOptions& options) {
    auto target = std::make_shared<PgTarget>();
    target->Uri = uri;
    target->Shown = ustr::FromUtf8(ShownPgUri(uri));
    target->Options = options;
    auto first = std::make_unique<PgConnection>(target);
    // UPPER follows the database's character type; ours must raise accented letters.
    {
        // The letters are made from their codes, á and ñ, so the query itself is plain ASCII. The
        // inner block gives the statement back before the connection is handed to the store.
        auto st = first->Prepare("SELECT upper(chr(225) || chr(241))");
        st->Step();
        if (st->Column(0, ColKind::VarChar).AsString() != u"\u00C1\u00D1")
            throw EStoreError(StoreErrorKind::Schema,
                              u"La base de datos (" + target->Shown +
                                  u") no pasa a mayúsculas las letras acentuadas: su "
                                  u"configuración regional (LC_CTYPE) es \"C\" o su codificación "
                                  u"no es UTF8. Créela con codificación UTF8 y una configuración "
                                  u"regional UTF-8 (por ejemplo C.UTF-8).");
    }
    return std::make_shared<PgStore>(std::move(target), std::move(first));
}

} // namespace zsrv
