#pragma once
// The endpoint in process for one test, on loopback: over `backend`, on a free port unless one
// is given, HTTPS with a self-signed certificate of its own when asked, every log entry kept
// here instead of written to standard error; started when made, stopped when it goes. The one
// way the tests start the network server in process.
#include "appserver/rpc/rpcserver.h"
#include "appserver/rpc/tests/netsupport.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zrpc::test {

class LoopbackServer {
public:
    // `o` as given (its threads, limits, sessions; a certificate of its own for TLS), but its
    // address, port and log are this one's.
    explicit LoopbackServer(IServerObject& backend, RpcServerOptions o = {}, bool tls = false,
                            std::uint16_t port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    RpcServer& Server() { return *server_; }
    std::uint16_t Port() const { return server_->Port(); }
    std::size_t OpenConnections() const { return server_->OpenConnections(); }
    std::string Address() const; // "127.0.0.1:PORT"
    std::string Url() const;     // "http://127.0.0.1:PORT", https with TLS
    // The certificate a client trusts to reach it over TLS (empty without).
    const std::string& CertificateFile() const { return cert_; }
    void Stop() { server_->Stop(); }

    std::vector<RequestLogEntry> Log() const;
    // Waits until some entry of the log satisfies `found`; false when none does after `limit`.
    bool WaitForLog(const std::function<bool(const RequestLogEntry&)>& found,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

private:
    TempDir dir_;
    std::string cert_;
    mutable std::mutex logMutex_;
    std::vector<RequestLogEntry> log_;
    std::unique_ptr<RpcServer> server_;
};

} // namespace zrpc::test
