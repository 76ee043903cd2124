/*
 * Picks the product from the URI's scheme and gives statement leases their lifetime: marked on
 * loan when taken, reset and released when dropped.
 */
#include "appserver/store/store.h"
#include "appserver/store/pgstore.h"
#include "appserver/store/sqlitestore.h"

namespace zsrv {

// stmt_ is declared before owned_, so it reads the pointer before the move empties `owned`.
StatementLease::StatementLease(IStatement* cached, std::unique_ptr<IStatement> owned)
    : stmt_(cached ? cached : owned.get()), owned_(std::move(owned)) {
    if (!owned_)
        stmt_->leased_ = true;
}

StatementLease::StatementLease(StatementLease&& o) noexcept
    : stmt_(o.stmt_), owned_(std::move(o.owned_)) {
    // Keeps the moved-from lease from resetting a statement it no longer holds.
    o.stmt_ = nullptr;
}

StatementLease::~StatementLease() {
    if (!stmt_)
        return;
    stmt_->Reset();
    if (!owned_)
        stmt_->leased_ = false;
}

std::shared_ptr<IStore> OpenStore(const UnicodeString& uri, const StoreOptions& options) {
    const std::u16string_view scheme = u"sqlite:";
    // A bare "sqlite:" with no path is refused.
    if (uri.size() > scheme.size() && ustr::SameTextAZ(uri.substr(0, scheme.size()), scheme))
        return OpenSqliteStore(ustr::ToUtf8(uri.substr(scheme.size())), options);
    if (IsPgUri(uri))
        return OpenPgStore(ustr::ToUtf8(uri), options);
    auto colon = uri.find(u':');
    // Only the scheme is shown, as the rest could hold a password.
    UnicodeString shown = colon == UnicodeString::npos ? uri : uri.substr(0, colon);
    throw EServerError(u"La dirección de base de datos '" + shown +
                       u"' no es válida: se espera \"sqlite:RUTA\" o "
                       u"\"postgresql://[USUARIO@]SERVIDOR[:PUERTO]/BASE\".");
}

void ExecuteBound(IStoreConnection& c, const std::string& sql, const std::vector<Variant>& values) {
    auto st = c.Prepare(sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        st->Bind(static_cast<int>(i), values[i]);
    // Rows are discarded; stepping to the end completes the statement.
    while (st->Step()) {
    }
}

} // namespace zsrv
