/*
 * Keeps counts of failed logins and the addresses users logged in from in two tables, and turns
 * rows into a GuessCounts. Read fetches the rows of one user and address, AddFailure raises their
 * three counts, and both pass the count rows to Take, which sorts them by key. Succeeded and
 * Expire delete rows, and Succeeded also records the address as the user's own. The object holds
 * no counts itself: each call works on a connection it takes from store_.
 */
#include "appserver/cli/dbguesses.h"
#include "appserver/store/connectionpool.h"
#include "appserver/store/store.h"

namespace zsrv {

DbGuessStore::DbGuessStore(std::shared_ptr<IStore> store) : store_(Pooled(std::move(store))) {}

namespace {

Variant Text(const std::string& s) {
    return Variant(ustr::FromUtf8(s));
}

// Puts a row (CLA_INTE, NUM_FALL, SEG_ULTI) in the count it is of.
void Take(zrpc::GuessCounts& c, const std::string& user, const std::string& address,
          const IStatement& row) {
    // Rows come in no fixed order and some may be absent, so the key decides which count a row is;
    // a count without a row keeps its initial value.
    const std::string key = ustr::ToUtf8(row.Column(0, ColKind::VarChar).AsString());
    zrpc::GuessCount g{row.Column(1, ColKind::Integer).AsInteger(),
                       row.Column(2, ColKind::Float).AsDouble()};
    if (key == zrpc::UserHereGuessKey(user, address))
        c.UserHere = g;
    else if (key == zrpc::UserGuessKey(user))
        c.User = g;
    else if (key == zrpc::AddressGuessKey(address))
        c.Address = g;
}

} // namespace

// Takes no cut-off time, so an old count comes back with its SEG_ULTI for the caller to judge.
zrpc::GuessCounts DbGuessStore::Read(const std::string& user, const std::string& address) {
    auto c = store_->Connect();
    const auto& d = c->Dialect();
    zrpc::GuessCounts out;
    // The address the user's own when a row says so: marked by a key no count has.
    auto st = c->Prepare("SELECT CLA_INTE, NUM_FALL, SEG_ULTI FROM GN_INTEN WHERE CLA_INTE IN (" +
                         d.Placeholder(1) + ", " + d.Placeholder(2) + ", " + d.Placeholder(3) +
                         ") UNION ALL SELECT '', 0, SEG_ULTI FROM GN_UDIRE WHERE NOM_USUA = " +
                         d.Placeholder(4) + " AND DIR_CLIE = " + d.Placeholder(5));
    // Bind counts from 0 but Placeholder from 1: index 3 fills placeholder 4.
    st->Bind(0, Text(zrpc::UserHereGuessKey(user, address)));
    st->Bind(1, Text(zrpc::UserGuessKey(user)));
    st->Bind(2, Text(zrpc::AddressGuessKey(address)));
    st->Bind(3, Text(user));
    st->Bind(4, Text(address));
    while (st->Step()) {
        if (st->Column(0, ColKind::VarChar).AsString().empty())
            out.KnownAddress = true;
        else
            Take(out, user, address, *st);
    }
    return out;
}

zrpc::GuessCounts DbGuessStore::AddFailure(const std::string& user, const std::string& address,
                                           double now, double forgetBefore) {
    auto c = store_->Connect();
    const auto& d = c->Dialect();
    std::string sql = "INSERT INTO GN_INTEN (CLA_INTE, NOM_USUA, NUM_FALL, SEG_ULTI) VALUES ";
    int n = 0;
    // Called once per statement below, since C++ leaves open the order of calls inside one +
    // expression and the numbers must follow the text.
    auto p = [&] { return d.Placeholder(++n); };
    for (int row = 0; row < 3; ++row) {
        sql += row ? ", (" : "(";
        sql += p();
        sql += ", ";
        sql += p();
        sql += ", 1, ";
        sql += p();
        sql += ")";
    }
    // With forgetBefore 500, a stored 3 last raised at 400 becomes 1, and one raised at 600
    // becomes 4. The database adds inside the upsert, so failures counted at the same time by two
    // processes are both kept.
    sql += " ON CONFLICT (CLA_INTE) DO UPDATE SET NUM_FALL = CASE WHEN GN_INTEN.SEG_ULTI < ";
    sql += p();
    sql += " THEN 1 ELSE GN_INTEN.NUM_FALL + 1 END, SEG_ULTI = EXCLUDED.SEG_ULTI "
           "RETURNING CLA_INTE, NUM_FALL, SEG_ULTI";
    auto st = c->Prepare(sql);
    const Variant who = Text(user), when(now);
    // In placeholder order: key, name and time for each of the three rows, then the CASE's limit.
    // The address row carries no name, as it belongs to no single user.
    const Variant values[] = {Text(zrpc::UserHereGuessKey(user, address)),
                              who,
                              when,
                              Text(zrpc::UserGuessKey(user)),
                              who,
                              when,
                              Text(zrpc::AddressGuessKey(address)),
                              Variant(),
                              when,
                              Variant(forgetBefore)};
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
        st->Bind(i, values[i]);
    zrpc::GuessCounts out;
    while (st->Step())
        Take(out, user, address, *st);
    return out;
}

void DbGuessStore::Succeeded(const std::string& user, const std::string& address, double now) {
    auto c = store_->Connect();
    const auto& d = c->Dialect();
    // The user's count over all addresses stays, since it also holds failures made from elsewhere.
    ExecuteBound(
        *c,
        "DELETE FROM GN_INTEN WHERE CLA_INTE IN (" + d.Placeholder(1) + ", " + d.Placeholder(2) +
            ")",
        {Text(zrpc::UserHereGuessKey(user, address)), Text(zrpc::AddressGuessKey(address))});
    ExecuteBound(*c,
                 "INSERT INTO GN_UDIRE (NOM_USUA, DIR_CLIE, SEG_ULTI) VALUES (" + d.Placeholder(1) +
                     ", " + d.Placeholder(2) + ", " + d.Placeholder(3) +
                     ") ON CONFLICT (NOM_USUA, DIR_CLIE) DO UPDATE SET SEG_ULTI = "
                     "EXCLUDED.SEG_ULTI",
                 {Text(user), Text(address), Variant(now)});
}

void DbGuessStore::Expire(double forgetBefore, double addressesBefore) {
    auto c = store_->Connect();
    const auto& d = c->Dialect();
    // A row exactly at the limit stays, the same boundary AddFailure uses to restart a count.
    ExecuteBound(*c, "DELETE FROM GN_INTEN WHERE SEG_ULTI < " + d.Placeholder(1),
                 {Variant(forgetBefore)});
    ExecuteBound(*c, "DELETE FROM GN_UDIRE WHERE SEG_ULTI < " + d.Placeholder(1),
                 {Variant(addressesBefore)});
}

} // namespace zsrv
