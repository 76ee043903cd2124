/*
 * Keeps a log of row changes in which each row's hash covers the row before it, with one numbered
 * chain per company and a head record holding its last number and hash. Writers go through Append,
 * which locks the heads, inserts the rows and then moves the heads, so it has to run inside a
 * transaction. Verification walks each chain, compares it with an outside witness, and replays the
 * changes to find table rows that no longer match. The upgrade and reseal functions rebuild chains
 * with the same insert path, so hashing has a single definition, RowHash.
 */
#include "appserver/history.h"
#include "appserver/commatext.h"
#include "appserver/store/isodate.h"
#include "appserver/store/schema.h"
#include "appserver/store/store.h"
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sodium.h>
#include <utility>

namespace zsrv {
namespace {

constexpr std::size_t kHashBytes = crypto_generichash_BYTES; // 32

// The round trip of a time through the stores' text, so what is hashed is what is read back.
TDateTime ToMillisecond(TDateTime t) {
    std::string iso;
    FormatIsoDate(t, iso);
    TDateTime out;
    ParseIsoDate(iso, out);
    return out;
}

// sodium_bin2hex also writes a terminating zero, hence the extra byte that pop_back removes. A
// 32-byte hash comes out as 64 digits.
std::string Hex(const unsigned char* p, std::size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

// One history row as the hash sees it: every column but the hash, as text, nulls told apart.
struct HistoryRow {
    // InsertRow overwrites this with the next number of the chain, so a row being written or
    // rechained need not carry the right one.
    std::int64_t Number = 0;
    TDateTime When;
    Variant User, Address, Table, Company, Key, Operation, Changes;
};

// The row's first nine columns (NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, NOM_TABL, COD_EMPR,
// LLA_REGI, OPE_HIST, CAM_HIST) as a statement over GN_HISTO reads them; `dated` tells whether it
// has its date (When stays empty when not).
HistoryRow ReadHistoryRow(IStatement& st, bool& dated) {
    // The kinds asked for here are the ones RowHash feeds. Reading a column as another kind could
    // change its text and so the hash of a row nobody touched.
    HistoryRow r;
    r.Number = st.Column(0, ColKind::Integer).AsInt64();
    const Variant when = st.Column(1, ColKind::DateTime);
    dated = !when.IsNull();
    r.When = dated ? when.AsDateTime() : TDateTime();
    r.User = st.Column(2, ColKind::FixedChar);
    r.Address = st.Column(3, ColKind::VarChar);
    r.Table = st.Column(4, ColKind::VarChar);
    r.Company = st.Column(5, ColKind::SmallInt);
    r.Key = st.Column(6, ColKind::VarChar);
    r.Operation = st.Column(7, ColKind::FixedChar);
    r.Changes = st.Column(8, ColKind::VarChar);
    return r;
}

// Adds one value to the hash as a flag byte, a four-byte length and the UTF-8 text. The text "ab"
// is fed as 1, 0 0 0 2, then its two bytes; a null is fed as 0, 0 0 0 0 and nothing more.
void Feed(crypto_generichash_state& s, const Variant& v, ColKind k) {
    std::string text;
    unsigned char flag = v.IsNullOrEmpty() ? 0 : 1;
    // HistoryValueText puts "=" before every value that is not null; the flag already says as
    // much, so the sign is cut off.
    if (flag)
        text = ustr::ToUtf8(HistoryValueText(v, k).substr(1));
    // The length keeps neighbouring columns apart: without it "ab" followed by "c" would hash like
    // "a" followed by "bc". Writing the high byte first by hand gives the same bytes on any
    // processor.
    unsigned char len[4] = {static_cast<unsigned char>(text.size() >> 24),
                            static_cast<unsigned char>(text.size() >> 16),
                            static_cast<unsigned char>(text.size() >> 8),
                            static_cast<unsigned char>(text.size())};
    crypto_generichash_update(&s, &flag, 1);
    crypto_generichash_update(&s, len, sizeof len);
    crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The hash of `r` chained to `previous` (hexadecimal, "" before the first row), keyed by `key`
// (unkeyed when it is null or empty, as schemas 3 to 6 hashed).
std::string RowHash(const HistoryRow& r, const std::string& previous, const HistoryKey* key) {
    // sodium_init may be called again and again: it returns 1 when the library is already set up,
    // and only a negative result is a failure.
    if (sodium_init() < 0)
        throw EServerError(u"No se pudo iniciar la biblioteca criptográfica.");
    crypto_generichash_state s;
    const bool keyed = key && key->Keyed();
    crypto_generichash_init(&s, keyed ? key->Bytes.data() : nullptr, keyed ? key->Bytes.size() : 0,
                            kHashBytes);
    // The tag keeps keyed and unkeyed hashes in separate families. Both tags are 10 characters
    // long, which is why the length of tag1 serves for either; a tag of another length would need
    // its own.
    static const char tag1[] = "GN_HISTO/1", tag2[] = "GN_HISTO/2";
    crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(keyed ? tag2 : tag1),
                              sizeof tag1 - 1);
    // The previous hash goes in first, which is what links the rows: altering row 3 changes its
    // hash and so the one row 4 should have. The order and kinds of these calls are part of the
    // stored format, and changing them would make existing chains fail verification.
    Feed(s, Variant(UnicodeString(ustr::FromUtf8(previous))), ColKind::VarChar);
    Feed(s, Variant(static_cast<std::int32_t>(r.Number)), ColKind::Integer);
    Feed(s, Variant(r.When), ColKind::DateTime);
    Feed(s, r.User, ColKind::FixedChar);
    Feed(s, r.Address, ColKind::VarChar);
    Feed(s, r.Table, ColKind::VarChar);
    Feed(s, r.Company, ColKind::SmallInt);
    Feed(s, r.Key, ColKind::VarChar);
    Feed(s, r.Operation, ColKind::FixedChar);
    Feed(s, r.Changes, ColKind::VarChar);
    unsigned char h[kHashBytes];
    crypto_generichash_final(&s, h, sizeof h);
    return Hex(h, sizeof h);
}

Variant TextOrNull(const UnicodeString& s) {
    return s.empty() ? Variant::Null() : Variant(s);
}

// t.Key holds column indexes, and the text lists the key values in that order. Replay files rows
// under the text stored in LLA_REGI and FindDrift looks them up under the text made here, so both
// have to be built alike. A key of 1 and 250 joins the items "=1" and "=250"; a null part is an
// empty item.
UnicodeString KeyText(const TableDef& t, const std::vector<Variant>& key) {
    std::vector<UnicodeString> items;
    for (std::size_t k = 0; k < key.size() && k < t.Key.size(); ++k)
        items.push_back(
            HistoryValueText(key[k], t.Columns[static_cast<std::size_t>(t.Key[k])].Kind));
    return JoinCommaText(items);
}

// Writes three items per change: column name, value before, value after. A column going from null
// to 5 gives its name, an empty item and "=5". Replay::Feed reads them back in threes, so the
// grouping must not change.
UnicodeString ChangesText(const std::vector<HistoryChange>& changes) {
    std::vector<UnicodeString> items;
    items.reserve(changes.size() * 3);
    for (const auto& ch : changes) {
        items.push_back(ustr::FromUtf8(ch.Column));
        items.push_back(HistoryValueText(ch.Before, ch.Kind));
        items.push_back(HistoryValueText(ch.After, ch.Kind));
    }
    return JoinCommaText(items);
}

// The end of a chain in memory. Number 0 with an empty Hash is a chain with no rows, the state
// from which the first row is numbered 1 and hashed.
struct ChainHead {
    std::int32_t Chain = 0;
    std::int64_t Number = 0;
    std::string Hash;
    Variant When = Variant::Null();
};

// Rows that belong to no company share chain 0.
std::int32_t ChainOf(const Variant& company) {
    return company.IsNullOrEmpty() ? 0 : static_cast<std::int32_t>(company.AsInt64());
}

// NUM_CADE is bound and read as a small integer, so a chain number has to fit in 16 bits.
Variant ChainValue(std::int32_t chain) {
    return Variant(static_cast<std::int16_t>(chain));
}

// Locks a chain's head until the transaction ends (the embedded store's write transaction
// already keeps other writers out), making it at a company's first change.
ChainHead LockHead(IStoreConnection& c, std::int32_t chain) {
    const SqlDialect& d = c.Dialect();
    ChainHead h;
    h.Chain = chain;
    // Two rounds at most. The first finds no head for a new company and inserts one with number 0;
    // the second reads it back through the same locking SELECT. If it is still not there, the loop
    // gives up with an error instead of spinning.
    for (int attempt = 0;; ++attempt) {
        auto st = c.Prepare("SELECT NUM_HIST, HAS_HIST, FEC_HIST FROM GN_HISTC WHERE NUM_CADE = " +
                            d.Placeholder(1) + d.LockForUpdate());
        st->Bind(0, ChainValue(chain));
        if (st->Step()) {
            h.Number = st->Column(0, ColKind::Integer).AsInt64();
            Variant hash = st->Column(1, ColKind::VarChar);
            if (!hash.IsNull())
                h.Hash = ustr::ToUtf8(hash.AsString());
            h.When = st->Column(2, ColKind::DateTime);
            return h;
        }
        if (attempt > 0)
            throw EStoreError(StoreErrorKind::Schema,
                              u"No se pudo crear la cabeza de la cadena del historial de la "
                              u"empresa " +
                                  ustr::IntToStr(chain) + u".");
        // Another writer making the same head at once waits here for it, then does nothing.
        ExecuteBound(c,
                     "INSERT INTO GN_HISTC (NUM_CADE, NUM_HIST) VALUES (" + d.Placeholder(1) +
                         ", 0) ON CONFLICT DO NOTHING",
                     {ChainValue(chain)});
    }
}

// The columns are listed in the order InsertRow binds them. Placeholders count from 1 and Bind
// from 0, so placeholder 11, the hash, is Bind(10).
std::string InsertRowSql(const SqlDialect& d) {
    std::string sql = "INSERT INTO GN_HISTO (NUM_CADE, NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, "
                      "NOM_TABL, COD_EMPR, LLA_REGI, OPE_HIST, CAM_HIST, HAS_HIST) VALUES (";
    for (int i = 1; i <= 11; ++i)
        sql += (i > 1 ? ", " : "") + d.Placeholder(i);
    return sql + ")";
}

// Writes `r` as the next row of `head`'s chain and moves the head (in memory) on to it.
void InsertRow(IStatement& st, ChainHead& head, HistoryRow r, const HistoryKey* key) {
    // The number has to be set before hashing, because RowHash covers it. It follows from the head
    // alone, so whatever number the row came with is dropped.
    r.Number = head.Number + 1;
    std::string hash = RowHash(r, head.Hash, key);
    st.Bind(0, ChainValue(head.Chain));
    st.Bind(1, Variant(static_cast<std::int32_t>(r.Number)));
    st.Bind(2, Variant(r.When));
    st.Bind(3, r.User);
    st.Bind(4, r.Address);
    st.Bind(5, r.Table);
    st.Bind(6, r.Company);
    st.Bind(7, r.Key);
    st.Bind(8, r.Operation);
    st.Bind(9, r.Changes);
    st.Bind(10, Variant(ustr::FromUtf8(hash)));
    // The statement is stepped to its end and reset so the caller can use the same prepared INSERT
    // for the next row.
    while (st.Step()) {
    }
    st.Reset();
    // The head moves on only after the insert has gone through, so an exception from it leaves the
    // head describing the last row written.
    head.Number = r.Number;
    head.Hash = std::move(hash);
}

// Stores the head after a chain's last row. Rows written without this step would later be reported
// by WalkChain as added outside the server. It is an UPDATE, so the head record must exist
// already, which LockHead sees to.
void MoveHead(IStoreConnection& c, const ChainHead& head, const Variant& when) {
    const SqlDialect& d = c.Dialect();
    ExecuteBound(c,
                 "UPDATE GN_HISTC SET NUM_HIST = " + d.Placeholder(1) +
                     ", HAS_HIST = " + d.Placeholder(2) + ", FEC_HIST = " + d.Placeholder(3) +
                     " WHERE NUM_CADE = " + d.Placeholder(4),
                 {Variant(static_cast<std::int32_t>(head.Number)),
                  Variant(ustr::FromUtf8(head.Hash)), when, ChainValue(head.Chain)});
}

// Works in two passes: the first locks every head and settles one time for the whole change set,
// the second writes the rows. The locks last until the caller's transaction ends, so that
// transaction must be open. A nonzero `initialOperation` replaces the operation of each entry. The
// result has the new head of each chain touched, in ascending order.
std::vector<HistoryHead> Append(IStoreConnection& c, const std::vector<HistoryEntry>& entries,
                                const ChangeOrigin& origin, char16_t initialOperation,
                                const HistoryKey* key, IHeadWitness* witness) {
    std::vector<HistoryHead> out;
    if (entries.empty())
        return out;
    // Each company's rows go on its own chain, so writers of different companies do not wait
    // for each other; heads are locked in ascending order, so two change sets that touch the
    // same companies cannot wait for each other in a circle.
    std::map<std::int32_t, std::vector<const HistoryEntry*>> byChain;
    for (const auto& e : entries)
        byChain[ChainOf(e.Company)].push_back(&e);
    std::vector<ChainHead> heads;
    heads.reserve(byChain.size());
    // The time is rounded to what the stores keep before it is hashed; otherwise the value read
    // back could differ in its last digits and the row would fail its own check. A missing or
    // empty clock falls back to the current time.
    TDateTime when = ToMillisecond(origin.Clock && *origin.Clock ? (*origin.Clock)() : dt::Now());
    for (const auto& [chain, rows] : byChain) {
        heads.push_back(LockHead(c, chain));
        // The witness sees the head once it is locked, so no other writer can move it between the
        // check and the insert, and before this call writes a history row.
        if (witness) {
            const ChainHead& h = heads.back();
            HistoryHead locked{h.Chain, h.Number, h.Hash, {}};
            if (!h.When.IsNull())
                locked.When = h.When.AsDateTime();
            witness->CheckHead(c, locked);
        }
        // Time does not run backwards along a chain, even if the clock does. With the clock at
        // 10:00 and heads dated 10:02 and 09:50, every row of the change set gets 10:02. This is
        // why no row is written until all the heads have been read.
        const Variant& last = heads.back().When;
        if (!last.IsNull() && when < last.AsDateTime())
            when = last.AsDateTime();
    }
    auto st = c.Prepare(InsertRowSql(c.Dialect()));
    const Variant user = TextOrNull(origin.UserCode);
    const Variant address = TextOrNull(ustr::FromUtf8(origin.Address));
    // `heads` was filled while going through byChain in its sorted order, so a plain counter pairs
    // each head with its chain in the second pass.
    std::size_t k = 0;
    for (const auto& [chain, rows] : byChain) {
        ChainHead& head = heads[k++];
        for (const HistoryEntry* e : rows) {
            const UnicodeString operation(1, initialOperation ? initialOperation : e->Operation);
            InsertRow(*st, head,
                      HistoryRow{0, when, user, address, Variant(e->Table->WName),
                                 e->Company.IsNullOrEmpty() ? Variant::Null() : e->Company,
                                 Variant(KeyText(*e->Table, e->Key)), Variant(operation),
                                 Variant(ChangesText(e->Changes))},
                      key);
        }
        MoveHead(c, head, Variant(when));
        out.push_back({head.Chain, head.Number, head.Hash, when});
    }
    return out;
}

// Where a chain's rows and head are: one chain per company (NUM_CADE), or, in a database of
// schema 3 or 4, the one chain of all rows with its head under NUM_CADE 1.
struct ChainPlace {
    std::int32_t Chain = 0;
    // When false, the NUM_CADE filter is left out of the row query, the head is read under 1, and
    // messages name no company.
    bool PerCompany = true;
};

// The name comes without its article, so callers can put "El" or "Falta el" before it.
UnicodeString RowName(const ChainPlace& p, std::int64_t n) {
    UnicodeString s = u"registro de historial número " + ustr::IntToStr(n);
    if (p.PerCompany)
        s += u" de la empresa " + ustr::IntToStr(p.Chain);
    return s;
}

UnicodeString RowsName(const ChainPlace& p, std::int64_t from, std::int64_t to) {
    UnicodeString s =
        u"registros de historial del número " + ustr::IntToStr(from) + u" al " + ustr::IntToStr(to);
    if (p.PerCompany)
        s += u" de la empresa " + ustr::IntToStr(p.Chain);
    return s;
}

// Walks one chain from its first row with `key`, adding the rows read to out.Rows; each row it
// reads is handed to `seen` (when given) with its hash as it is checked. False, with `bad`
// naming the first fault, once one does not match; true with `head` the chain's head otherwise.
bool WalkChain(IStoreConnection& c, const ChainPlace& place, const HistoryKey* key,
               HistoryCheck& out, HistoryFinding& fault, ChainHead& head,
               const std::function<void(const HistoryRow&, const std::string&)>& seen = {}) {
    const SqlDialect& d = c.Dialect();
    // Records the fault and returns false, so a check can report and leave in one statement. Rows
    // read up to then remain counted in out.Rows.
    auto bad = [&](std::int64_t n, UnicodeString why) {
        fault.Chain = place.Chain;
        fault.Row = n;
        fault.Message = std::move(why);
        return false;
    };
    // The walk starts from the same state a new chain has: no previous hash, and 1 as the first
    // number.
    std::string previous;
    std::int64_t expected = 1;
    // Placeholder numbers shift with the filter: the row number is placeholder 2 when the company
    // comes first, and 1 when it is alone.
    const std::string rowsSql =
        "SELECT NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, NOM_TABL, COD_EMPR, LLA_REGI, OPE_HIST, "
        "CAM_HIST, HAS_HIST FROM GN_HISTO WHERE " +
        std::string(place.PerCompany ? "NUM_CADE = " + d.Placeholder(1) + " AND " : "") +
        "NUM_HIST > " + d.Placeholder(place.PerCompany ? 2 : 1) + " ORDER BY NUM_HIST";
    // The rows after `expected - 1`, chained on; false once one does not match.
    auto walk = [&](std::int64_t& read) {
        // `previous` and `expected` live outside the lambda, so a second call goes on where the
        // first stopped; `read` counts the rows of this call alone.
        read = 0;
        auto st = c.Prepare(rowsSql);
        int at = 0;
        if (place.PerCompany)
            st->Bind(at++, ChainValue(place.Chain));
        st->Bind(at, Variant(static_cast<std::int32_t>(expected - 1)));
        while (st->Step()) {
            bool dated = false;
            HistoryRow r = ReadHistoryRow(*st, dated);
            Variant stored = st->Column(9, ColKind::VarChar);
            ++out.Rows;
            ++read;
            // Rows come in ascending order from `expected` on. With 4 expected, finding 6 means 4
            // is missing. A lower number can only be a repeat: after a first row 4 the walk
            // expects 5, and a second row 4 is out of place.
            if (r.Number != expected)
                return bad(expected,
                           r.Number > expected
                               ? u"Falta el " + RowName(place, expected) +
                                     u" (el siguiente es el " + ustr::IntToStr(r.Number) + u")."
                               : u"El " + RowName(place, r.Number) + u" está fuera de su lugar.");
            if (!dated)
                return bad(r.Number, u"El " + RowName(place, r.Number) + u" no tiene fecha.");
            std::string hash = RowHash(r, previous, key);
            // A row with no stored hash fails just like one with the wrong hash.
            if (stored.IsNull() || ustr::ToUtf8(stored.AsString()) != hash)
                return bad(r.Number, u"El " + RowName(place, r.Number) +
                                         u" no coincide con su huella: fue modificado fuera del "
                                         u"servidor.");
            // `seen` gets only rows that passed their checks, but those ahead of a later fault
            // have been handed over by then. A caller must therefore not take what it gathered as
            // complete when the walk returns false.
            if (seen)
                seen(r, hash);
            previous = std::move(hash);
            ++expected;
        }
        return true;
    };
    // The head is read after the rows: a row seen was committed with its head, so the head read
    // later is at least that row. A head further on may be a server writing meanwhile: the rows
    // it committed are read too, until a read brings none.
    head = ChainHead{};
    head.Chain = place.Chain;
    for (;;) {
        std::int64_t read = 0;
        if (!walk(read))
            return false;
        auto st = c.Prepare("SELECT NUM_HIST, HAS_HIST, FEC_HIST FROM GN_HISTC WHERE NUM_CADE = " +
                            d.Placeholder(1));
        st->Bind(0, ChainValue(place.PerCompany ? place.Chain : 1));
        if (!st->Step()) {
            // A missing head is acceptable only when no row was read either; rows without a head
            // are a fault.
            if (expected == 1)
                return true; // a company with no history yet
            return bad(1, place.PerCompany ? u"Falta la cabeza de la cadena del historial de la "
                                             u"empresa " +
                                                 ustr::IntToStr(place.Chain) + u"."
                                           : UnicodeString(u"Falta la cabeza de la cadena del "
                                                           u"historial."));
        }
        head.Number = st->Column(0, ColKind::Integer).AsInt64();
        Variant h = st->Column(1, ColKind::VarChar);
        head.Hash = h.IsNull() ? std::string() : ustr::ToUtf8(h.AsString());
        head.When = st->Column(2, ColKind::DateTime);
        // Suppose rows 1 to 5 were read, so `expected` is 6. A head at 5 or less ends the loop. A
        // head at 7 may come from a writer that committed in between, so the rows after 5 are read
        // again; once such a read brings nothing, the gap is real and the checks below report it.
        if (head.Number < expected || read == 0)
            break;
    }
    // Both number and hash must agree. The number alone would accept a chain of the right length
    // whose rows had all been rewritten.
    if (head.Number == expected - 1 && head.Hash == previous)
        return true;
    if (head.Number == expected)
        return bad(expected, u"Falta el " + RowName(place, expected) +
                                 u" (el último): fue eliminado fuera del servidor.");
    if (head.Number > expected)
        return bad(expected, u"Faltan los " + RowsName(place, expected, head.Number) +
                                 u" (los últimos): fueron eliminados fuera del servidor.");
    // With rows up to 5 and the head at 3, row 4 is the first one the head does not account for,
    // hence head.Number + 1.
    if (head.Number < expected - 1)
        return bad(head.Number + 1, u"El " + RowName(place, head.Number + 1) +
                                        u" y los siguientes no los escribió el servidor: se "
                                        u"añadieron fuera de él.");
    // What is left is a head with the right number and another hash: each row fits the one before
    // it, yet the end is not the one recorded.
    return bad(head.Number, u"El " + RowName(place, head.Number) +
                                u" no es el último que escribió el servidor: la cadena fue "
                                u"rehecha fuera de él.");
}

// The history replayed row by row: what each table row should hold now, by table and key.
class Replay {
public:
    struct State {
        bool Exists = false;
        bool Whole = false; // every column known (created, or found when the history began)
        // An empty text stands for null, as in HistoryValueText. A column that is absent means
        // null if Whole is set, and unknown if it is not.
        std::map<std::string, UnicodeString> Values; // column: its value's text
        std::int64_t LastRow = 0;
        std::int32_t Chain = 0;
    };

    // Applies one history row to the state of the table row it names. Rows of a chain have to be
    // fed in number order, since later values replace earlier ones. Rows about tables that keep no
    // history are passed over, among them the GN_HISTC entries ResealHistory writes.
    void Feed(std::int32_t chain, const HistoryRow& r) {
        if (r.Table.IsNullOrEmpty() || r.Operation.IsNullOrEmpty())
            return;
        const TableDef* t = FindTable(r.Table.AsString());
        if (!t || !KeepsHistory(*t))
            return;
        const char16_t op = r.Operation.AsString()[0];
        const UnicodeString keyText = r.Key.IsNullOrEmpty() ? UnicodeString() : r.Key.AsString();
        const std::vector<UnicodeString> changes =
            SplitCommaText(r.Changes.IsNullOrEmpty() ? UnicodeString() : r.Changes.AsString());
        // States are filed under the address of the table definition, and FindDrift looks them up
        // by the addresses of the AllTables elements, so FindTable has to return those same
        // objects.
        auto& tableRows = rows_[t];
        State& s = tableRows[keyText];
        s.LastRow = r.Number;
        s.Chain = chain;
        // Clearing the values lets a row that was deleted and then created under the same key
        // start afresh, with nothing left over from its earlier life.
        if (op == kHistCreated || op == kHistInitial) {
            s.Values.clear();
            s.Exists = true;
            s.Whole = true;
        } else if (op == kHistDeleted) {
            // The state is kept rather than erased, so a row found in the table after its recorded
            // deletion can still be reported with the number of that deletion.
            s.Exists = false;
            s.Whole = true;
            s.Values.clear();
            return;
        } else if (op == kHistModified) {
            s.Exists = true;
        } else {
            return;
        }
        // Only the value after the change, the third item of each group, matters here. A trailing
        // group of fewer than three items is ignored.
        for (std::size_t i = 0; i + 2 < changes.size(); i += 3)
            s.Values[ustr::ToUtf8(changes[i])] = changes[i + 2];
        // A key changed by an update moves the row to its new key.
        if (op == kHistModified) {
            // A history row carries the key from before the update. If key "=5" gets "=7" as its
            // new value, the state moves to "=7"; left under "=5" it would be reported as a
            // vanished row, and the real one as having no history. If any key column's value is
            // not known, the state stays where it is.
            std::vector<UnicodeString> key;
            for (int k : t->Key) {
                const std::string& name = t->Columns[static_cast<std::size_t>(k)].Name;
                auto at = s.Values.find(name);
                if (at == s.Values.end())
                    return;
                key.push_back(at->second);
            }
            const UnicodeString now = JoinCommaText(key);
            if (now != keyText) {
                // `s` refers to an element of tableRows, so its content is moved out before the
                // erase destroys that element.
                State moved = std::move(s);
                tableRows.erase(keyText);
                tableRows[now] = std::move(moved);
            }
        }
    }

    std::map<const TableDef*, std::map<UnicodeString, State>>& Rows() { return rows_; }

private:
    std::map<const TableDef*, std::map<UnicodeString, State>> rows_;
};

// A table row that differs from what its history says it holds.
struct Drift {
    enum Kind { NoHistory, Differs, Gone } What = NoHistory;
    const TableDef* Table = nullptr;
    std::int32_t Chain = 0;
    UnicodeString KeyText;
    // Stays 0 when the history has no row at all for this key.
    std::int64_t LastRow = 0;
    PacketRow Current; // the row as the table holds it (NoHistory, Differs)
    std::vector<std::pair<std::size_t, UnicodeString>> Columns; // column index, history's text
    std::map<std::string, UnicodeString> History;               // Gone: what the history holds
};

// Each item loses its leading "=" for display, and an empty item, which stands for null, is shown
// as "nulo".
UnicodeString KeyShown(const UnicodeString& keyText) {
    UnicodeString out;
    for (const auto& item : SplitCommaText(keyText))
        out +=
            (out.empty() ? u"" : u", ") + (item.empty() ? UnicodeString(u"nulo") : item.substr(1));
    return out;
}

UnicodeString ValueShown(const UnicodeString& text) {
    return text.empty() ? UnicodeString(u"nulo") : text.substr(1);
}

UnicodeString DriftMessage(const Drift& d) {
    UnicodeString row = u"fila de " + d.Table->WName + u" con llave (" + KeyShown(d.KeyText) +
                        u") de la empresa " + ustr::IntToStr(d.Chain);
    switch (d.What) {
    case Drift::NoHistory:
        return u"La " + row + u" no tiene historial: se escribió fuera del servidor.";
    case Drift::Differs: {
        UnicodeString what;
        for (const auto& [col, text] : d.Columns) {
            const ColumnDef& cd = d.Table->Columns[col];
            what += (what.empty() ? u"" : u"; ") + cd.WName + u" vale " +
                    ValueShown(HistoryValueText(d.Current[col], cd.Kind)) +
                    u" y el historial dice " + ValueShown(text);
        }
        return u"La " + row + u" no coincide con su último registro de historial (número " +
               ustr::IntToStr(d.LastRow) + u"): " + what + u". Se cambió fuera del servidor.";
    }
    case Drift::Gone:
        return u"Falta la " + row + u", que según su historial (registro número " +
               ustr::IntToStr(d.LastRow) + u") existe: se borró fuera del servidor.";
    }
    return {};
}

// The rows of the tables that keep history that differ from `replay` (of the chains `skip`
// does not hold; only `only`'s when given).
std::vector<Drift> FindDrift(IStoreConnection& c, Replay& replay,
                             const std::function<bool(std::int32_t)>& skip,
                             const std::int32_t* only) {
    // Compares in both directions: each table row is looked up in the replayed states, and then
    // states that should exist but met no table row are reported as gone. `replay` must already
    // hold the chains of interest in full; those that do not are what `skip` is for.
    std::vector<Drift> out;
    for (const auto& t : AllTables()) {
        if (!KeepsHistory(t))
            continue;
        auto& states = replay.Rows()[&t];
        std::map<UnicodeString, bool> seen;
        std::string sql = "SELECT ";
        std::vector<ColKind> kinds;
        // Columns are selected in definition order, so index i means the same column in the row,
        // in `kinds` and in t.Columns.
        for (std::size_t i = 0; i < t.Columns.size(); ++i) {
            sql += (i ? ", " : "") + t.Columns[i].Name;
            kinds.push_back(t.Columns[i].Kind);
        }
        sql += " FROM " + t.Name;
        if (only && t.CompanyColumn >= 0)
            sql += " WHERE " + t.Columns[static_cast<std::size_t>(t.CompanyColumn)].Name + " = " +
                   c.Dialect().Placeholder(1);
        auto st = c.Prepare(sql);
        if (only && t.CompanyColumn >= 0)
            st->Bind(0, ChainValue(*only));
        while (st->Step()) {
            PacketRow row;
            st->ReadRow(kinds.data(), static_cast<int>(kinds.size()), row);
            const std::int32_t chain =
                t.CompanyColumn >= 0 ? ChainOf(row[static_cast<std::size_t>(t.CompanyColumn)]) : 0;
            if (skip(chain))
                continue;
            std::vector<Variant> key;
            for (int k : t.Key)
                key.push_back(row[static_cast<std::size_t>(k)]);
            const UnicodeString keyText = KeyText(t, key);
            seen[keyText] = true;
            auto at = states.find(keyText);
            Drift d;
            d.Table = &t;
            d.Chain = chain;
            d.KeyText = keyText;
            // A row whose history ends in a deletion counts as having none, though LastRow still
            // points to that deletion.
            if (at == states.end() || !at->second.Exists) {
                d.What = Drift::NoHistory;
                d.LastRow = at == states.end() ? 0 : at->second.LastRow;
                d.Current = std::move(row);
                out.push_back(std::move(d));
                continue;
            }
            const Replay::State& s = at->second;
            for (std::size_t i = 0; i < t.Columns.size(); ++i) {
                auto v = s.Values.find(t.Columns[i].Name);
                // A row known only through modifications has columns its history never mentioned;
                // nothing can be said of those, so they are not compared. For a row known whole, a
                // column that is absent was null, and the table must hold null too.
                if (v == s.Values.end() && !s.Whole)
                    continue;
                const UnicodeString said = v == s.Values.end() ? UnicodeString() : v->second;
                // The comparison is made on texts, the form the history stores, so both sides have
                // gone through the same rounding and formatting.
                if (HistoryValueText(row[i], kinds[i]) != said)
                    d.Columns.emplace_back(i, said);
            }
            if (d.Columns.empty())
                continue;
            d.What = Drift::Differs;
            d.LastRow = s.LastRow;
            d.Current = std::move(row);
            out.push_back(std::move(d));
        }
        // `seen` holds the key of each table row compared above. A state that exists without
        // appearing there has lost its row.
        for (const auto& [keyText, s] : states) {
            if (!s.Exists || seen.count(keyText) || skip(s.Chain) || (only && s.Chain != *only))
                continue;
            Drift d;
            d.What = Drift::Gone;
            d.Table = &t;
            d.Chain = s.Chain;
            d.KeyText = keyText;
            d.LastRow = s.LastRow;
            d.History = s.Values;
            out.push_back(std::move(d));
        }
    }
    return out;
}

void RequireHistoryTables(IStoreConnection& c) {
    if (!c.TableExists("GN_HISTO") || !c.TableExists("GN_HISTC"))
        throw EStoreError(StoreErrorKind::Schema,
                          u"La base de datos no tiene historial de cambios (su esquema es "
                          u"anterior); ábrala una vez con \"zorvan-appserver serve\" para "
                          u"actualizarla.");
}

// to_chars without a precision gives the shortest digits that read back as exactly the same
// number, whatever the locale, so 0.1 is written "0.1". The longest such text for a double is 24
// characters, well within the buffer.
UnicodeString Shortest(double d) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return ustr::FromUtf8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

} // namespace

// Adding a table here is not enough for a database already in use: FindDrift would report each of
// its existing rows as having no history until entries for them are written.
bool KeepsHistory(const TableDef& t) {
    return t.Name == "NM_GOTRA" || t.Name == "NM_GODTR" || t.Name == "NM_GOSTR" ||
           t.Name == "GN_NOTAS";
}

// The leading "=" marks a value that is present, so a null becomes an empty text and 15 becomes
// "=15". These texts are hashed, stored in CAM_HIST and compared by FindDrift; changing the format
// of any kind would break chains already written.
UnicodeString HistoryValueText(const Variant& v, ColKind k) {
    if (v.IsNullOrEmpty())
        return {};
    UnicodeString out = u"=";
    switch (k) {
    case ColKind::SmallInt:
    case ColKind::Integer:
        out += ustr::IntToStr(v.AsInt64());
        break;
    case ColKind::Float:
        out += Shortest(v.AsDouble());
        break;
    case ColKind::DateTime: {
        std::string iso;
        FormatIsoDate(v.AsDateTime(), iso);
        out += ustr::FromUtf8(iso);
        break;
    }
    case ColKind::FixedChar:
    case ColKind::VarChar:
        out += v.AsString();
        break;
    // Bytes are written as two lowercase digits each, so 0A FF gives "=0aff".
    case ColKind::Blob: {
        const Blob& b = v.AsBlob();
        out += ustr::FromUtf8(Hex(b.data(), b.size()));
        break;
    }
    }
    return out;
}

// The inverse of HistoryValueText: an empty text is null, and "=" alone is an empty string for the
// text kinds. On false, `out` is left as it was.
bool ParseHistoryValue(std::u16string_view text, ColKind k, Variant& out) {
    if (text.empty()) {
        out = Variant::Null();
        return true;
    }
    if (text[0] != u'=')
        return false;
    text.remove_prefix(1);
    const std::string utf8 = ustr::ToUtf8(text);
    switch (k) {
    case ColKind::SmallInt:
    case ColKind::Integer: {
        std::int64_t i = 0;
        auto r = std::from_chars(utf8.data(), utf8.data() + utf8.size(), i);
        // The number must take up the whole text; "=12x" is refused instead of being read as 12.
        if (r.ec != std::errc() || r.ptr != utf8.data() + utf8.size())
            return false;
        if (k == ColKind::SmallInt)
            out = Variant(static_cast<std::int16_t>(i));
        else
            out = Variant(static_cast<std::int32_t>(i));
        return true;
    }
    case ColKind::Float: {
        double d = 0;
        auto r = std::from_chars(utf8.data(), utf8.data() + utf8.size(), d);
        if (r.ec != std::errc() || r.ptr != utf8.data() + utf8.size())
            return false;
        out = Variant(d);
        return true;
    }
    case ColKind::DateTime: {
        TDateTime t;
        if (!ParseIsoDate(utf8, t))
            return false;
        out = Variant(t);
        return true;
    }
    case ColKind::FixedChar:
    case ColKind::VarChar:
        out = Variant(UnicodeString(text));
        return true;
    case ColKind::Blob: {
        // Two digits make one byte. An odd digit or a character that is not hexadecimal makes
        // sodium_hex2bin fail or leaves the count short, and the text is refused.
        Blob b(utf8.size() / 2);
        std::size_t n = 0;
        if (sodium_hex2bin(b.data(), b.size(), utf8.data(), utf8.size(), nullptr, &n, nullptr) !=
                0 ||
            n != b.size())
            return false;
        out = Variant(std::move(b));
        return true;
    }
    }
    return false;
}

std::vector<HistoryHead> WriteHistory(IStoreConnection& c, const std::vector<HistoryEntry>& entries,
                                      const ChangeOrigin& origin, const HistoryKey& key,
                                      IHeadWitness* witness) {
    // The 0 for the initial operation lets each entry keep its own.
    return Append(c, entries, origin, 0, &key, witness);
}

// Records the present content of every table that keeps history, as the starting point later
// changes build on. The rows are hashed without a key and no witness is consulted;
// KeyHistoryChains is what turns such chains into keyed ones.
void WriteInitialHistory(IStoreConnection& c, const ChangeOrigin& origin) {
    std::vector<HistoryEntry> entries;
    for (const auto& t : AllTables()) {
        if (!KeepsHistory(t))
            continue;
        std::string sql = "SELECT ";
        std::vector<ColKind> kinds;
        for (std::size_t i = 0; i < t.Columns.size(); ++i) {
            sql += (i ? ", " : "") + t.Columns[i].Name;
            kinds.push_back(t.Columns[i].Kind);
        }
        sql += " FROM " + t.Name + " ORDER BY ";
        // Ordering by key fixes the sequence in which rows are numbered, instead of leaving it to
        // the database.
        for (std::size_t k = 0; k < t.Key.size(); ++k)
            sql += (k ? ", " : "") + t.Columns[static_cast<std::size_t>(t.Key[k])].Name;
        auto st = c.Prepare(sql);
        while (st->Step()) {
            PacketRow row;
            st->ReadRow(kinds.data(), static_cast<int>(kinds.size()), row);
            HistoryEntry e;
            e.Table = &t;
            e.Operation = kHistInitial;
            // Company and key are copied before the loop below moves the values out of `row`.
            // Taking them afterwards would find emptied values.
            if (t.CompanyColumn >= 0)
                e.Company = row[static_cast<std::size_t>(t.CompanyColumn)];
            for (int k : t.Key)
                e.Key.push_back(row[static_cast<std::size_t>(k)]);
            // Nulls are not recorded. Replay marks a row with an initial entry as known whole and
            // so reads an absent column as null.
            for (std::size_t i = 0; i < t.Columns.size(); ++i)
                if (!row[i].IsNull())
                    e.Changes.push_back(
                        {t.Columns[i].Name.c_str(), kinds[i], Variant::Null(), std::move(row[i])});
            entries.push_back(std::move(e));
        }
    }
    Append(c, entries, origin, kHistInitial, nullptr, nullptr);
}

bool HistoryCheck::Breaks(std::int32_t chain) const {
    return FirstOf(chain) != nullptr;
}

// The pointer leads into Findings and holds only until that vector changes.
const HistoryFinding* HistoryCheck::FirstOf(std::int32_t chain) const {
    for (const auto& f : Findings)
        if (f.Chain == chain)
            return &f;
    return nullptr;
}

namespace {

// Collects faults instead of stopping at the first: each chain gives at most one from its walk and
// witness checks, and then each drifted table row gives one. Heads are returned only for chains
// without any finding.
HistoryCheck VerifyIn(IStoreConnection& c, const VerifyOptions& o) {
    RequireHistoryTables(c);
    HistoryCheck out;
    const int version = ReadSchemaVersion(c);
    // Before schema 5 there is one unkeyed chain for all companies, so only the walk is done: no
    // witness, no replay, and no heads in the result.
    if (version < 5) {
        HistoryFinding fault;
        ChainHead head;
        if (!WalkChain(c, ChainPlace{1, false}, nullptr, out, fault, head))
            out.Findings.push_back(std::move(fault));
        return out;
    }
    const HistoryKey* key = nullptr;
    // Schemas 5 and 6 have a chain per company but hash without a key. From 7 on a missing key is
    // an error of the call and not a finding, since without it every row would seem altered.
    if (version >= 7) {
        if (!o.Key || !o.Key->Keyed())
            throw EServerError(u"Falta la clave del historial de cambios para comprobarlo.");
        key = o.Key;
    }
    // Taking the numbers from both tables brings in chains that have rows but no head, or a head
    // but no rows; WalkChain reports either one, except a head still at 0.
    std::set<std::int32_t> chains;
    {
        auto st = c.Prepare("SELECT NUM_CADE FROM GN_HISTC UNION SELECT NUM_CADE FROM GN_HISTO");
        while (st->Step())
            chains.insert(static_cast<std::int32_t>(st->Column(0, ColKind::SmallInt).AsInt64()));
    }
    // A chain wiped from both tables leaves no trace in the database, but the witness still
    // remembers it.
    if (o.Witness)
        for (const auto& [chain, head] : *o.Witness)
            chains.insert(chain);
    Replay replay;
    std::vector<ChainHead> heads;
    for (std::int32_t chain : chains) {
        if (o.OnlyChain && chain != *o.OnlyChain)
            continue;
        const HistoryHead* witnessed = nullptr;
        if (o.Witness) {
            auto at = o.Witness->find(chain);
            if (at != o.Witness->end() && at->second.Number > 0)
                witnessed = &at->second;
        }
        // Set during the walk, when the row with the witnessed number goes by, which saves a
        // second query for its hash.
        bool sameAsWitnessed = false;
        auto seen = [&](const HistoryRow& r, const std::string& hash) {
            if (o.Replay)
                replay.Feed(chain, r);
            if (witnessed && r.Number == witnessed->Number)
                sameAsWitnessed = hash == witnessed->Hash;
        };
        HistoryFinding fault;
        ChainHead head;
        if (!WalkChain(c, ChainPlace{chain, true}, key, out, fault, head, seen)) {
            out.Findings.push_back(std::move(fault));
            // A broken chain goes no further: it gets no witness check, and Breaks keeps its rows
            // out of the drift comparison, because its replay stopped at the fault.
            continue;
        }
        if (witnessed) {
            std::string iso;
            FormatIsoDate(witnessed->When, iso);
            // The first 19 characters hold the date and the time down to the second.
            const UnicodeString seenAt = ustr::FromUtf8(iso.substr(0, 19));
            const UnicodeString company = ustr::IntToStr(chain);
            if (head.Number < witnessed->Number) {
                HistoryFinding f;
                f.Chain = chain;
                // If the witness saw row 12 and the chain ends at 9, row 10 is the first one
                // lacking and Missing is 3.
                f.Row = head.Number + 1;
                f.Missing = witnessed->Number - head.Number;
                const UnicodeString changes =
                    ustr::IntToStr(f.Missing) + (f.Missing == 1 ? u" cambio" : u" cambios");
                const UnicodeString lack = f.Missing == 1 ? u"Falta " : u"Faltan ";
                f.Message = head.Number == 0
                                ? u"Falta el historial de la empresa " + company +
                                      u": el testigo vio su cadena hasta el registro número " +
                                      ustr::IntToStr(witnessed->Number) + u" (" + seenAt + u"); " +
                                      ustr::LowerAZ(lack) + changes + u"."
                                : lack + changes + u" de la empresa " + company +
                                      u": el testigo vio su historial hasta el registro número " +
                                      ustr::IntToStr(witnessed->Number) + u" (" + seenAt +
                                      u") y la base de datos llega al " +
                                      ustr::IntToStr(head.Number) + u".";
                out.Findings.push_back(std::move(f));
                continue;
            }
            // The chain is long enough to contain the witnessed row, yet that row has another
            // hash. The walk alone cannot see this, because a chain rebuilt from end to end agrees
            // with itself.
            if (!sameAsWitnessed) {
                out.Findings.push_back({chain, witnessed->Number,
                                        u"El registro de historial número " +
                                            ustr::IntToStr(witnessed->Number) + u" de la empresa " +
                                            company + u" no es el que vio el testigo (" + seenAt +
                                            u"): la cadena fue rehecha fuera del servidor.",
                                        0});
                continue;
            }
        }
        heads.push_back(std::move(head));
    }
    // FindDrift returns its whole list before the loop adds the first finding, so `skip` sees only
    // the faults of the chains and one drifted row does not hide the others of its company.
    if (o.Replay)
        for (const Drift& d : FindDrift(
                 c, replay, [&out](std::int32_t chain) { return out.Breaks(chain); }, o.OnlyChain))
            out.Findings.push_back({d.Chain, d.LastRow, DriftMessage(d), 0});
    for (const ChainHead& h : heads) {
        // This also drops chains whose only trouble is a drifted table row, and chains with no
        // rows yet.
        if (out.Breaks(h.Chain) || h.Number == 0)
            continue;
        HistoryHead head{h.Chain, h.Number, h.Hash, {}};
        if (!h.When.IsNull())
            head.When = h.When.AsDateTime();
        out.Heads.push_back(std::move(head));
    }
    return out;
}

} // namespace

// Uses the caller's transaction if there is one and leaves ending it to the caller. Otherwise it
// opens a snapshot and rolls it back on either way out, which loses nothing because the check only
// reads.
HistoryCheck VerifyHistory(IStoreConnection& c, const VerifyOptions& o) {
    // The chains and the tables as of one moment, whatever servers write meanwhile.
    if (c.InTransaction())
        return VerifyIn(c, o);
    c.BeginSnapshot();
    try {
        HistoryCheck out = VerifyIn(c, o);
        c.Rollback();
        return out;
    } catch (...) {
        c.Rollback();
        throw;
    }
}

namespace {

// Returns the rows in number order without checking hashes or gaps; callers that need an intact
// chain have to walk it first.
std::vector<HistoryRow> ReadChain(IStoreConnection& c, std::int32_t chain) {
    auto st = c.Prepare("SELECT NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, NOM_TABL, COD_EMPR, "
                        "LLA_REGI, OPE_HIST, CAM_HIST FROM GN_HISTO WHERE NUM_CADE = " +
                        c.Dialect().Placeholder(1) + " ORDER BY NUM_HIST");
    st->Bind(0, ChainValue(chain));
    std::vector<HistoryRow> rows;
    while (st->Step()) {
        bool dated = false;
        rows.push_back(ReadHistoryRow(*st, dated));
    }
    return rows;
}

// Writes `chain`'s rows anew, in their order, numbered from 1 and hashed with `key`, and its
// head after them. Inside the caller's transaction.
ChainHead Rechain(IStoreConnection& c, std::int32_t chain, const HistoryKey& key) {
    // The rows are taken into memory before the DELETE, and from there until they are inserted
    // again they exist nowhere else in the table.
    std::vector<HistoryRow> rows = ReadChain(c, chain);
    // Called for the lock and to make sure the head record exists for MoveHead to update. What it
    // returns is dropped, because numbering starts over: rows 1, 2 and 5 come out as 1, 2 and 3.
    LockHead(c, chain);
    ExecuteBound(c, "DELETE FROM GN_HISTO WHERE NUM_CADE = " + c.Dialect().Placeholder(1),
                 {ChainValue(chain)});
    ChainHead head;
    head.Chain = chain;
    auto st = c.Prepare(InsertRowSql(c.Dialect()));
    for (HistoryRow& r : rows) {
        // Rows keep their own times, and the head ends up with that of the last one. A chain
        // without rows leaves the head at number 0 with no date.
        head.When = Variant(r.When);
        InsertRow(*st, head, std::move(r), &key);
    }
    MoveHead(c, head, head.When);
    return head;
}

// A text that cannot be parsed becomes null, so one unreadable value does not stop a reseal.
Variant ParsedOrNull(const UnicodeString& text, ColKind k) {
    Variant v;
    return ParseHistoryValue(text, k, v) ? v : Variant::Null();
}

// The history entry that brings the history of a drifted row to the table as it stands.
HistoryEntry DriftEntry(const Drift& d) {
    const TableDef& t = *d.Table;
    HistoryEntry e;
    e.Table = &t;
    e.Company = ChainValue(d.Chain);
    // The table no longer has the row, so its key is parsed back from the key text and the old
    // values come from the history, each going to null.
    if (d.What == Drift::Gone) {
        e.Operation = kHistDeleted;
        const auto items = SplitCommaText(d.KeyText);
        for (std::size_t k = 0; k < t.Key.size(); ++k)
            e.Key.push_back(ParsedOrNull(k < items.size() ? items[k] : UnicodeString(),
                                         t.Columns[static_cast<std::size_t>(t.Key[k])].Kind));
        for (const auto& col : t.Columns) {
            auto at = d.History.find(col.Name);
            if (at != d.History.end() && !at->second.empty())
                e.Changes.push_back({col.Name.c_str(), col.Kind, ParsedOrNull(at->second, col.Kind),
                                     Variant::Null()});
        }
        return e;
    }
    for (int k : t.Key)
        e.Key.push_back(d.Current[static_cast<std::size_t>(k)]);
    // Covers rows never recorded and rows whose history ended in a deletion. As in the initial
    // history, nulls are left out.
    if (d.What == Drift::NoHistory) {
        e.Operation = kHistCreated;
        for (std::size_t i = 0; i < t.Columns.size(); ++i)
            if (!d.Current[i].IsNull())
                e.Changes.push_back(
                    {t.Columns[i].Name.c_str(), t.Columns[i].Kind, Variant::Null(), d.Current[i]});
        return e;
    }
    e.Operation = kHistModified;
    // The value before is what the history claimed and the value after is what the table holds, so
    // replaying this entry makes the two agree.
    for (const auto& [i, said] : d.Columns)
        e.Changes.push_back({t.Columns[i].Name.c_str(), t.Columns[i].Kind,
                             ParsedOrNull(said, t.Columns[i].Kind), d.Current[i]});
    return e;
}

} // namespace

// Gives the rows valid hashes whatever they contain. A caller that must not bless altered rows has
// to verify the chain beforehand, as KeyHistoryChains does.
HistoryHead RehashChain(IStoreConnection& c, std::int32_t chain, const HistoryKey& key) {
    const ChainHead h = Rechain(c, chain, key);
    HistoryHead out{h.Chain, h.Number, h.Hash, {}};
    if (!h.When.IsNull())
        out.When = h.When.AsDateTime();
    return out;
}

std::vector<HistoryHead> KeyHistoryChains(IStoreConnection& c, const HistoryKey& key) {
    RequireHistoryTables(c);
    std::set<std::int32_t> chains;
    {
        auto st = c.Prepare("SELECT NUM_CADE FROM GN_HISTC UNION SELECT NUM_CADE FROM GN_HISTO");
        while (st->Step())
            chains.insert(static_cast<std::int32_t>(st->Column(0, ColKind::SmallInt).AsInt64()));
    }
    // Each chain is checked as it was hashed before it is keyed: rows changed behind the
    // server's back must not come out of the upgrade with valid hashes.
    for (std::int32_t chain : chains) {
        HistoryCheck check;
        HistoryFinding fault;
        ChainHead head;
        if (!WalkChain(c, ChainPlace{chain, true}, nullptr, check, fault, head))
            throw EStoreError(StoreErrorKind::Schema,
                              u"No se puede firmar el historial de cambios con su clave: " +
                                  fault.Message +
                                  u" Restaure una copia de la base de datos anterior a ese "
                                  u"cambio.");
    }
    std::vector<HistoryHead> heads;
    for (std::int32_t chain : chains)
        heads.push_back(RehashChain(c, chain, key));
    return heads;
}

// Accepts a chain as it stands. It is rehashed first and then replayed to see where the tables
// disagree; finally one entry tells what was found and why it was resealed, followed by an entry
// for each drifted row, so that a later replay matches the tables.
HistoryHead ResealHistory(IStoreConnection& c, std::int32_t chain,
                          const std::vector<HistoryFinding>& findings, const UnicodeString& why,
                          const ChangeOrigin& origin, const HistoryKey& key) {
    RequireHistoryTables(c);
    Rechain(c, chain, key);
    Replay replay;
    for (const HistoryRow& r : ReadChain(c, chain))
        replay.Feed(chain, r);
    // Nothing is skipped here: the chain was read in full just above, so its replay is complete.
    const std::vector<Drift> drifts = FindDrift(
        c, replay, [](std::int32_t) { return false; }, &chain);
    UnicodeString found;
    for (const auto& f : findings)
        if (f.Chain == chain)
            found += (found.empty() ? u"" : u" ") + f.Message;
    // Findings are cut at 15,000 characters and the reason at 2,000, which leaves the rest of the
    // column for names and separators. The ellipsis shows that the findings were cut.
    constexpr std::size_t kRoom = 15000; // CAM_HIST holds 20,000 characters
    if (found.size() > kRoom)
        found = found.substr(0, kRoom) + u"…";
    HistoryEntry r;
    r.Table = &TableNamed("GN_HISTC");
    r.Company = ChainValue(chain);
    r.Key = {ChainValue(chain)};
    r.Operation = kHistResealed;
    r.Changes.push_back({"HALLAZGO", ColKind::VarChar, Variant::Null(), TextOrNull(found)});
    r.Changes.push_back({"MOTIVO", ColKind::VarChar, Variant::Null(),
                         TextOrNull(why.substr(0, std::min<std::size_t>(why.size(), 2000)))});
    // The reseal entry goes first, so the corrections after it read as its consequence. It also
    // means the list is never empty, and Append returns at least one head.
    std::vector<HistoryEntry> entries{std::move(r)};
    for (const Drift& d : drifts)
        entries.push_back(DriftEntry(d));
    std::vector<HistoryHead> heads = Append(c, entries, origin, 0, &key, nullptr);
    return heads.front();
}

// Splits the single chain into one per company. The walk checks the rows and gathers them in the
// same pass, so what is rewritten is exactly what was checked.
void ChainHistoryPerCompany(IStoreConnection& c) {
    RequireHistoryTables(c);
    // The single chain is checked before its rows are chained anew: rows changed behind the
    // server's back must not come out of the upgrade with valid hashes.
    std::vector<HistoryRow> rows;
    HistoryCheck check;
    HistoryFinding fault;
    ChainHead walked;
    if (!WalkChain(c, ChainPlace{1, false}, nullptr, check, fault, walked,
                   [&rows](const HistoryRow& r, const std::string&) { rows.push_back(r); }))
        throw EStoreError(StoreErrorKind::Schema,
                          u"No se puede actualizar el historial de cambios a una cadena por "
                          u"empresa: " +
                              fault.Message +
                              u" Restaure una copia de la base de datos anterior a ese cambio.");
    // From here to the inserts below the rows are held only in `rows`. The table is made again
    // from its current definition, to which InsertRowSql writes.
    c.Execute("DROP TABLE GN_HISTO");
    c.Execute(CreateTableSql(c, TableNamed("GN_HISTO")));
    ExecuteBound(c, "DELETE FROM GN_HISTC", {});
    std::map<std::int32_t, ChainHead> heads;
    auto st = c.Prepare(InsertRowSql(c.Dialect()));
    for (HistoryRow& r : rows) {
        // Rows keep their relative order but are numbered within their company: for companies 1,
        // 2, 1 the first and third rows become 1 and 2 of chain 1, and the second becomes row 1 of
        // chain 2.
        const std::int32_t chain = ChainOf(r.Company);
        auto at = heads.try_emplace(chain).first;
        at->second.Chain = chain;
        at->second.When = Variant(r.When);
        // No key is used at this step; the hashes stay of the unkeyed kind that KeyHistoryChains
        // expects to find.
        InsertRow(*st, at->second, std::move(r), nullptr);
    }
    for (const auto& [chain, head] : heads) {
        // GN_HISTC was emptied above, so each head needs a record before MoveHead can update it.
        ExecuteBound(c,
                     "INSERT INTO GN_HISTC (NUM_CADE, NUM_HIST) VALUES (" +
                         c.Dialect().Placeholder(1) + ", 0)",
                     {ChainValue(chain)});
        MoveHead(c, head, head.When);
    }
}

} // namespace zsrv
