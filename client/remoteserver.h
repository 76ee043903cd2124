#pragma once
// The client side of the network endpoint: a server object reached over HTTP or HTTPS whose
// sessions behave as the in-process object's do: the same calls, values of the same types, the
// same errors (the platform error class and message the server raised) and the same refused rows.
//
// Each session keeps one keep-alive connection. A read whose kept connection turns out lost (the
// server closed it while idle, or went away and came back) is sent once more on a new connection;
// lost again, or a new connection lost, the call raises EServerError ("No se pudo conectar con el
// servidor de aplicaciones ...") and the next call connects again. A call that may change data (an
// apply, a server method) is never sent twice: an apply whose answer was lost is reported as such,
// for the caller to keep its change log and apply again (the server's check of the original
// values turns a repeated change into a refused row, never into a second write). Calls asked
// together (AS_Batch) travel as one JSON-RPC batch in one request.
#include "platform/data/packet.h"
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zclient {

struct RemoteOptions {
    std::chrono::milliseconds ConnectTimeout{5000};
    // How long one call may take from sending to the whole answer (a big fetch or apply).
    std::chrono::milliseconds RequestTimeout{120000};
    // HTTPS: PEM file of the certificates to trust; empty trusts the system's. The server's
    // certificate is always checked, its name included.
    std::string CaFile;
    std::size_t MaxResponseBytes = 256u << 20;
    // The most calls the server takes in one JSON-RPC batch; more go as several requests,
    // pipelined on the connection.
    std::size_t MaxBatch = 32;
};

// Where a server is: from "http://host:port[/path]" or "https://...", path /rpc by default,
// port 80 / 443 when left out, "[::1]" for IPv6.
struct ServerAddress {
    bool Tls = false;
    std::string Host;
    std::uint16_t Port = 0;
    std::string Path = "/rpc";
    std::string HostPort() const; // as the user reads it: "127.0.0.1:8211"
};
// Raises EServerError when `url` is not such an address.
ServerAddress ParseServerUrl(const std::string& url);

class RemoteServerObject : public IServerObject {
public:
    // Raises EServerError when `url` is not a valid address (see ParseServerUrl); connects
    // only on Login.
    explicit RemoteServerObject(const std::string& url, RemoteOptions options = {});
    ~RemoteServerObject() override;

    // A session on its own connection; it outlives this object if kept. Wrong user or password:
    // EServerError with the server's message; no server: the connection message.
    std::shared_ptr<IAppServer> Login(const UnicodeString& user,
                                      const UnicodeString& password) override;
    const ServerAddress& Address() const { return address_; }

    struct Shared; // what the sessions share: address, options, TLS context

private:
    ServerAddress address_;
    std::shared_ptr<Shared> shared_;
};

} // namespace zclient
