#pragma once
// RDCOMConnection: the connection of a screen to the application server, made from the host's
// login values.
//
//   protocol "local"          the server object runs in this process on the database named by
//                             the connection alias ("sqlite:PATH"); no serialisation
//   protocol "http", "https"  the server is reached over the network at the login's server
//                             address ("host:port", or a whole "http(s)://host:port/path")
//
// The in-process server's library is loaded only when a "local" connection opens (see
// client/openserver.h), so a module that reaches its server over the network carries
// no database code.
//
// Connect logs in with the login user and password and holds the session; AppServer() yields it,
// as a session that sends what one action reads in as few requests as it can (rbatchingsession.h).
// The session is the server's late-bound dispatch object as well (IAppServer is an
// IDispatchObject). Client datasets reach it through AppServerGetter(), which asks at every call,
// so they may be created before the connection exists.
#include "client/openserver.h"
#include "platform/core/component.h"
#include "platform/data/clientdataset.h"
#include <memory>

// The login values a connection is made from.
struct RConnectionValues : ServerLogin {
    // The values the module's load entry stored in the login globals.
    static RConnectionValues FromLoginGlobals();
};

class RDCOMConnection : public TComponent {
public:
    explicit RDCOMConnection(TComponent* owner = nullptr);
    ~RDCOMConnection() override;

    // Identity of the server object. For "local" a value that is set must be that of the
    // in-process server (the GUID compared without letter case); empty accepts it.
    const UnicodeString& ServerGUID() const { return serverGuid_; }
    void SetServerGUID(const UnicodeString& v) { serverGuid_ = v; }
    const UnicodeString& ServerName() const { return serverName_; }
    void SetServerName(const UnicodeString& v) { serverName_ = v; }

    // Drops any session held and logs in anew. Raises EServerError with a Spanish message (unknown
    // protocol, no database or address, server unreachable, wrong user or password); the
    // connection is then not connected.
    void Connect(const RConnectionValues& values);
    // Holds a session made elsewhere (an already logged-in server object, a wrapper of one).
    void Attach(std::shared_ptr<IAppServer> session);
    void Disconnect();
    bool Connected() const { return session_ != nullptr; }

    // The session. Raises EServerError "No hay conexión con el servidor de aplicaciones." when
    // not connected.
    std::shared_ptr<IAppServer> AppServer() const;
    // For TClientDataSet::SetRemoteServerGetter: asks this connection at every call. Once the
    // connection is freed the getter raises as a connection that is not connected does.
    TAppServerGetter AppServerGetter() const;

private:
    UnicodeString serverGuid_;
    UnicodeString serverName_;
    std::shared_ptr<IAppServer> session_;
    std::shared_ptr<const RDCOMConnection*> self_; // null inside once this is freed
};
