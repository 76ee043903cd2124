#include "framework/rdcomconnection.h"
#include "appserver/rpc/remoteserver.h"
#include "appserver/serverobject.h"
#include "framework/loginglobals.h"
#include "framework/rprefetch.h"
#include "framework/serveridentity.h"

namespace {

const char16_t* const kNotConnected = u"No hay conexión con el servidor de aplicaciones.";

// The address of a network server: the login's server value, with the protocol's scheme put in
// front unless it already names one.
std::string RemoteUrl(const UnicodeString& protocol, const UnicodeString& server) {
    UnicodeString address = ustr::Trim(server);
    if (address.empty())
        throw EServerError(u"Falta la dirección del servidor de aplicaciones para el protocolo «" +
                           protocol + u"».");
    std::size_t scheme = address.find(u"://");
    if (scheme == UnicodeString::npos)
        return ustr::ToUtf8(protocol + u"://" + address);
    if (ustr::LowerAZ(address.substr(0, scheme)) != protocol)
        throw EServerError(u"La dirección del servidor de aplicaciones «" + address +
                           u"» no es de protocolo «" + protocol + u"».");
    return ustr::ToUtf8(protocol + address.substr(scheme));
}

} // namespace

RConnectionValues RConnectionValues::FromLoginGlobals() {
    return {gStProtocolo, gStAliasCnx, gStParSrv, gStParUsu, gStParPas};
}

RDCOMConnection::RDCOMConnection(TComponent* owner)
    : TComponent(owner), self_(std::make_shared<const RDCOMConnection*>(this)) {}

RDCOMConnection::~RDCOMConnection() {
    *self_ = nullptr;
}

void RDCOMConnection::Connect(const RConnectionValues& values) {
    Disconnect();
    const UnicodeString protocol = ustr::LowerAZ(ustr::Trim(values.Protocol));
    std::unique_ptr<IServerObject> server;
    if (protocol == u"local") {
        if (!serverName_.empty() && !ustr::SameTextAZ(serverName_, serveridentity::kServerName))
            throw EServerError(u"El servidor de aplicaciones «" + serverName_ +
                               u"» no se puede abrir en este equipo.");
        if (!serverGuid_.empty() && !ustr::SameTextAZ(serverGuid_, serveridentity::kServerGUID))
            throw EServerError(u"El identificador del servidor de aplicaciones " + serverGuid_ +
                               u" no corresponde a " + UnicodeString(serveridentity::kServerName) +
                               u".");
        const UnicodeString database = ustr::Trim(values.Alias);
        if (database.empty())
            throw EServerError(u"Falta el alias de la conexión: la base de datos del servidor de "
                               u"aplicaciones (por ejemplo sqlite:/ruta/zorvan.db).");
        server = OpenServerObject(database);
    } else if (protocol == u"http" || protocol == u"https") {
        server = std::make_unique<zrpc::RemoteServerObject>(RemoteUrl(protocol, values.Server));
    } else if (protocol.empty()) {
        throw EServerError(u"Falta el protocolo de conexión con el servidor de aplicaciones "
                           u"(local, http o https).");
    } else {
        throw EServerError(u"El protocolo de conexión «" + ustr::Trim(values.Protocol) +
                           u"» no se conoce; use local, http o https.");
    }
    std::shared_ptr<IAppServer> session = server->Login(values.User, values.Password);
    if (!session)
        throw EServerError(kNotConnected);
    session_ = std::make_shared<RPrefetchingSession>(std::move(session));
}

void RDCOMConnection::Attach(std::shared_ptr<IAppServer> session) {
    session_ = session ? std::make_shared<RPrefetchingSession>(std::move(session)) : nullptr;
}

void RDCOMConnection::Disconnect() {
    session_.reset();
}

std::shared_ptr<IAppServer> RDCOMConnection::AppServer() const {
    if (!session_)
        throw EServerError(kNotConnected);
    return session_;
}

TAppServerGetter RDCOMConnection::AppServerGetter() const {
    return [self = self_]() -> std::shared_ptr<IAppServer> {
        if (!*self)
            throw EServerError(kNotConnected);
        return (*self)->AppServer();
    };
}
