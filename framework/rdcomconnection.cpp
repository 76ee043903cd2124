#include "framework/rdcomconnection.h"
#include "client/openserver.h"
#include "framework/loginglobals.h"
#include "framework/rprefetch.h"
#include "framework/serveridentity.h"

namespace {

const char16_t* const kNotConnected = u"No hay conexión con el servidor de aplicaciones.";

} // namespace

RConnectionValues RConnectionValues::FromLoginGlobals() {
    RConnectionValues v;
    v.Protocol = gStProtocolo;
    v.Alias = gStAliasCnx;
    v.Server = gStParSrv;
    v.User = gStParUsu;
    v.Password = gStParPas;
    return v;
}

RDCOMConnection::RDCOMConnection(TComponent* owner)
    : TComponent(owner), self_(std::make_shared<const RDCOMConnection*>(this)) {}

RDCOMConnection::~RDCOMConnection() {
    *self_ = nullptr;
}

void RDCOMConnection::Connect(const RConnectionValues& values) {
    Disconnect();
    const UnicodeString protocol = ustr::LowerAZ(ustr::Trim(values.Protocol));
    if (protocol == u"local") {
        if (!serverName_.empty() && !ustr::SameTextAZ(serverName_, serveridentity::kServerName))
            throw EServerError(u"El servidor de aplicaciones «" + serverName_ +
                               u"» no se puede abrir en este equipo.");
        if (!serverGuid_.empty() && !ustr::SameTextAZ(serverGuid_, serveridentity::kServerGUID))
            throw EServerError(u"El identificador del servidor de aplicaciones " + serverGuid_ +
                               u" no corresponde a " + UnicodeString(serveridentity::kServerName) +
                               u".");
    }
    session_ = std::make_shared<RPrefetchingSession>(zclient::OpenSession(values));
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
