/*
 * Administers the users: adds them, changes passwords and companies, enables, disables, unlocks
 * and lists them. An administrative change runs inside InTransaction, so a check that throws after
 * some rows were written takes them back too. Users are named by people but keyed by code: a name
 * goes through StoredName to CodeOf, and the code then selects rows in GN_USUAR (the user),
 * GN_USEST (enabled, last login), GN_UEMPR (companies) and GN_SESIO (sessions). A user without a
 * GN_USEST row counts as enabled. RecordLogin opens no transaction of its own, and SetState treats
 * that case apart.
 */
#include "appserver/users.h"
#include "appserver/store/store.h"
#include "platform/core/usercode.h"
#include <algorithm>
#include <map>

namespace zsrv {
namespace {

// Runs `change` in a write transaction of its own: committed whole, or rolled back and raised.
template <class F> void InTransaction(IStoreConnection& c, F&& change) {
    // Outside the try: if the transaction cannot begin, there is nothing to roll back. A failing
    // commit, on the other hand, is rolled back like a failing change.
    c.BeginWrite();
    try {
        change();
        c.Commit();
    } catch (...) {
        c.Rollback();
        throw;
    }
}

// The form in which names are stored, used both to look users up and to name them in messages:
// asking for "nadie" is answered about «NADIE».
UnicodeString StoredName(std::u16string_view name) {
    return UserNameKey(name);
}

// The user code of the user named `name`; raises when there is none.
UnicodeString CodeOf(IStoreConnection& c, std::u16string_view name) {
    const UnicodeString stored = StoredName(name);
    auto st =
        c.Prepare("SELECT COD_USUA FROM GN_USUAR WHERE NOM_USUA = " + c.Dialect().Placeholder(1));
    // Bind counts from 0 where Placeholder counts from 1.
    st->Bind(0, Variant(stored));
    if (!st->Step())
        throw EServerError(u"No existe el usuario «" + stored + u"».");
    return st->Column(0, ColKind::FixedChar).AsString();
}

// Runs a statement to its end and returns how many rows it changed. The values must come in the
// order of the placeholders.
std::int64_t Run(IStoreConnection& c, const std::string& sql, const std::vector<Variant>& values) {
    auto st = c.Prepare(sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        st->Bind(static_cast<int>(i), values[i]);
    while (st->Step()) {
    }
    return st->Changes();
}

// Sets one column of the user's row in GN_USEST, making the row when it has none.
void SetState(IStoreConnection& c, const UnicodeString& code, const char* column,
              const Variant& value) {
    // A column name cannot be bound as a value, so it becomes part of the SQL text; the callers
    // here pass fixed names.
    const auto& d = c.Dialect();
    const std::string update = std::string("UPDATE GN_USEST SET ") + column + " = " +
                               d.Placeholder(1) + " WHERE COD_USUA = " + d.Placeholder(2);
    if (Run(c, update, {value, Variant(code)}) > 0)
        return;
    // A new row needs both columns. Disabling a user stores 'N' with no login time; recording a
    // login stores 'S' with the time.
    const bool active = std::string_view(column) == "IND_ACTI";
    try {
        ExecuteBound(c,
                     "INSERT INTO GN_USEST (COD_USUA, IND_ACTI, FEC_ULOG) VALUES (" +
                         d.Placeholder(1) + ", " + d.Placeholder(2) + ", " + d.Placeholder(3) + ")",
                     {Variant(code), active ? value : Variant(UnicodeString(u"S")),
                      active ? Variant() : value});
    } catch (const EStoreError& e) {
        // Another login of the same user made the row in between.
        if (e.Kind() != StoreErrorKind::Unique || c.InTransaction())
            throw;
        // Reached only outside a transaction, where the failed insert stands alone and the other
        // row can now be updated. Inside one the error is raised again, because PostgreSQL refuses
        // further statements until the rollback.
        Run(c, update, {value, Variant(code)});
    }
}

// After a change to the administrator `code` (in its transaction): some enabled administrator
// must still have a company to open, or nobody could administer the system again from it.
void KeepAnAdministrator(IStoreConnection& c, const UnicodeString& code, const UnicodeString& name,
                         const char16_t* change) {
    // Call it after the change, so that the count below sees the new state. A user who is not an
    // administrator needs no check.
    const auto& d = c.Dialect();
    auto type = c.Prepare("SELECT TIP_USUA FROM GN_USUAR WHERE COD_USUA = " + d.Placeholder(1));
    type->Bind(0, Variant(code));
    if (!type->Step() || type->Column(0, ColKind::FixedChar).AsString() != u"A")
        return;
    // A missing state row gives NULL, and NULL <> 'N' is not true in SQL, hence the separate IS
    // NULL test. EXISTS counts an administrator with three companies once, not three times.
    auto left =
        c.Prepare("SELECT COUNT(*) FROM GN_USUAR u LEFT JOIN GN_USEST e ON e.COD_USUA = u.COD_USUA "
                  "WHERE u.TIP_USUA = 'A' AND (e.IND_ACTI IS NULL OR e.IND_ACTI <> 'N') AND EXISTS "
                  "(SELECT 1 FROM GN_UEMPR x WHERE x.COD_USUA = u.COD_USUA)");
    if (left->Step() && left->Column(0, ColKind::Integer).AsInteger() > 0)
        return;
    throw EServerError(UnicodeString(change) + u" «" + name +
                       u"»: es el único administrador habilitado con empresas, y sin él nadie "
                       u"podría administrar el sistema. Habilite o cree antes otro "
                       u"administrador.");
}

void CheckCompanies(const std::vector<std::int16_t>& companies) {
    if (companies.empty())
        throw EServerError(u"Indique al menos una empresa.");
}

// Runs in the transaction of the change that calls for it, so the sessions end if and only if that
// change is kept.
void DropSessionsOf(IStoreConnection& c, const UnicodeString& code) {
    ExecuteBound(c, "DELETE FROM GN_SESIO WHERE COD_USUA = " + c.Dialect().Placeholder(1),
                 {Variant(code)});
}

} // namespace

void RecordLogin(IStoreConnection& c, const UnicodeString& userCode) {
    SetState(c, userCode, "FEC_ULOG", Variant(dt::Now()));
}

std::vector<std::int16_t> AllCompanyCodes(IStoreConnection& c) {
    std::vector<std::int16_t> out;
    // The order matters: GrantCompanies does a binary search in this list.
    auto st = c.Prepare("SELECT COD_EMPR FROM GN_EMPRE ORDER BY COD_EMPR");
    while (st->Step())
        out.push_back(static_cast<std::int16_t>(st->Column(0, ColKind::SmallInt).AsInteger()));
    return out;
}

void AddUser(IStoreConnection& c, const NewUser& u, const PasswordCost& cost) {
    // Both checks come before the transaction, so a wrong type or an empty list costs no write
    // lock. A lower-case "a" is refused.
    if (u.Type != u"A" && u.Type != u"U")
        throw EServerError(u"El tipo de usuario es A (administrador) o U (usuario).");
    CheckCompanies(u.Companies);
    InTransaction(c, [&] { CreateUser(c, u, cost); });
}

void SetPassword(IStoreConnection& c, std::u16string_view name, std::u16string_view password,
                 const PasswordCost& cost) {
    InTransaction(c, [&] {
        // Looked up first, so an unknown name raises before the password is hashed.
        const UnicodeString code = CodeOf(c, name);
        const std::string hash = HashPassword(password, cost);
        const auto& d = c.Dialect();
        ExecuteBound(c,
                     "UPDATE GN_USUAR SET HAS_CLAV = " + d.Placeholder(1) + ", ACT_HORA = " +
                         d.Placeholder(2) + " WHERE COD_USUA = " + d.Placeholder(3),
                     {Variant(ustr::FromUtf8(hash)), Variant(dt::Now()), Variant(code)});
    });
}

void GrantCompanies(IStoreConnection& c, std::u16string_view name,
                    const std::vector<std::int16_t>& companies) {
    CheckCompanies(companies);
    InTransaction(c, [&] {
        const UnicodeString code = CodeOf(c, name);
        const auto& d = c.Dialect();
        const std::vector<std::int16_t> all = AllCompanyCodes(c);
        for (std::int16_t company : companies) {
            // Companies are checked one by one as they are granted. With {2, 99}, 2 may already be
            // inserted when 99 raises, and the rollback removes it.
            if (!std::binary_search(all.begin(), all.end(), company))
                throw EServerError(u"No existe la empresa " + ustr::IntToStr(company) + u".");
            auto st = c.Prepare("SELECT 1 FROM GN_UEMPR WHERE COD_USUA = " + d.Placeholder(1) +
                                " AND COD_EMPR = " + d.Placeholder(2));
            st->Bind(0, Variant(code));
            st->Bind(1, Variant(company));
            // The user has this company already, from before or from earlier in the same list: {2,
            // 2} inserts one row.
            if (st->Step())
                continue;
            ExecuteBound(c,
                         "INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES (" + d.Placeholder(1) +
                             ", " + d.Placeholder(2) + ")",
                         {Variant(code), Variant(company)});
        }
    });
}

void RevokeCompanies(IStoreConnection& c, std::u16string_view name,
                     const std::vector<std::int16_t>& companies) {
    CheckCompanies(companies);
    InTransaction(c, [&] {
        const UnicodeString code = CodeOf(c, name);
        const auto& d = c.Dialect();
        // Revoking a company the user does not have deletes no row and is not an error.
        for (std::int16_t company : companies)
            ExecuteBound(c,
                         "DELETE FROM GN_UEMPR WHERE COD_USUA = " + d.Placeholder(1) +
                             " AND COD_EMPR = " + d.Placeholder(2),
                         {Variant(code), Variant(company)});
        // Checked once after all the deletions, so it judges the final state. Other users may be
        // left without a company.
        KeepAnAdministrator(c, code, StoredName(name),
                            u"No se pueden retirar todas las empresas a");
        DropSessionsOf(c, code);
    });
}

void SetUserEnabled(IStoreConnection& c, std::u16string_view name, bool enabled) {
    InTransaction(c, [&] {
        const UnicodeString code = CodeOf(c, name);
        SetState(c, code, "IND_ACTI", Variant(UnicodeString(enabled ? u"S" : u"N")));
        // Enabling cannot take away the last administrator and leaves the sessions alone, so these
        // steps belong to disabling.
        if (!enabled) {
            KeepAnAdministrator(c, code, StoredName(name), u"No se puede deshabilitar a");
            DropSessionsOf(c, code);
        }
    });
}

// Reads the users first and their companies second, and joins them in memory through byCode. It
// holds positions in `out`, not pointers, because the vector may move its elements as it grows.
std::vector<UserListing> ListUsers(IStoreConnection& c) {
    std::vector<UserListing> out;
    std::map<UnicodeString, std::size_t> byCode;
    {
        auto st = c.Prepare("SELECT u.COD_USUA, u.NOM_USUA, u.TIP_USUA, e.IND_ACTI, e.FEC_ULOG "
                            "FROM GN_USUAR u LEFT JOIN GN_USEST e ON e.COD_USUA = u.COD_USUA "
                            "ORDER BY u.COD_USUA");
        while (st->Step()) {
            UserListing u;
            u.Code = st->Column(0, ColKind::FixedChar).AsString();
            u.Name = st->Column(1, ColKind::VarChar).AsString();
            u.Type = st->Column(2, ColKind::FixedChar).AsString();
            Variant active = st->Column(3, ColKind::FixedChar);
            // The same rule as the query in KeepAnAdministrator: only a stored 'N' disables. Keep
            // the two alike.
            u.Enabled = active.IsNull() || active.AsString() != u"N";
            Variant last = st->Column(4, ColKind::DateTime);
            if (!last.IsNull())
                u.LastLogin = last.AsDateTime();
            // Taken before the push, so the size is the position this user is about to get: 0 for
            // the first one. It must also come before the move, which may empty u.Code.
            byCode[u.Code] = out.size();
            out.push_back(std::move(u));
        }
    }
    auto st = c.Prepare("SELECT COD_USUA, COD_EMPR FROM GN_UEMPR ORDER BY COD_USUA, COD_EMPR");
    while (st->Step()) {
        auto it = byCode.find(st->Column(0, ColKind::FixedChar).AsString());
        // The two queries need not see the same moment: a user added between them has companies
        // here but no entry above, and is passed over.
        if (it != byCode.end())
            out[it->second].Companies.push_back(
                static_cast<std::int16_t>(st->Column(1, ColKind::SmallInt).AsInteger()));
    }
    return out;
}

void UnlockUser(IStoreConnection& c, std::u16string_view name) {
    InTransaction(c, [&] {
        // The code is not needed; the call is there to raise when no such user exists. Deleting
        // alone would quietly do nothing for a mistyped name.
        CodeOf(c, name);
        // Counted under the name as stored, in UTF-8 (see rpc/loginthrottle.h).
        ExecuteBound(c, "DELETE FROM GN_INTEN WHERE NOM_USUA = " + c.Dialect().Placeholder(1),
                     {Variant(StoredName(name))});
    });
}

} // namespace zsrv
