/*
 * Runs an RpcServer over a given backend inside the test process and keeps its request log in
 * memory. The constructor fixes address, port and log in the options and starts the server; from
 * then on the log callback, Log and WaitForLog share the entries under one mutex.
 */
#include "appserver/rpc/tests/loopbackserver.h"

namespace zrpc::test {

LoopbackServer::LoopbackServer(IServerObject& backend, RpcServerOptions o, bool tls,
                               std::uint16_t port) {
    o.Address = "127.0.0.1";
    o.Port = port;
    // A certificate named in the options wins over a generated one; cert_ then names whichever is
    // in use.
    if (tls && o.CertificateFile.empty()) {
        o.CertificateFile = dir_.Path + "/servidor.pem";
        o.KeyFile = dir_.Path + "/servidor.key";
        WriteSelfSignedCertificate(o.CertificateFile, o.KeyFile);
    }
    if (tls)
        cert_ = o.CertificateFile;
    o.Log = [this](const RequestLogEntry& e) {
        std::lock_guard lock(logMutex_);
        log_.push_back(e);
    };
    server_ = std::make_unique<RpcServer>(backend, std::move(o));
    server_->Start();
}

LoopbackServer::~LoopbackServer() {
    server_->Stop();
}

std::string LoopbackServer::Address() const {
    return "127.0.0.1:" + std::to_string(Port());
}

std::string LoopbackServer::Url() const {
    return std::string(server_->Secure() ? "https" : "http") + "://" + Address();
}

std::vector<RequestLogEntry> LoopbackServer::Log() const {
    std::lock_guard lock(logMutex_);
    return log_;
}

bool LoopbackServer::WaitForLog(const std::function<bool(const RequestLogEntry&)>& found,
                                std::chrono::milliseconds limit) const {
    return WaitUntil(
        [&] {
            // `found` runs with the mutex held, so it must not call Log() or WaitForLog() on this
            // object.
            std::lock_guard lock(logMutex_);
            for (const auto& e : log_)
                if (found(e))
                    return true;
            return false;
        },
        limit);
}

} // namespace zrpc::test
