/*
 * Gives the network tests blocking loopback sockets, a small HTTP reader framed by Content-Length,
 * and OpenSSL helpers for a throwaway certificate and a TLS 1.2 probe. A test connects with
 * ConnectLoopback, writes with SendAll and reads with ReadHttpMessage; RawExchange chains the
 * three for a single exchange. Descriptors returned by ConnectLoopback and ListenLoopback are the
 * caller's to close.
 */
#include "appserver/rpc/tests/netsupport.h"
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zrpc::test {

// The condition is tested before the clock, so it runs at least once even with a limit of zero.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool EndSending(int fd) {
    if (::shutdown(fd, SHUT_WR) != 0)
        return false;
    // FIN_WAIT2 (or TIME_WAIT, once the other end closed too) comes only with the other end's
    // acknowledgement of the end, which its kernel sends once it has recorded it.
    return WaitUntil([fd] {
        tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               (info.tcpi_state == TCP_FIN_WAIT2 || info.tcpi_state == TCP_TIME_WAIT);
    });
}

// Returns -1 when bind or connect fails, with the socket already closed.
int ConnectLoopback(std::uint16_t port, int seconds, const char* from) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        // The port in `src` stays 0: only the source address is fixed and the kernel picks the
        // port.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
            ::close(fd);
            return -1;
        }
    }
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error; a SIGPIPE would end
        // the test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Drops whatever was read past the message, so it suits exchanges with one message under way at a
// time.
bool ReadHttpMessage(int fd, HttpMessage& out) {
    std::string pending;
    return ReadHttpMessage(fd, out, pending);
}

bool ReadHttpMessage(int fd, HttpMessage& out, std::string& pending) {
    std::string data;
    // Takes over the bytes left by the previous message. On a false return they are gone, since
    // `pending` is already empty.
    data.swap(pending);
    char buf[65536];
    std::size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        data.append(buf, static_cast<std::size_t>(n));
    }
    out = {};
    std::string head = data.substr(0, headerEnd);
    // Lower-cased on a copy, so headers can be searched in one case while StartLine and Body keep
    // theirs.
    for (auto& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t eol = head.find("\r\n");
    out.StartLine = data.substr(0, std::min(eol, headerEnd));
    out.Headers = eol == std::string::npos ? std::string() : head.substr(eol + 2);
    if (out.StartLine.starts_with("HTTP/"))
        out.Status = std::atoi(out.StartLine.c_str() + 9);
    std::size_t length = 0;
    if (auto p = out.Headers.find("content-length:"); p != std::string::npos)
        length = std::strtoull(out.Headers.c_str() + p + 15, nullptr, 10);
    out.Body = data.substr(headerEnd + 4);
    while (out.Body.size() < length) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        out.Body.append(buf, static_cast<std::size_t>(n));
    }
    // With a length of 10 and 14 bytes in Body, the last 4 go to `pending` and Body keeps 10.
    // Without a Content-Length the length is 0 and all the bytes go to `pending`.
    pending = out.Body.substr(length);
    out.Body.resize(length);
    return true;
}

HttpMessage RawExchange(std::uint16_t port, const std::string& bytes, bool* closedAfter,
                        bool halfClose) {
    HttpMessage m;
    int fd = ConnectLoopback(port);
    if (fd < 0)
        throw std::runtime_error("cannot connect");
    // A server may refuse a request before taking all of it, so the answer is read whatever the
    // send gave.
    SendAll(fd, bytes);
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    if (!ReadHttpMessage(fd, m))
        m = {};
    // recv gives 0 only for an orderly end. A further byte, a reset or the five-second timeout
    // leaves `closedAfter` false.
    if (closedAfter) {
        char c;
        *closedAfter = ::recv(fd, &c, 1, 0) == 0;
    }
    ::close(fd);
    return m;
}

// `extraHeaders` is pasted in as it is, so each header in it must end with its own CRLF.
std::string HttpPost(const std::string& path, const std::string& body,
                     const std::string& extraHeaders) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int ListenLoopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0)
        throw std::runtime_error("cannot listen");
    // The socket was bound to port 0; only its name tells which port the kernel chose.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrpc-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    Path = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
}

void WriteSelfSignedCertificate(const std::string& certFile, const std::string& keyFile, bool rsa) {
    EVP_PKEY* key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("key");
    // The field counts from zero: 2 means version 3, the one that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name and the key signs its own certificate, so a client can
    // take this very file as its CA.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients check the host they dialed against these names, and the tests dial 127.0.0.1.
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // Signed last, because the signature covers every field set above.
    if (X509_sign(cert, key, EVP_sha256()) == 0)
        throw std::runtime_error("sign");
    FILE* f = std::fopen(certFile.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(keyFile.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
}

bool Tls12HandshakeWith(std::uint16_t port, const char* ciphers) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        throw std::runtime_error("SSL_CTX_new");
    // The cipher list does not govern TLS 1.3 suites; without this cap a handshake could succeed
    // whatever `ciphers` says.
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    // Level 0 so that the client offers what it is told; the server decides.
    SSL_CTX_set_security_level(ctx, 0);
    bool ok = SSL_CTX_set_cipher_list(ctx, ciphers) == 1;
    const int fd = ok ? ConnectLoopback(port) : -1;
    SSL* ssl = fd >= 0 ? SSL_new(ctx) : nullptr;
    if (ssl) {
        SSL_set_fd(ssl, fd);
        ok = SSL_connect(ssl) == 1;
        SSL_free(ssl);
    } else {
        // A list OpenSSL refuses or a failed connection gives false too, not only a refused
        // handshake.
        ok = false;
    }
    if (fd >= 0)
        ::close(fd);
    SSL_CTX_free(ctx);
    return ok;
}

} // namespace zrpc::test
