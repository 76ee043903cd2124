/*
 * Checks passwords and keeps users and network sessions in the database, through the store
 * connection each caller passes in. A login turns the typed name into its key, finds the row,
 * checks the Argon2id hash and only then loads the companies and notes the login. A session starts
 * as 32 random bytes: the client holds their hexadecimal text and the table its hash, so later
 * calls hash the token again to find the row. FindSession moves the expiry forward at each use;
 * DropIdleSessions deletes rows whose expiry has passed. Hex and TokenHash rely on their callers
 * having run InitSodium.
 */
#include "appserver/auth.h"
#include "appserver/store/store.h"
#include "appserver/users.h"
#include "platform/core/usercode.h"
#include <sodium.h>
#include <stdexcept>

namespace zsrv {
namespace {

void InitSodium() {
    // The static runs sodium_init once, even with several threads arriving together, and keeps the
    // outcome, so a failure is thrown again at each later call. sodium_init gives 1 when the
    // library was already started, hence >= 0 and not == 0.
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw EServerError(u"No se pudo iniciar la biblioteca criptográfica.");
}

// A password as UTF-8 that is wiped when it goes out of scope.
class SecretText {
public:
    // Wipes only the UTF-8 copy made here; the UTF-16 text it came from stays the caller's to
    // wipe.
    explicit SecretText(std::u16string_view s) : s_(ustr::ToUtf8(s)) {}
    ~SecretText() { sodium_memzero(s_.data(), s_.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const char* data() const { return s_.data(); }
    std::size_t size() const { return s_.size(); }

private:
    std::string s_;
};

std::string Hex(const unsigned char* p, std::size_t n) {
    // sodium_bin2hex also writes a closing NUL, so 32 bytes need 65 characters; pop_back then
    // leaves the 64 digits. They are lower case, the form WellFormedToken asks for.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), p, n);
    out.pop_back();
    return out;
}

// Hashes the token's text, not the bytes its digits stand for. No salt goes in, so the same token
// gives the same hash each time and a session can be found with a plain equality in SQL.
std::string TokenHash(const std::string& token) {
    unsigned char h[crypto_generichash_BYTES];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return Hex(h, sizeof h);
}

// Accepts just what Hex makes of 32 bytes. Upper case is refused because TokenHash works on the
// text: "AB" and "ab" would be two different sessions.
bool WellFormedToken(const std::string& t) {
    if (t.size() != 64)
        return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// An empty result means that the user has no companies; it is not an error here.
std::vector<std::int16_t> Companies(IStoreConnection& c, const UnicodeString& code) {
    std::vector<std::int16_t> out;
    auto st =
        c.Prepare("SELECT COD_EMPR FROM GN_UEMPR WHERE COD_USUA = " + c.Dialect().Placeholder(1) +
                  " ORDER BY COD_EMPR");
    st->Bind(0, Variant(code));
    while (st->Step())
        out.push_back(static_cast<std::int16_t>(st->Column(0, ColKind::SmallInt).AsInteger()));
    return out;
}

// A user's row with whether it may log in; the caller adds the condition.
constexpr const char* kUserQuery =
    "SELECT u.COD_USUA, u.NOM_USUA, u.TIP_USUA, u.HAS_CLAV, e.IND_ACTI FROM GN_USUAR u "
    "LEFT JOIN GN_USEST e ON e.COD_USUA = u.COD_USUA WHERE ";

// The row must come from kUserQuery, where column 4 is IND_ACTI. The LEFT JOIN leaves it null for
// a user without a GN_USEST row, and that counts as enabled; only "N" disables.
bool Enabled(const IStatement& row) {
    Variant active = row.Column(4, ColKind::FixedChar);
    return active.IsNull() || active.AsString() != u"N";
}

} // namespace

const char16_t* const kLoginRefused = u"Usuario o contraseña incorrectos.";
const char16_t* const kUserDisabled =
    u"El usuario está deshabilitado. Consulte con el administrador del sistema.";

PasswordCost PasswordCost::Interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::Minimal() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

// A fresh salt goes into each result, so two hashes of one password differ and can be compared
// only through VerifyPassword.
std::string HashPassword(std::u16string_view password, const PasswordCost& cost) {
    InitSodium();
    if (password.empty())
        throw EServerError(u"La contraseña no puede estar vacía.");
    SecretText pw(password);
    char out[crypto_pwhash_STRBYTES];
    // The algorithm is named rather than left to the library's default, so a change of that
    // default does not change what is stored.
    if (crypto_pwhash_str_alg(out, pw.data(), pw.size(), cost.OpsLimit, cost.MemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw EServerError(u"No hay memoria suficiente para proteger la contraseña.");
    return out;
}

// Salt and cost are read from the hash itself, so hashes made with different PasswordCost values
// can stand side by side. A hash that cannot be parsed counts as a mismatch.
bool VerifyPassword(const std::string& hash, std::u16string_view password) {
    InitSodium();
    SecretText pw(password);
    return crypto_pwhash_str_verify(hash.c_str(), pw.data(), pw.size()) == 0;
}

void CreateUser(IStoreConnection& c, const NewUser& u, const PasswordCost& cost) {
    // The length is checked on the key, since that is what goes into NOM_USUA and what
    // Authenticate searches for.
    UnicodeString name = UserNameKey(u.Name);
    if (name.empty() || name.size() > 40)
        throw EServerError(u"El nombre de usuario debe tener entre 1 y 40 caracteres.");
    if (u.Code.empty() || u.Code.size() > 8)
        throw EServerError(u"El código de usuario debe tener entre 1 y 8 caracteres.");
    if (u.Type.size() != 1)
        throw EServerError(u"El tipo de usuario debe ser un carácter.");
    // Hashing is slow on purpose, so it comes after the cheap checks and before the first insert.
    std::string hash = HashPassword(u.Password, cost);
    const auto& d = c.Dialect();
    try {
        ExecuteBound(c,
                     "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, TIP_USUA, HAS_CLAV, ACT_HORA) "
                     "VALUES (" +
                         d.Placeholder(1) + ", " + d.Placeholder(2) + ", " + d.Placeholder(3) +
                         ", " + d.Placeholder(4) + ", " + d.Placeholder(5) + ")",
                     {Variant(u.Code), Variant(name), Variant(u.Type),
                      Variant(ustr::FromUtf8(hash)), Variant(dt::Now())});
        for (std::int16_t company : u.Companies)
            ExecuteBound(c,
                         "INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES (" + d.Placeholder(1) +
                             ", " + d.Placeholder(2) + ")",
                         {Variant(u.Code), Variant(company)});
    } catch (const EStoreError& e) {
        // Breaches of a constraint become messages for the user; other store errors go on
        // unchanged. Rows already inserted are left for the caller's transaction to undo.
        if (e.Kind() == StoreErrorKind::Unique)
            throw EServerError(u"Ya existe un usuario con el nombre o el código '" + u.Code +
                               u"'.");
        if (e.Kind() == StoreErrorKind::ForeignKey)
            throw EServerError(u"Una de las empresas del usuario '" + u.Code + u"' no existe.");
        throw;
    }
}

SessionInfo Authenticate(IStoreConnection& c, std::u16string_view user,
                         std::u16string_view password) {
    UnicodeString name = UserNameKey(user);
    std::string hash;
    SessionInfo info;
    bool found = false, enabled = true;
    {
        auto st = c.Prepare(kUserQuery + std::string("u.NOM_USUA = ") + c.Dialect().Placeholder(1));
        st->Bind(0, Variant(name));
        if (st->Step()) {
            found = true;
            // The name as it was typed, not its key; LoadSessionInfo, which has no typed name,
            // gives the stored one.
            info.User = UnicodeString(user);
            info.UserCode = st->Column(0, ColKind::FixedChar).AsString();
            info.UserType = st->Column(2, ColKind::FixedChar).AsString();
            hash = ustr::ToUtf8(st->Column(3, ColKind::VarChar).AsString());
            enabled = Enabled(*st);
        }
    }
    if (!found) {
        // Spend the same time as a check against a real user's hash, then refuse.
        auto st = c.Prepare("SELECT HAS_CLAV FROM GN_USUAR ORDER BY COD_USUA");
        // The result is ignored: even a password that fits this other user's hash ends in the
        // refusal below.
        if (st->Step())
            VerifyPassword(ustr::ToUtf8(st->Column(0, ColKind::VarChar).AsString()), password);
        throw ELoginRefused(kLoginRefused);
    }
    bool ok = VerifyPassword(hash, password);
    sodium_memzero(hash.data(), hash.size());
    if (!ok)
        throw ELoginRefused(kLoginRefused);
    // Said only to whoever gave the right password.
    if (!enabled)
        throw EServerError(kUserDisabled);
    // Reached only after both checks, so a refused login is not recorded as the user's last.
    info.Companies = Companies(c, info.UserCode);
    RecordLogin(c, info.UserCode);
    return info;
}

bool UserExists(IStoreConnection& c, std::u16string_view user) {
    auto st = c.Prepare("SELECT 1 FROM GN_USUAR WHERE NOM_USUA = " + c.Dialect().Placeholder(1));
    st->Bind(0, Variant(UserNameKey(user)));
    return st->Step();
}

// Asks for no password, so the caller must already have established who the user is, for example
// with the code FindSession returns.
SessionInfo LoadSessionInfo(IStoreConnection& c, const UnicodeString& userCode) {
    SessionInfo info;
    auto st = c.Prepare(kUserQuery + std::string("u.COD_USUA = ") + c.Dialect().Placeholder(1));
    st->Bind(0, Variant(userCode));
    if (!st->Step() || !Enabled(*st))
        throw ELoginRefused(kLoginRefused);
    info.User = st->Column(1, ColKind::VarChar).AsString();
    info.UserType = st->Column(2, ColKind::FixedChar).AsString();
    info.UserCode = userCode;
    info.Companies = Companies(c, userCode);
    return info;
}

std::string CreateSession(IStoreConnection& c, const UnicodeString& userCode, double idleDays) {
    InitSodium();
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    std::string token = Hex(raw, sizeof raw);
    // The text in `token` is now the only form needed. It is returned only after its row is
    // stored, so a failed insert hands out no token.
    sodium_memzero(raw, sizeof raw);
    CreateSession(c, token, userCode, dt::Now(), idleDays);
    return token;
}

void CreateSession(IStoreConnection& c, const std::string& token, const UnicodeString& userCode,
                   TDateTime now, double idleDays) {
    if (!WellFormedToken(token))
        throw EServerError(u"El identificador de sesión no tiene la forma esperada.");
    InitSodium();
    const auto& d = c.Dialect();
    // Times count in days, so with now.Val 100.0 and idleDays 0.5 (twelve hours) FEC_VENC is
    // 100.5. Storing the sum lets DropIdleSessions compare a single column.
    ExecuteBound(c,
                 "INSERT INTO GN_SESIO (HAS_SESI, COD_USUA, FEC_INIC, FEC_ULTI, DIA_INAC, "
                 "FEC_VENC) VALUES (" +
                     d.Placeholder(1) + ", " + d.Placeholder(2) + ", " + d.Placeholder(3) + ", " +
                     d.Placeholder(4) + ", " + d.Placeholder(5) + ", " + d.Placeholder(6) + ")",
                 {Variant(ustr::FromUtf8(TokenHash(token))), Variant(userCode), Variant(now),
                  Variant(now), Variant(idleDays), Variant(TDateTime(now.Val + idleDays))});
}

std::optional<UnicodeString> FindSession(IStoreConnection& c, const std::string& token,
                                         TDateTime now) {
    if (!WellFormedToken(token))
        return std::nullopt;
    InitSodium();
    Variant hash(ustr::FromUtf8(TokenHash(token)));
    const auto& d = c.Dialect();
    UnicodeString user;
    TDateTime last;
    // Stands in when the row's DIA_INAC is null.
    double idleDays = kDefaultSessionIdleDays;
    {
        auto st = c.Prepare("SELECT COD_USUA, FEC_ULTI, DIA_INAC FROM GN_SESIO WHERE HAS_SESI = " +
                            d.Placeholder(1));
        st->Bind(0, hash);
        if (!st->Step())
            return std::nullopt;
        user = st->Column(0, ColKind::FixedChar).AsString();
        last = st->Column(1, ColKind::DateTime).AsDateTime();
        if (Variant v = st->Column(2, ColKind::Float); !v.IsNull())
            idleDays = v.AsDouble();
    }
    // With last 100.0 and a limit of 0.5, a call at 100.5 still finds the session and one at 100.6
    // deletes it.
    if (now.Val - last.Val > idleDays) {
        ExecuteBound(c, "DELETE FROM GN_SESIO WHERE HAS_SESI = " + d.Placeholder(1), {hash});
        return std::nullopt;
    }
    // Both columns move together, since FEC_VENC must stay FEC_ULTI plus the limit for
    // DropIdleSessions to agree with the test above.
    ExecuteBound(c,
                 "UPDATE GN_SESIO SET FEC_ULTI = " + d.Placeholder(1) +
                     ", FEC_VENC = " + d.Placeholder(2) + " WHERE HAS_SESI = " + d.Placeholder(3),
                 {Variant(now), Variant(TDateTime(now.Val + idleDays)), hash});
    return user;
}

// A malformed or unknown token is not an error, so dropping a session twice does no harm.
void DropSession(IStoreConnection& c, const std::string& token) {
    if (!WellFormedToken(token))
        return;
    InitSodium();
    ExecuteBound(c, "DELETE FROM GN_SESIO WHERE HAS_SESI = " + c.Dialect().Placeholder(1),
                 {Variant(ustr::FromUtf8(TokenHash(token)))});
}

std::int64_t DropIdleSessions(IStoreConnection& c, TDateTime now) {
    // The strict comparison matches FindSession, which also keeps a session exactly at its limit.
    auto st = c.Prepare("DELETE FROM GN_SESIO WHERE FEC_VENC < " + c.Dialect().Placeholder(1));
    st->Bind(0, Variant(now));
    // The statement is stepped to its end before the count of deleted rows is read.
    while (st->Step()) {
    }
    return st->Changes();
}

} // namespace zsrv
