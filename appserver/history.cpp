#include "appserver/history.h"
#include "appserver/commatext.h"
#include "appserver/store/isodate.h"
#include "appserver/store/schema.h"
#include "appserver/store/store.h"
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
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

std::string Hex(const unsigned char* p, std::size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

// One history row as the hash sees it: every column but the hash, as text, nulls told apart.
struct HistoryRow {
    std::int64_t Number = 0;
    TDateTime When;
    Variant User, Address, Table, Company, Key, Operation, Changes;
};

void Feed(crypto_generichash_state& s, const Variant& v, ColKind k) {
    std::string text;
    unsigned char flag = v.IsNullOrEmpty() ? 0 : 1;
    if (flag)
        text = ustr::ToUtf8(HistoryValueText(v, k).substr(1));
    unsigned char len[4] = {static_cast<unsigned char>(text.size() >> 24),
                            static_cast<unsigned char>(text.size() >> 16),
                            static_cast<unsigned char>(text.size() >> 8),
                            static_cast<unsigned char>(text.size())};
    crypto_generichash_update(&s, &flag, 1);
    crypto_generichash_update(&s, len, sizeof len);
    crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The hash of `r` chained to `previous` (hexadecimal, "" before the first row).
std::string RowHash(const HistoryRow& r, const std::string& previous) {
    if (sodium_init() < 0)
        throw EServerError(u"No se pudo iniciar la biblioteca criptográfica.");
    crypto_generichash_state s;
    crypto_generichash_init(&s, nullptr, 0, kHashBytes);
    static const char tag[] = "GN_HISTO/1";
    crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(tag), sizeof tag - 1);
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

UnicodeString KeyText(const TableDef& t, const std::vector<Variant>& key) {
    std::vector<UnicodeString> items;
    for (std::size_t k = 0; k < key.size() && k < t.Key.size(); ++k)
        items.push_back(
            HistoryValueText(key[k], t.Columns[static_cast<std::size_t>(t.Key[k])].Kind));
    return JoinCommaText(items);
}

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

struct ChainHead {
    std::int32_t Chain = 0;
    std::int64_t Number = 0;
    std::string Hash;
    Variant When = Variant::Null();
};

std::int32_t ChainOf(const Variant& company) {
    return company.IsNullOrEmpty() ? 0 : static_cast<std::int32_t>(company.AsInt64());
}

Variant ChainValue(std::int32_t chain) {
    return Variant(static_cast<std::int16_t>(chain));
}

// Locks a chain's head until the transaction ends (the embedded store's write transaction
// already keeps other writers out), making it at a company's first change.
ChainHead LockHead(IStoreConnection& c, std::int32_t chain) {
    const SqlDialect& d = c.Dialect();
    ChainHead h;
    h.Chain = chain;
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

std::string InsertRowSql(const SqlDialect& d) {
    std::string sql = "INSERT INTO GN_HISTO (NUM_CADE, NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, "
                      "NOM_TABL, COD_EMPR, LLA_REGI, OPE_HIST, CAM_HIST, HAS_HIST) VALUES (";
    for (int i = 1; i <= 11; ++i)
        sql += (i > 1 ? ", " : "") + d.Placeholder(i);
    return sql + ")";
}

// Writes `r` as the next row of `head`'s chain and moves the head (in memory) on to it.
void InsertRow(IStatement& st, ChainHead& head, HistoryRow r) {
    r.Number = head.Number + 1;
    std::string hash = RowHash(r, head.Hash);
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
    while (st.Step()) {
    }
    st.Reset();
    head.Number = r.Number;
    head.Hash = std::move(hash);
}

void MoveHead(IStoreConnection& c, const ChainHead& head, const Variant& when) {
    const SqlDialect& d = c.Dialect();
    ExecuteBound(c,
                 "UPDATE GN_HISTC SET NUM_HIST = " + d.Placeholder(1) +
                     ", HAS_HIST = " + d.Placeholder(2) + ", FEC_HIST = " + d.Placeholder(3) +
                     " WHERE NUM_CADE = " + d.Placeholder(4),
                 {Variant(static_cast<std::int32_t>(head.Number)),
                  Variant(ustr::FromUtf8(head.Hash)), when, ChainValue(head.Chain)});
}

void Append(IStoreConnection& c, const std::vector<HistoryEntry>& entries,
            const ChangeOrigin& origin, char16_t initialOperation) {
    if (entries.empty())
        return;
    // Each company's rows go on its own chain, so writers of different companies do not wait
    // for each other; heads are locked in ascending order, so two change sets that touch the
    // same companies cannot wait for each other in a circle.
    std::map<std::int32_t, std::vector<const HistoryEntry*>> byChain;
    for (const auto& e : entries)
        byChain[ChainOf(e.Company)].push_back(&e);
    std::vector<ChainHead> heads;
    heads.reserve(byChain.size());
    TDateTime when = ToMillisecond(origin.Clock && *origin.Clock ? (*origin.Clock)() : dt::Now());
    for (const auto& [chain, rows] : byChain) {
        heads.push_back(LockHead(c, chain));
        const Variant& last = heads.back().When;
        if (!last.IsNull() && when < last.AsDateTime())
            when = last.AsDateTime();
    }
    auto st = c.Prepare(InsertRowSql(c.Dialect()));
    const Variant user = TextOrNull(origin.UserCode);
    const Variant address = TextOrNull(ustr::FromUtf8(origin.Address));
    std::size_t k = 0;
    for (const auto& [chain, rows] : byChain) {
        ChainHead& head = heads[k++];
        for (const HistoryEntry* e : rows) {
            const UnicodeString operation(1, initialOperation ? initialOperation : e->Operation);
            InsertRow(*st, head,
                      HistoryRow{0, when, user, address, Variant(e->Table->WName),
                                 e->Company.IsNullOrEmpty() ? Variant::Null() : e->Company,
                                 Variant(KeyText(*e->Table, e->Key)), Variant(operation),
                                 Variant(ChangesText(e->Changes))});
        }
        MoveHead(c, head, Variant(when));
    }
}

// Where a chain's rows and head are: one chain per company (NUM_CADE), or, in a database of
// schema 3 or 4, the one chain of all rows with its head under NUM_CADE 1.
struct ChainPlace {
    std::int32_t Chain = 0;
    bool PerCompany = true;
};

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

// Walks one chain from its first row, adding the rows read to out.Rows; each row it reads is
// handed to `seen` (when given) as it is checked. False, with out naming the first fault, once
// one does not match.
bool WalkChain(IStoreConnection& c, const ChainPlace& place, HistoryCheck& out,
               const std::function<void(const HistoryRow&)>& seen = {}) {
    const SqlDialect& d = c.Dialect();
    auto bad = [&](std::int64_t n, UnicodeString why) {
        out.Intact = false;
        out.Chain = place.Chain;
        out.FirstBad = n;
        out.Message = std::move(why);
        return false;
    };
    std::string previous;
    std::int64_t expected = 1;
    const std::string rowsSql =
        "SELECT NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, NOM_TABL, COD_EMPR, LLA_REGI, OPE_HIST, "
        "CAM_HIST, HAS_HIST FROM GN_HISTO WHERE " +
        std::string(place.PerCompany ? "NUM_CADE = " + d.Placeholder(1) + " AND " : "") +
        "NUM_HIST > " + d.Placeholder(place.PerCompany ? 2 : 1) + " ORDER BY NUM_HIST";
    // The rows after `expected - 1`, chained on; false once one does not match.
    auto walk = [&](std::int64_t& read) {
        read = 0;
        auto st = c.Prepare(rowsSql);
        int at = 0;
        if (place.PerCompany)
            st->Bind(at++, ChainValue(place.Chain));
        st->Bind(at, Variant(static_cast<std::int32_t>(expected - 1)));
        while (st->Step()) {
            HistoryRow r;
            r.Number = st->Column(0, ColKind::Integer).AsInt64();
            Variant when = st->Column(1, ColKind::DateTime);
            r.User = st->Column(2, ColKind::FixedChar);
            r.Address = st->Column(3, ColKind::VarChar);
            r.Table = st->Column(4, ColKind::VarChar);
            r.Company = st->Column(5, ColKind::SmallInt);
            r.Key = st->Column(6, ColKind::VarChar);
            r.Operation = st->Column(7, ColKind::FixedChar);
            r.Changes = st->Column(8, ColKind::VarChar);
            Variant stored = st->Column(9, ColKind::VarChar);
            ++out.Rows;
            ++read;
            if (r.Number != expected)
                return bad(expected, u"Falta el " + RowName(place, expected) +
                                         u" (el siguiente es el " + ustr::IntToStr(r.Number) +
                                         u").");
            if (when.IsNull())
                return bad(r.Number, u"El " + RowName(place, r.Number) + u" no tiene fecha.");
            r.When = when.AsDateTime();
            std::string hash = RowHash(r, previous);
            if (stored.IsNull() || ustr::ToUtf8(stored.AsString()) != hash)
                return bad(r.Number, u"El " + RowName(place, r.Number) +
                                         u" no coincide con su huella: fue modificado fuera del "
                                         u"servidor.");
            if (seen)
                seen(r);
            previous = std::move(hash);
            ++expected;
        }
        return true;
    };
    // The head is read after the rows: a row seen was committed with its head, so the head read
    // later is at least that row. A head further on may be a server writing meanwhile: the rows
    // it committed are read too, until a read brings none.
    ChainHead head;
    for (;;) {
        std::int64_t read = 0;
        if (!walk(read))
            return false;
        auto st = c.Prepare("SELECT NUM_HIST, HAS_HIST FROM GN_HISTC WHERE NUM_CADE = " +
                            d.Placeholder(1));
        st->Bind(0, ChainValue(place.PerCompany ? place.Chain : 1));
        if (!st->Step()) {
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
        if (head.Number < expected || read == 0)
            break;
    }
    if (head.Number == expected - 1 && head.Hash == previous)
        return true;
    if (head.Number == expected)
        return bad(expected, u"Falta el " + RowName(place, expected) +
                                 u" (el último): fue eliminado fuera del servidor.");
    if (head.Number > expected)
        return bad(expected, u"Faltan los " + RowsName(place, expected, head.Number) +
                                 u" (los últimos): fueron eliminados fuera del servidor.");
    if (head.Number < expected - 1)
        return bad(head.Number + 1, u"El " + RowName(place, head.Number + 1) +
                                        u" y los siguientes no los escribió el servidor: se "
                                        u"añadieron fuera de él.");
    return bad(head.Number, u"El " + RowName(place, head.Number) +
                                u" no es el último que escribió el servidor: la cadena fue "
                                u"rehecha fuera de él.");
}

void RequireHistoryTables(IStoreConnection& c) {
    if (!c.TableExists("GN_HISTO") || !c.TableExists("GN_HISTC"))
        throw EStoreError(StoreErrorKind::Schema,
                          u"La base de datos no tiene historial de cambios (su esquema es "
                          u"anterior); ábrala una vez con \"zorvan-appserver serve\" para "
                          u"actualizarla.");
}

UnicodeString Shortest(double d) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return ustr::FromUtf8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

} // namespace

bool KeepsHistory(const TableDef& t) {
    return t.Name == "NM_GOTRA" || t.Name == "NM_GODTR" || t.Name == "NM_GOSTR" ||
           t.Name == "GN_NOTAS";
}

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
    case ColKind::Blob: {
        const Blob& b = v.AsBlob();
        out += ustr::FromUtf8(Hex(b.data(), b.size()));
        break;
    }
    }
    return out;
}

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

void WriteHistory(IStoreConnection& c, const std::vector<HistoryEntry>& entries,
                  const ChangeOrigin& origin) {
    Append(c, entries, origin, 0);
}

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
        for (std::size_t k = 0; k < t.Key.size(); ++k)
            sql += (k ? ", " : "") + t.Columns[static_cast<std::size_t>(t.Key[k])].Name;
        auto st = c.Prepare(sql);
        while (st->Step()) {
            PacketRow row;
            st->ReadRow(kinds.data(), static_cast<int>(kinds.size()), row);
            HistoryEntry e;
            e.Table = &t;
            e.Operation = kHistInitial;
            if (t.CompanyColumn >= 0)
                e.Company = row[static_cast<std::size_t>(t.CompanyColumn)];
            for (int k : t.Key)
                e.Key.push_back(row[static_cast<std::size_t>(k)]);
            for (std::size_t i = 0; i < t.Columns.size(); ++i)
                if (!row[i].IsNull())
                    e.Changes.push_back(
                        {t.Columns[i].Name.c_str(), kinds[i], Variant::Null(), std::move(row[i])});
            entries.push_back(std::move(e));
        }
    }
    Append(c, entries, origin, kHistInitial);
}

HistoryCheck VerifyHistory(IStoreConnection& c) {
    RequireHistoryTables(c);
    HistoryCheck out;
    if (ReadSchemaVersion(c) < 5) {
        WalkChain(c, ChainPlace{1, false}, out);
        return out;
    }
    std::vector<std::int32_t> chains;
    {
        auto st = c.Prepare("SELECT NUM_CADE FROM GN_HISTC UNION SELECT NUM_CADE FROM GN_HISTO "
                            "ORDER BY 1");
        while (st->Step())
            chains.push_back(static_cast<std::int32_t>(st->Column(0, ColKind::SmallInt).AsInt64()));
    }
    for (std::int32_t chain : chains)
        if (!WalkChain(c, ChainPlace{chain, true}, out))
            break;
    return out;
}

void ChainHistoryPerCompany(IStoreConnection& c) {
    RequireHistoryTables(c);
    // The single chain is checked before its rows are chained anew: rows changed behind the
    // server's back must not come out of the upgrade with valid hashes.
    std::vector<HistoryRow> rows;
    HistoryCheck check;
    if (!WalkChain(c, ChainPlace{1, false}, check,
                   [&rows](const HistoryRow& r) { rows.push_back(r); }))
        throw EStoreError(StoreErrorKind::Schema,
                          u"No se puede actualizar el historial de cambios a una cadena por "
                          u"empresa: " +
                              check.Message +
                              u" Restaure una copia de la base de datos anterior a ese cambio.");
    c.Execute("DROP TABLE GN_HISTO");
    c.Execute(CreateTableSql(c, TableNamed("GN_HISTO")));
    ExecuteBound(c, "DELETE FROM GN_HISTC", {});
    std::map<std::int32_t, ChainHead> heads;
    auto st = c.Prepare(InsertRowSql(c.Dialect()));
    for (HistoryRow& r : rows) {
        const std::int32_t chain = ChainOf(r.Company);
        auto at = heads.try_emplace(chain).first;
        at->second.Chain = chain;
        at->second.When = Variant(r.When);
        InsertRow(*st, at->second, std::move(r));
    }
    for (const auto& [chain, head] : heads) {
        ExecuteBound(c,
                     "INSERT INTO GN_HISTC (NUM_CADE, NUM_HIST) VALUES (" +
                         c.Dialect().Placeholder(1) + ", 0)",
                     {ChainValue(chain)});
        MoveHead(c, head, head.When);
    }
}

} // namespace zsrv
