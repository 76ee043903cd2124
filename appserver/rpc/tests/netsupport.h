#pragma once
// Loopback helpers for the endpoint's tests: raw HTTP exchanges (bytes as given, bounded in
// time), a scripted stand-in server, temporary folders and a self-signed certificate.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zrpc::test {

struct HttpMessage {
    std::string StartLine; // "HTTP/1.1 200 OK" or "POST /rpc HTTP/1.1"
    std::string Headers;   // as received, lower-cased
    std::string Body;
    int Status = 0; // responses only
};

// A connected loopback socket whose reads and writes give up after `seconds`; from the loopback
// address `from` ("127.0.0.2") when given.
int ConnectLoopback(std::uint16_t port, int seconds = 5, const char* from = nullptr);
bool SendAll(int fd, const std::string& bytes);
// Reads one message framed by Content-Length. False on close, timeout or a bad frame.
bool ReadHttpMessage(int fd, HttpMessage& out);
// The same, for messages that may come several in one read: `pending` holds what was read past
// the message (and is read first).
bool ReadHttpMessage(int fd, HttpMessage& out, std::string& pending);

// Sends `bytes` as they are on a new connection and reads one response (Status 0 when the
// server closed without one). `closedAfter` tells whether the server then closed; `halfClose`
// ends the sending side first, so the server sees the end of what it gets.
HttpMessage RawExchange(std::uint16_t port, const std::string& bytes, bool* closedAfter = nullptr,
                        bool halfClose = false);
std::string HttpPost(const std::string& path, const std::string& body,
                     const std::string& extraHeaders = {});

// Waits until `condition` holds, looking again every few milliseconds; false when it still does
// not after `limit` (far past any wait a loaded machine makes, so only a fault reaches it).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

// Ends the sending side of the connected `fd` and waits until the other end has taken that end
// (its kernel acknowledged it), so that a poll there sees the client gone. False when it was not
// taken within the bound of WaitUntil.
bool EndSending(int fd);

// A listening loopback socket on a free port.
int ListenLoopback(std::uint16_t& port);

struct TempDir {
    TempDir();
    ~TempDir();
    std::string Path;
};

// A P-256 key (or a 2048-bit RSA key) and a certificate for 127.0.0.1 and localhost, valid for a
// day, as PEM files.
void WriteSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                                bool rsa = false);
// Whether a TLS 1.2 handshake offering only the OpenSSL cipher list `ciphers` succeeds.
bool Tls12HandshakeWith(std::uint16_t port, const char* ciphers);

} // namespace zrpc::test
