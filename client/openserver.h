#pragma once
// Where the desktop finds its application server, from the login values:
//
//   protocol "local"          the server object runs in this process on the database the alias
//                             names ("sqlite:PATH", "postgresql://..."); its library
//                             (libZNmGotra.so) is loaded when the first such server opens
//   protocol "http", "https"  the server is reached over the network at the server address
//                             ("host:port", or a whole "http(s)://host:port/path")
#include "platform/data/packet.h"
#include <memory>
#include <string>

struct ServerLogin {
    UnicodeString Protocol;
    UnicodeString Alias;  // "local": the database URI
    UnicodeString Server; // "http"/"https": the server's address
    UnicodeString User;
    UnicodeString Password; // never logged or shown
};

namespace zclient {

// The server object the login values name, not logged in yet. Raises EServerError with a
// Spanish message: unknown or missing protocol, no database or address, an address of another
// protocol, a server library that cannot be loaded, a database that cannot be opened.
std::unique_ptr<IServerObject> OpenServer(const ServerLogin& login);
// OpenServer, then the login. A wrong user or password raises ELoginRefused; anything else
// about the server raises EServerError as OpenServer does.
std::shared_ptr<IAppServer> OpenSession(const ServerLogin& login);

// A new database for protocol "local": the demo data and one administrator (type "A", every
// company, the user code made from the name), made by the server library that OpenServer loads,
// so the desktop links no database or password code of its own. Raises EServerError with a
// Spanish message: the library cannot be loaded, the name makes no user code, the database
// exists or cannot be made.
struct LocalDemoDatabase {
    UnicodeString Uri; // "sqlite:PATH" or "postgresql://..."
    UnicodeString AdminName;
    UnicodeString AdminPassword; // the caller wipes it
    int Companies = 5;
    int CompaniesWithoutParameters = 0; // the last ones, to be set up from scratch
    bool MinimalPasswordCost = false;   // the cheapest hash, for tests only
};
void CreateLocalDemoDatabase(const LocalDemoDatabase& database);

// The address of a network server: `server` with the protocol's scheme put in front unless it
// already names one. Raises EServerError when it is empty or names another protocol.
std::string RemoteUrl(const UnicodeString& protocol, const UnicodeString& server);

} // namespace zclient
