#include "framework/rdcomconnection.h"
#include "client/openserver.h"
#include "framework/loginglobals.h"
#include "framework/rbatchingsession.h"
#include "framework/serveridentity.h"
#include "platform/core/application.h"
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

const char16_t* const kNotConnected = u"No hay conexión con el servidor de aplicaciones.";

// Drops what `weak` keeps at the event loop's first turn once the action is over. While the user
// event's handler that was running when it began keeping (`inHandler`) still runs in the same
// loop, a turn that handler makes itself (a listing letting its progress paint while a slow link
// answers) is part of the action. A modal dialog's own loop is not: its events are actions of
// their own.
void ForgetAfterTheAction(std::weak_ptr<RBatchingSession> weak, bool inHandler, int loop) {
    QTimer::singleShot(0, QCoreApplication::instance(), [weak, inHandler, loop] {
        auto s = weak.lock();
        if (!s)
            return;
        if (inHandler && Application().Guarding() > 0 &&
            QThread::currentThread()->loopLevel() == loop)
            return ForgetAfterTheAction(weak, inHandler, loop);
        s->Forget();
    });
}

// The session that batches what one action reads: what it keeps is dropped when the event being
// handled is over. Without an event loop nothing is kept.
std::shared_ptr<IAppServer> Batching(std::shared_ptr<IAppServer> inner) {
    if (!inner)
        return nullptr;
    auto session = std::make_shared<RBatchingSession>(std::move(inner));
    if (QCoreApplication::instance()) {
        std::weak_ptr<RBatchingSession> weak = session;
        session->OnKeep = [weak] {
            ForgetAfterTheAction(weak, Application().Guarding() > 0,
                                 QThread::currentThread()->loopLevel());
        };
    }
    return session;
}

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
    session_ = Batching(zclient::OpenSession(values));
}

void RDCOMConnection::Attach(std::shared_ptr<IAppServer> session) {
    session_ = Batching(std::move(session));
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
    // Captures the shared cell and not `this`, which may be gone when the getter runs.
    return [self = self_]() -> std::shared_ptr<IAppServer> {
        if (!*self)
            throw EServerError(kNotConnected);
        return (*self)->AppServer();
    };
}
