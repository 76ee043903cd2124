#pragma once
// The network endpoint of the application server: JSON-RPC 2.0 (see rpcdispatcher.h) POSTed to
// /rpc over HTTP/1.1 keep-alive, or HTTPS when a certificate and key are given. Connections are
// spread over a few event loops, one thread each, never a thread per connection. A request runs
// on its connection's loop: a long call delays the other connections of that loop, and the server
// object must take calls of different sessions from several threads at once (Threads = 1 serves
// one request at a time).
#include "appserver/rpc/loginthrottle.h"
#include "appserver/rpc/rpcdispatcher.h"
#include "appserver/rpc/sessionregistry.h"
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrpc {

struct RpcServerOptions {
    std::string Address = "127.0.0.1"; // loopback unless told otherwise
    std::uint16_t Port = 8211;         // 0: any free port (see RpcServer::Port)
    int Threads = 4;                   // event loops
    // PEM files; both set: HTTPS only. One without the other is an error.
    std::string CertificateFile;
    std::string KeyFile;
    std::size_t MaxBodyBytes = 16u << 20;
    std::size_t MaxHeaderBytes = 16u << 10;
    // A request (or a TLS handshake) must arrive whole within ReadTimeout once it has begun. A
    // keep-alive connection may wait IdleTimeout for its
    // next request.
    std::chrono::milliseconds ReadTimeout{30000};
    std::chrono::milliseconds IdleTimeout{120000};
    // Per client address: connections open at once (past it a new one is closed at once), and
    // requests being served at once (past it the answer is kBusyMessage). An office behind one
    // address has a connection per desktop and seldom more than one request each.
    int MaxConnectionsPerAddress = 256;
    int MaxRequestsPerAddress = 64;
    // Bytes held for clients. One body's answer carries at most MaxAnswerBytes of read results
    // (a read past them is refused with AnswerTooLargeMessage; a login's or an apply's answer
    // always goes). One address's connections hold at most about MaxHeldBytesPerAddress of
    // requests being read and answers their sockets have not taken yet: past it a request of that
    // address is answered kBusyMessage, and one being read is cut with it (what is held may pass
    // the limit by one answer per event loop, written while the limit was not yet reached). An
    // answer its client takes nothing of for WriteTimeout closes the connection.
    std::size_t MaxAnswerBytes = 32u << 20;
    std::size_t MaxHeldBytesPerAddress = 64u << 20;
    std::chrono::milliseconds WriteTimeout{30000};
    // Descriptors: when a connection more would leave fewer than DescriptorReserve of the
    // MaxDescriptors the process may have (counted from those it had at Start), the address with
    // the most connections loses the one that has waited longest for its next request (the next
    // busiest address when it has none waiting), and a new connection of an address that has
    // others is closed at once when nothing could be closed for it. Out of descriptors, accepting
    // waits while the same is done. 0: the soft limit at Start; a sixteenth of it, at least 32.
    std::size_t MaxDescriptors = 0;
    // Addresses of proxies in front of this server (HAProxy with option forwardfor): a request
    // that comes through one of them is the client's its X-Forwarded-For names last, for the
    // limits and counts of a client address that go by request (requests at once, bytes of
    // answers, the password queue, failed logins) and the log. Connections and descriptors go by
    // the proxy's own address. Nobody else's X-Forwarded-For is read.
    std::vector<std::string> TrustedProxies;
    std::size_t DescriptorReserve = 0;
    // Sessions unused this long are dropped (ignored when Sessions is given).
    std::chrono::milliseconds SessionIdleTimeout{std::chrono::minutes(30)};
    // How long a stop waits for the requests in flight before it cuts them.
    std::chrono::milliseconds StopTimeout{15000};
    // Null: an in-memory registry with SessionIdleTimeout.
    std::shared_ptr<ISessionRegistry> Sessions;
    // Null: one line per request on stderr. Called from several threads at once.
    RpcLogSink Log;
    // A request with a login runs on threads of its own (a password check takes tens of
    // milliseconds and tens of megabytes), never on a loop, in a queue of PasswordQueue places
    // shared fairly (see workpool.h: PasswordsPerUser waiting logins of one user,
    // PasswordsPerAddress of one address, a user's first always); a login with no place is
    // answered kBusyMessage at once. A request whose client has gone before its turn is dropped.
    // A login of an unknown user name or of a locked one takes no place: it is answered on the
    // loop (the unknown name after as long as a check takes, on a timer).
    int PasswordThreads = 2;
    std::size_t PasswordQueue = 16;
    std::size_t PasswordsPerUser = 4;
    std::size_t PasswordsPerAddress = 8;
    LoginThrottleOptions Throttle;
    // Where failed logins are counted; null: in this process's memory.
    std::shared_ptr<IGuessStore> Guesses;
};

class RpcServer {
public:
    // `backend` must outlive the server.
    RpcServer(IServerObject& backend, RpcServerOptions options);
    ~RpcServer(); // stops as Stop() does
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    // Binds, listens and starts the loop threads. Raises EServerError (address in use, unreadable
    // certificate, ...). Call once.
    void Start();
    // The bound port (the chosen one when the options asked for 0); valid after Start.
    std::uint16_t Port() const;
    bool Secure() const;
    // Connections open now, of every client (one closed by either end leaves the count once
    // its last handler has run).
    std::size_t OpenConnections() const;
    // Bytes held now for every client (see MaxHeldBytesPerAddress).
    std::size_t HeldBytes() const;

    // SIGTERM and SIGINT begin a stop (after Start).
    void StopOnSignals();
    // Stops accepting, closes idle connections and lets the requests in flight finish and be
    // answered. Returns at once; any thread, even a request's own.
    void BeginStop();
    // Returns when the server has stopped: begun by BeginStop, a signal or Stop, then every
    // request in flight answered (or StopTimeout passed). Never call it from a request.
    void Wait();
    void Stop(); // BeginStop, then Wait

    struct Impl; // defined with the connections that use it

private:
    std::unique_ptr<Impl> impl_;
};

// Reads "HOST:PORT" ("[::1]:8211" for IPv6). False when it is not one.
bool ParseHostPort(std::string_view text, std::string& host, std::uint16_t& port);

} // namespace zrpc
