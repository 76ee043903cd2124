#pragma once
// The application server object ZNmGotra.ZNmGotraDmr, loaded in process (libZNmGotra.so) or
// served over the network by zorvan-appserver. Login yields one session (IAppServer) per user;
// a session holds no database connection: each call leases one from the server object's pool
// (the store given, when it is a zsrv::ConnectionPool; else a pool of its own over it), and
// calls of one session are serialised inside. Sessions stay valid after the server object is
// destroyed.
//
// Providers (IAppServer::AS_GetRecords / AS_ApplyUpdates / AS_ApplyUpdatesAll):
//   DtsPNmGotra, DtsPNmGodtr, DtsPNmGostr   edited tables NM_GOTRA, NM_GODTR, NM_GOSTR
//   DtsPNmTNomi                             payroll classes NM_TNOMI (read only)
//   DtsGnEmpre                              the company row; empty text runs
//                                           "SELECT * FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"
//   DtsPGnUempr                             the session's companies: COD_EMPR, NOM_EMPR
//   DtsPError                               the server's messages: COD_ERRO, MEN_ERRO
//   DtsPTemporal                            any read of NM_TNOMI, NM_GOTRA, NM_GODTR, NM_GOSTR,
//                                           GN_EMPRE (without its logo)
//   DtsPGnNotas                             notes GN_NOTAS (writes only the session's own)
//   DtsPGnHisto                             change history GN_HISTO (read only)
// Every provider serves and changes only rows of the session's companies.
//
// Server methods (IAppServer::Invoke): "BuscarPathProgramaArreglo" with five arguments.
#include "platform/data/packet.h"
#include <functional>
#include <memory>

#include "appserver/historyguard.h"

namespace zsrv {
class IStore;
struct ServerCore;
struct CacheUse;
} // namespace zsrv

class ZNmGotraDmr final : public IServerObject {
public:
    // Checks the database's schema and migrates an older one, then its change history (see
    // HistoryGuard: the key in `history.KeyFile`, by default the user's configuration folder's).
    // Raises EServerError with a clear message when it is empty, newer than this server, not a
    // database of ours, or when the history's key is missing or not the database's.
    explicit ZNmGotraDmr(std::shared_ptr<zsrv::IStore> store,
                         zsrv::HistoryGuardOptions history = {});
    ~ZNmGotraDmr() override; // witnesses the history's heads

    zsrv::HistoryGuard& History() const;

    // Raises EServerError("Usuario o contraseña incorrectos.") for an unknown user or a wrong
    // password alike.
    std::shared_ptr<IAppServer> Login(const UnicodeString& user,
                                      const UnicodeString& password) override;

    bool HasUser(const UnicodeString& user) override;

    // A session for a user proven by other means (a network session found in the database by
    // its token): `info` as zsrv::LoadSessionInfo read it. Checks no password; never call it
    // with anything a client sent.
    std::shared_ptr<IAppServer> Resume(const SessionInfo& info);

    // The clock of the change history's times (local time); by default the system's. For tests
    // that need known times; set it before the first session applies anything.
    void SetClock(std::function<TDateTime()> clock);

    // What the compiled command texts kept for every session hold now.
    zsrv::CacheUse PlanCacheUse() const;

private:
    std::shared_ptr<zsrv::ServerCore> core_;
};

// Opens the server object on the database named by `databaseUri` ("sqlite:PATH" or
// "postgresql://..."). Raises EServerError for an unknown scheme, a database that cannot be
// opened, or a schema that cannot be used (see ZNmGotraDmr).
std::unique_ptr<IServerObject> OpenServerObject(const UnicodeString& databaseUri);

// The same for a loader that finds the library with dlopen: the caller owns the result and
// frees it with ZNmGotraCloseServerObject (or delete). Errors are raised as by
// OpenServerObject (the library shares the platform's runtime with its loader).
extern "C" IServerObject* ZNmGotraOpenServerObject(const char16_t* databaseUri);
extern "C" void ZNmGotraCloseServerObject(IServerObject* server);

// A new database at databaseUri with the demo data (zsrv::CreateDemoDatabase): companies
// 1..companies, the last companiesWithoutParameters of them without parameters, and one
// administrator (type "A", every company) of that name, whose user code is made from it. For a
// loader that finds the library with dlopen (the host's first run), so that it links no database
// or password code. minimalCost: the cheapest password hash, for tests. Raises EServerError with
// a Spanish message as CreateDemoDatabase does, and when the name makes no user code; the
// password is wiped from every copy made of it.
extern "C" void ZNmGotraCreateDemoDatabase(const char16_t* databaseUri, const char16_t* adminName,
                                           const char16_t* adminPassword, int companies,
                                           int companiesWithoutParameters, int minimalCost);
