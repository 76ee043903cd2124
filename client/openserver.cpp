/*
 * Turns login values into a running server connection. The protocol, trimmed and lower-cased,
 * picks the route: "local" resolves an entry point in a library loaded on demand, while "http" and
 * "https" build a URL for a RemoteServerObject. OpenSession adds the login on top of either route,
 * and the demo database is made through the same library as local servers. The loaded library
 * handle is the only state shared between calls.
 */
#include "client/openserver.h"
#include "client/remoteserver.h"
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace zclient {
namespace {

using OpenFn = IServerObject* (*)(const char16_t*);
using CreateFn = void (*)(const char16_t*, const char16_t*, const char16_t*, int, int, int);

// The in-process server's library, beside this one (or else wherever the loader finds it). It
// stays loaded for the life of the process: the sessions it made may outlive any caller.
void* LocalServerLibrary() {
    // Held through the whole load, so two threads opening their first local server cannot both run
    // it. A failed load leaves the handle null, and the next call tries again.
    static std::mutex mutex;
    static void* library = nullptr;
    std::lock_guard lock(mutex);
    if (library)
        return library;
    std::string path = "libZNmGotra.so";
    Dl_info self{};
    // dladdr tells which binary holds this very function: if that is /opt/app/libclient.so, the
    // path tried first is /opt/app/libZNmGotra.so. Without a slash in the name the bare library
    // name stays.
    if (::dladdr(reinterpret_cast<void*>(&LocalServerLibrary), &self) && self.dli_fname) {
        const std::string here = self.dli_fname;
        const auto slash = here.rfind('/');
        if (slash != std::string::npos)
            path = here.substr(0, slash + 1) + path;
    }
    library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A bare name makes the loader search its usual places.
    if (!library)
        library = ::dlopen("libZNmGotra.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Describes the last dlopen, so the failure beside this binary is not reported.
        const char* why = ::dlerror();
        throw EServerError(
            u"No se pudo cargar el servidor de aplicaciones local (libZNmGotra.so): " +
            ustr::FromUtf8(why ? why : "no se encontró") + u".");
    }
    return library;
}

// Fn must match the exported function's real signature: dlsym returns an untyped address and the
// cast checks nothing.
template <typename Fn> Fn LocalServerEntry(const char* name) {
    auto entry = reinterpret_cast<Fn>(::dlsym(LocalServerLibrary(), name));
    if (!entry)
        throw EServerError(u"La biblioteca del servidor de aplicaciones local no es la esperada "
                           u"(le falta " +
                           ustr::FromUtf8(name) + u").");
    return entry;
}

} // namespace

std::string RemoteUrl(const UnicodeString& protocol, const UnicodeString& server) {
    const UnicodeString address = ustr::Trim(server);
    if (address.empty())
        throw EServerError(u"Falta la dirección del servidor de aplicaciones para el protocolo «" +
                           protocol + u"» (por ejemplo 127.0.0.1:8211).");
    const std::size_t scheme = address.find(u"://");
    if (scheme == UnicodeString::npos)
        return ustr::ToUtf8(protocol + u"://" + address);
    if (ustr::LowerAZ(address.substr(0, scheme)) != protocol)
        throw EServerError(u"La dirección del servidor de aplicaciones «" + address +
                           u"» no es de protocolo «" + protocol + u"».");
    return ustr::ToUtf8(protocol + address.substr(scheme));
}

std::unique_ptr<IServerObject> OpenServer(const ServerLogin& login) {
    const UnicodeString protocol = ustr::LowerAZ(ustr::Trim(login.Protocol));
    if (protocol == u"local") {
        const UnicodeString database = ustr::Trim(login.Alias);
        if (database.empty())
            throw EServerError(u"Falta el alias de la conexión: la base de datos del servidor de "
                               u"aplicaciones (por ejemplo sqlite:/ruta/zorvan.db).");
        // The raw pointer from the library is owned from here on by the caller.
        return std::unique_ptr<IServerObject>(
            LocalServerEntry<OpenFn>("ZNmGotraOpenServerObject")(database.c_str()));
    }
    if (protocol == u"http" || protocol == u"https")
        return std::make_unique<zclient::RemoteServerObject>(RemoteUrl(protocol, login.Server));
    if (protocol.empty())
        throw EServerError(u"Falta el protocolo de conexión con el servidor de aplicaciones "
                           u"(local, http o https).");
    throw EServerError(u"El protocolo de conexión «" + ustr::Trim(login.Protocol) +
                       u"» no se conoce; use local, http o https.");
}

std::shared_ptr<IAppServer> OpenSession(const ServerLogin& login) {
    // The server object is a temporary that dies at the end of this statement, so the session has
    // to live without it.
    std::shared_ptr<IAppServer> session = OpenServer(login)->Login(login.User, login.Password);
    if (!session)
        throw EServerError(u"No hay conexión con el servidor de aplicaciones.");
    return session;
}

void CreateLocalDemoDatabase(const LocalDemoDatabase& d) {
    LocalServerEntry<CreateFn>("ZNmGotraCreateDemoDatabase")(
        d.Uri.c_str(), d.AdminName.c_str(), d.AdminPassword.c_str(), d.Companies,
        d.CompaniesWithoutParameters, d.MinimalPasswordCost ? 1 : 0);
}

} // namespace zclient
