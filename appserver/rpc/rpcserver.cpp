#include "appserver/rpc/rpcserver.h"
#include "appserver/clientaddress.h"
#include "appserver/rpc/workpool.h"
#include "wire/neterror.h"
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <future>
#include <malloc.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unordered_map>

// Ownership: the server owns its event loops and their threads; each connection owns itself
// through the handlers it has pending (shared_from_this) and is only listed, weakly, by the server
// so that a stop can reach it.
//
// One loop per thread, each connection on one loop (taken in turn): a request never hops between
// threads, which on loopback costs more than the request itself. The acceptor, timers and signal
// set live on a strand of the first loop.

namespace zrpc {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

struct ConnectionBase {
    explicit ConnectionBase(std::string address) : Address(std::move(address)) {}
    virtual ~ConnectionBase() = default;
    virtual void Shutdown() = 0;
    // Closes the connection when it is still waiting for its next request (on its loop).
    virtual void ShedIfIdle() = 0;
    const std::string Address; // the client's
    // Since when it waits for its next request (steady clock, ns); 0 while a request is read,
    // run or answered.
    std::atomic<std::int64_t> IdleSince{0};
};

std::int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Descriptors this process has open now.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
        return n > 0 ? n - 1 : 0; // the listing's own
    }
    return 0;
}

std::string HttpError(int code, const UnicodeString& message) {
    return boost::json::serialize(
        boost::json::object{{"jsonrpc", "2.0"},
                            {"id", nullptr},
                            {"error", ErrorToJson(code, message, "EServerError")}});
}

tcp::endpoint ResolveListen(const std::string& host, std::uint16_t port, error_code& ec) {
    auto addr = net::ip::make_address(host, ec);
    if (!ec)
        return tcp::endpoint(addr, port);
    net::io_context ioc;
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve(host, std::to_string(port), ec);
    if (ec || results.empty()) {
        if (!ec)
            ec = net::error::host_not_found;
        return {};
    }
    return results.begin()->endpoint();
}

} // namespace

struct RpcServer::Impl {
    Impl(IServerObject& b, RpcServerOptions o)
        : backend(b), opt(std::move(o)),
          sessions(opt.Sessions
                       ? opt.Sessions
                       : std::make_shared<InMemorySessionRegistry>(opt.SessionIdleTimeout)),
          dispatcher(backend, *sessions, opt.Log ? opt.Log : StderrLogSink(), opt.Throttle,
                     opt.Guesses) {
        dispatcher.LimitAnswers(opt.MaxAnswerBytes);
    }

    void Add(const std::shared_ptr<ConnectionBase>& c);
    void Remove(ConnectionBase* c);
    // Counts of one client address; false (and nothing counted) when it is at its limit.
    bool TakeConnection(const std::string& address);
    int ConnectionsOf(const std::string& address);
    void ReleaseConnection(const std::string& address);
    bool TakeRequest(const std::string& address);
    void ReleaseRequest(const std::string& address);
    // A connection of `address` holds `delta` bytes more (or fewer); what the address holds now.
    std::size_t ChangeHeld(const std::string& address, std::ptrdiff_t delta);
    void LogBusy(const char* what, const std::string& address, int status);
    bool Trusts(const std::string& address) const {
        return std::find(opt.TrustedProxies.begin(), opt.TrustedProxies.end(), address) !=
               opt.TrustedProxies.end();
    }
    // Whether a connection more would eat into the descriptors kept for new addresses.
    bool ShortOfDescriptors();
    // Closes the idle connection that has waited longest of the address with the most
    // connections (the next busiest when that one has none idle); false when none is idle.
    bool ShedOneIdle();
    void DoAccept();
    void ScheduleSweep();
    void BeginStop();

    IServerObject& backend;
    RpcServerOptions opt;
    std::shared_ptr<ISessionRegistry> sessions;
    RpcDispatcher dispatcher;

    std::mutex connMutex;
    std::unordered_map<ConnectionBase*, std::weak_ptr<ConnectionBase>> conns;
    struct AddressUse {
        int Connections = 0, Requests = 0;
        std::size_t Held = 0;
    };
    std::atomic<std::size_t> held{0}; // of every address
    std::mutex addressMutex;
    std::unordered_map<std::string, AddressUse> addresses;

    std::mutex stateMutex;
    std::condition_variable stateCv;
    std::atomic<bool> stopping{false};
    bool started = false;
    int running = 0;
    std::mutex joinMutex;

    static std::vector<std::unique_ptr<net::io_context>> MakeLoops(int n) {
        std::vector<std::unique_ptr<net::io_context>> v;
        for (int i = 0; i < std::max(1, n); ++i)
            v.push_back(std::make_unique<net::io_context>(1));
        return v;
    }

    std::optional<ssl::context> tls;
    // Declared after everything the handlers use, so that they go first.
    std::vector<std::unique_ptr<net::io_context>> loops = MakeLoops(opt.Threads);
    std::size_t nextLoop = 0;
    net::strand<net::io_context::executor_type> strand{loops.front()->get_executor()};
    tcp::acceptor acceptor{strand};
    net::steady_timer sweep{strand};
    net::steady_timer acceptRetry{strand};
    std::optional<net::signal_set> signals;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
    // Set at Start: the descriptors the process may have, those it had then, and how many of
    // the rest are kept for connections of new addresses.
    std::size_t descriptorLimit = 0, descriptorsAtStart = 0, descriptorReserve = 0;
    // After the loops: gone before them, so that no job of its own posts to a loop that is gone.
    FairWorkPool passwords{
        opt.PasswordThreads,
        FairQueueLimits{opt.PasswordQueue, opt.PasswordsPerUser, opt.PasswordsPerAddress}};
};

namespace {

template <class Stream> constexpr bool kIsTls = !std::is_same_v<Stream, tcp::socket>;

template <class Stream>
class Connection : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>> {
public:
    // `address` has been counted (TakeConnection) for this connection.
    template <class... Args>
    Connection(RpcServer::Impl& server, std::string address, Args&&... args)
        : ConnectionBase(address), server_(server), address_(address), requestAddress_(address),
          heldAddress_(std::move(address)), stream_(std::forward<Args>(args)...),
          timer_(stream_.get_executor()), answerDelay_(stream_.get_executor()) {
        buffer_.reserve(16 * 1024);
        IdleSince = SteadyNanos(); // it waits for its first request
    }
    ~Connection() override {
        Keep(0);
        if (large_) // what it held goes back to the system, not only to the heap
            ::malloc_trim(0);
        if (inFlight_)
            server_.ReleaseRequest(requestAddress_);
        server_.ReleaseConnection(address_);
        server_.Remove(this);
    }

    void Run() {
        server_.Add(this->shared_from_this());
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            if constexpr (kIsTls<Stream>) {
                self->SetDeadline(self->server_.opt.ReadTimeout);
                self->stream_.async_handshake(ssl::stream_base::server, [self](error_code ec) {
                    ec ? self->Close(false) : self->BeginRequest();
                });
            } else {
                // For the answers written in place (see Write); the loop's own operations set
                // the descriptor non-blocking whatever this says.
                error_code ignored;
                self->Socket().non_blocking(true, ignored);
                self->BeginRequest();
            }
        });
    }

    void ShedIfIdle() override {
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            if (self->closed_ || self->busy_ || self->started_)
                return;
            self->Close(false);
        });
    }

    void Shutdown() override {
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            self->stopping_ = true;
            self->answerDelay_.cancel(); // a failed login's answer goes now
            if (!self->busy_)
                self->Close(false);
        });
    }

private:
    tcp::socket& Socket() { return beast::get_lowest_layer(stream_); }

    // One timer per connection, re-armed only when a deadline comes nearer than the one it waits
    // for (once a request, when it begins to arrive); a later deadline is checked when it fires.
    // Past the deadline the socket closes, which ends whatever was pending on it.
    void SetDeadline(std::chrono::milliseconds d) {
        deadline_ = std::chrono::steady_clock::now() + d;
        if (!timerArmed_ || deadline_ < timerAt_)
            ArmTimer();
    }
    void ClearDeadline() { deadline_ = std::chrono::steady_clock::time_point::max(); }

    void ArmTimer() {
        timerArmed_ = true;
        timerAt_ = deadline_;
        timer_.expires_at(timerAt_);
        timer_.async_wait([self = this->shared_from_this(), gen = ++timerGen_](error_code ec) {
            if (ec || gen != self->timerGen_ || self->closed_)
                return;
            self->timerArmed_ = false;
            if (std::chrono::steady_clock::now() >= self->deadline_) {
                if (self->serializer_) // an answer nobody takes
                    self->server_.LogBusy("(unread answer)", self->address_, 408);
                error_code ignored;
                self->Socket().close(ignored);
            } else if (self->deadline_ != std::chrono::steady_clock::time_point::max()) {
                self->ArmTimer();
            }
        });
    }

    void BeginRequest() {
        if (stopping_ || closed_)
            return Close(false);
        parser_.emplace();
        parser_->body_limit(server_.opt.MaxBodyBytes);
        parser_->header_limit(static_cast<std::uint32_t>(server_.opt.MaxHeaderBytes));
        // The body that came with the header is parsed with it: otherwise the read stops after
        // the header and a second read, handed back through the loop, parses what is already here.
        parser_->eager(true);
        started_ = false;
        // Idle until the next request begins; then it has ReadTimeout to arrive whole.
        SetDeadline(server_.opt.IdleTimeout);
        if (IdleSince.load() == 0) // after a request; a new connection waits since it came
            IdleSince = SteadyNanos();
        if (buffer_.size() > 0)
            return OnReadSome({}); // it came with the one before
        ReadSome();
    }

    // The bytes are read here and handed to the parser, not read by it: the parser takes nothing
    // of a header until the header is whole, so its own read would not tell when a request
    // began, and a header trickling in would have the whole IdleTimeout.
    void ReadSome() {
        stream_.async_read_some(buffer_.prepare(kReadChunk),
                                [self = this->shared_from_this()](error_code ec, std::size_t n) {
                                    self->buffer_.commit(n);
                                    self->OnReadSome(ec);
                                });
    }

    void OnReadSome(error_code ec) {
        if (!started_ && buffer_.size() > 0) {
            started_ = true;
            busy_ = true;
            IdleSince = 0;
            SetDeadline(server_.opt.ReadTimeout);
        }
        if (ec)
            return OnReadError(ec);
        Parse();
    }

    // The bytes of the request being read, counted for the address: past its limit the request
    // is cut (true).
    bool HoldRequest() {
        requestAddress_ = address_;
        const std::size_t mine = buffer_.size() + parser_->get().body().size();
        if (mine == 0 || Hold(mine) <= server_.opt.MaxHeldBytesPerAddress)
            return false;
        Keep(0);
        RefuseBusy();
        return true;
    }

    // Counts `bytes` as what this connection holds now, for the address of its request (its
    // own while one is read); what that address holds.
    std::size_t Hold(std::size_t bytes) {
        if (heldAddress_ != requestAddress_) {
            server_.ChangeHeld(heldAddress_, -static_cast<std::ptrdiff_t>(held_));
            held_ = 0;
            heldAddress_ = requestAddress_;
        }
        const auto delta = static_cast<std::ptrdiff_t>(bytes) - static_cast<std::ptrdiff_t>(held_);
        held_ = bytes;
        return server_.ChangeHeld(heldAddress_, delta);
    }
    // The same when nobody needs the address's count: no lock when nothing changes.
    void Keep(std::size_t bytes) {
        if (bytes != held_ || heldAddress_ != requestAddress_)
            Hold(bytes);
    }

    // The client a request comes for: behind a proxy of TrustedProxies, the address the last
    // entry of its X-Forwarded-For names (the one that proxy saw connect), when it is one;
    // otherwise the peer's. Nobody else can set it.
    std::string ClientOf(const http::request<http::string_body>& req) const {
        if (!server_.Trusts(address_))
            return address_;
        auto it = req.find("X-Forwarded-For");
        if (it == req.end())
            return address_;
        std::string_view v = it->value();
        if (auto comma = v.rfind(','); comma != std::string_view::npos)
            v.remove_prefix(comma + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
            v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
            v.remove_suffix(1);
        error_code ec;
        const auto a = net::ip::make_address(std::string(v), ec);
        return ec ? address_ : a.to_string();
    }

    void Parse() {
        while (!parser_->is_done() && buffer_.size() > 0) {
            error_code ec;
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec == http::error::need_more)
                break;
            if (ec)
                return OnReadError(ec);
            if (used == 0)
                break;
        }
        if (!parser_->is_done()) {
            if (HoldRequest())
                return;
            return ReadSome();
        }
        ClearDeadline(); // the server object takes the time it needs
        Handle(parser_->release());
    }

    void OnReadError(error_code ec) {
        if (ec == http::error::body_limit)
            return Refuse(http::status::payload_too_large,
                          u"La petición supera el tamaño máximo de " +
                              ustr::IntToStr(static_cast<std::int64_t>(server_.opt.MaxBodyBytes)) +
                              u" bytes.");
        if (ec == http::error::header_limit)
            return Refuse(http::status::request_header_fields_too_large,
                          u"Las cabeceras de la petición son demasiado grandes.");
        if (std::string_view(ec.category().name()) == "beast.http" &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return Refuse(http::status::bad_request, u"La petición HTTP no es válida.");
        Close(false); // end of stream, timeout, reset, stop
    }

    // An answer before the body was read: the stream can no longer be trusted, so it closes.
    void Refuse(http::status status, const UnicodeString& message) {
        busy_ = true;
        RequestLogEntry e;
        e.Method = "(http)";
        e.HttpStatus = static_cast<int>(status);
        e.ErrorCode = kInvalidRequest;
        server_.dispatcher.Log(e);
        res_ = {};
        res_.result(status);
        res_.version(11);
        res_.set(http::field::content_type, "application/json");
        res_.body() = HttpError(kInvalidRequest, message);
        Write(false);
    }

    // Busy while a request is being read: answered, and closed, since the rest of it is not read.
    void RefuseBusy() {
        busy_ = true;
        server_.LogBusy("(held bytes)", address_, 503);
        res_ = {};
        res_.result(http::status::service_unavailable);
        res_.version(11);
        res_.set(http::field::content_type, "application/json");
        res_.body() = HttpError(kServerBusy, kBusyMessage);
        Write(false);
    }

    void Handle(http::request<http::string_body> req) {
        res_ = {};
        res_.version(req.version());
        res_.set(http::field::content_type, "application/json");
        bool keep = req.keep_alive();
        if (req.target() != "/rpc") {
            res_.result(http::status::not_found);
            res_.body() =
                HttpError(kInvalidRequest, u"La dirección «" + ustr::FromUtf8(req.target()) +
                                               u"» no existe: las llamadas van a /rpc.");
            LogRefused(req, res_.result_int());
            return Write(keep);
        }
        if (req.method() != http::verb::post) {
            res_.result(http::status::method_not_allowed);
            res_.set(http::field::allow, "POST");
            res_.body() = HttpError(kInvalidRequest, u"Las llamadas a /rpc se hacen con POST.");
            LogRefused(req, res_.result_int());
            return Write(keep);
        }
        requestAddress_ = ClientOf(req);
        const std::string& peer = requestAddress_;
        // The others' bytes: this request's own are within the body's limit.
        const std::size_t mine = req.body().size();
        if (Hold(mine) - mine >= server_.opt.MaxHeldBytesPerAddress) {
            server_.LogBusy("(held bytes)", peer, 503);
            res_.result(http::status::service_unavailable);
            res_.body() = HttpError(kServerBusy, kBusyMessage);
            return Write(keep);
        }
        if (!server_.TakeRequest(peer)) {
            server_.LogBusy("(http)", peer, 503);
            res_.result(http::status::service_unavailable);
            res_.body() = HttpError(kServerBusy, kBusyMessage);
            return Write(keep);
        }
        inFlight_ = true;
        std::vector<RequestLogEntry> logged;
        RpcDispatcher::Outcome out;
        {
            const zsrv::ClientAddressScope from(peer);
            out = server_.dispatcher.Handle(req.body(), &logged, false);
        }
        if (out.NeedsPasswordCheck)
            return CheckPasswordApart(std::move(req.body()), keep, peer, out.LoginUser);
        Answer(std::move(out), keep, std::move(logged));
    }

    // A login: on the password threads, its answer back on this connection's loop.
    void CheckPasswordApart(std::string body, bool keep, std::string peer, std::string user) {
        auto self = this->shared_from_this();
        const int fd = Socket().native_handle();
        FairWorkPool::Job job;
        job.User = std::move(user);
        job.Address = peer;
        job.Refuse = [self, keep] {
            net::post(self->stream_.get_executor(), [self, keep] { self->AnswerBusy(keep); });
        };
        job.Run = [self, fd, keep, body = std::move(body), peer = std::move(peer)]() mutable {
            if (PeerGone(fd)) {
                RequestLogEntry gone;
                gone.Method = "login";
                gone.Client = peer;
                gone.HttpStatus = 499; // the client closed before its turn
                gone.ErrorCode = kServerBusy;
                self->server_.dispatcher.Log(gone);
                net::post(self->stream_.get_executor(), [self] {
                    self->busy_ = false;
                    self->Close(false);
                });
                return;
            }
            std::vector<RequestLogEntry> logged;
            RpcDispatcher::Outcome out;
            {
                const zsrv::ClientAddressScope from(peer);
                out = self->server_.dispatcher.Handle(body, &logged, true);
            }
            net::post(self->stream_.get_executor(),
                      [self, keep, out = std::move(out), logged = std::move(logged)]() mutable {
                          self->Answer(std::move(out), keep, std::move(logged));
                      });
        };
        if (!server_.passwords.TrySubmit(std::move(job)))
            AnswerBusy(keep);
    }

    void AnswerBusy(bool keep) {
        server_.LogBusy("login", address_, 503);
        EndRequest();
        res_.result(http::status::service_unavailable);
        res_.body() = HttpError(kServerBusy, kBusyMessage);
        Write(keep);
    }

    // The client closed its end (or reset it): nobody is left to read an answer.
    static bool PeerGone(int fd) {
        pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    void Answer(RpcDispatcher::Outcome out, bool keep, std::vector<RequestLogEntry> logged) {
        if (out.Delay.count() > 0 && !stopping_) {
            // A failed login's answer waits on a timer: the loop serves the others meanwhile.
            answerDelay_.expires_after(out.Delay);
            out.Delay = {};
            answerDelay_.async_wait([self = this->shared_from_this(), keep, out = std::move(out),
                                     logged = std::move(logged)](error_code) mutable {
                self->Answer(std::move(out), keep, std::move(logged));
            });
            return;
        }
        EndRequest();
        res_.result(out.Answer.empty() ? http::status::no_content : http::status::ok);
        const bool large = out.Answer.size() >= kLargeAnswer;
        large_ = large_ || large;
        res_.body() = std::move(out.Answer);
        Write(keep);
        // The answer went out (or is queued) as Write started it: now the log.
        for (const auto& e : logged)
            server_.dispatcher.Log(e);
        // What a large answer was built from (rows, documents: many small blocks) has been freed
        // but stays with the process unless given back.
        if (large)
            ::malloc_trim(0);
    }

    void EndRequest() {
        if (inFlight_)
            server_.ReleaseRequest(requestAddress_);
        inFlight_ = false;
    }

    void LogRefused(const http::request<http::string_body>& req, unsigned status) {
        RequestLogEntry e;
        e.Method = std::string(req.method_string()) + " " + std::string(req.target());
        e.HttpStatus = static_cast<int>(status);
        e.ErrorCode = kInvalidRequest;
        server_.dispatcher.Log(e);
    }

    void Write(bool keep) {
        keep_ = keep && !stopping_;
        res_.keep_alive(keep_);
        res_.prepare_payload();
        serializer_.emplace(res_);
        // Held for the address until the socket has taken the whole of it.
        Keep(res_.body().size());
        if constexpr (!kIsTls<Stream>) {
            // An answer the socket takes at once (nearly all) is written here: through the loop
            // its end would be handed back as one more operation, after a poll of its own.
            error_code ec;
            while (!ec && !serializer_->is_done())
                http::write_some(stream_, *serializer_, ec);
            if (serializer_->is_done())
                return Written({});
            if (ec != net::error::would_block && ec != net::error::try_again)
                return Written(ec);
        }
        WriteSome();
    }

    // A piece at a time, so that each piece taken gives the client WriteTimeout more.
    void WriteSome() {
        SetDeadline(server_.opt.WriteTimeout);
        http::async_write_some(stream_, *serializer_,
                               [self = this->shared_from_this()](error_code ec, std::size_t) {
                                   if (ec || self->serializer_->is_done())
                                       return self->Written(ec);
                                   self->WriteSome();
                               });
    }

    void Written(error_code ec) {
        busy_ = false;
        serializer_.reset();
        res_ = {}; // an idle connection keeps no answer
        Keep(0);
        if (ec)
            return Close(false);
        if (!keep_ || stopping_)
            return Close(true);
        BeginRequest();
    }

    // graceful: the peer is still there and owed an orderly end (TLS close_notify).
    void Close(bool graceful) {
        if (closed_)
            return;
        error_code ignored;
        if constexpr (kIsTls<Stream>) {
            if (graceful) {
                SetDeadline(std::chrono::seconds(2));
                stream_.async_shutdown([self = this->shared_from_this()](error_code) {
                    self->closed_ = true;
                    self->timer_.cancel();
                    error_code ig;
                    self->Socket().close(ig);
                });
                return;
            }
        }
        closed_ = true;
        timer_.cancel();
        Socket().shutdown(tcp::socket::shutdown_send, ignored);
        Socket().close(ignored);
    }

    static constexpr std::size_t kReadChunk = 16 * 1024;
    static constexpr std::size_t kLargeAnswer = 1u << 20;
    RpcServer::Impl& server_;
    const std::string address_;  // the peer's
    std::string requestAddress_; // the client's of the current request (see ClientOf)
    std::string heldAddress_;    // the one held_ is counted for
    bool inFlight_ = false;      // a request of it is counted for the address
    std::size_t held_ = 0;       // bytes of it counted for the address
    bool large_ = false;         // it has sent a large answer
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> res_;
    std::optional<http::response_serializer<http::string_body>>
        serializer_;       // of res_, while written
    bool started_ = false; // bytes of the current request have arrived
    bool busy_ = false;    // a request is being read, run or answered
    bool keep_ = false;
    bool stopping_ = false;
    bool closed_ = false;
    net::steady_timer timer_;
    net::steady_timer answerDelay_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point timerAt_;
    bool timerArmed_ = false;
    std::uint64_t timerGen_ = 0;
};

using TlsStream = beast::ssl_stream<tcp::socket>;

} // namespace

void RpcServer::Impl::Add(const std::shared_ptr<ConnectionBase>& c) {
    {
        std::lock_guard lock(connMutex);
        conns[c.get()] = c;
    }
    if (stopping)
        c->Shutdown(); // accepted while a stop began
}

bool RpcServer::Impl::TakeConnection(const std::string& address) {
    std::lock_guard lock(addressMutex);
    AddressUse& u = addresses[address];
    if (u.Connections >= opt.MaxConnectionsPerAddress)
        return false;
    ++u.Connections;
    return true;
}

void RpcServer::Impl::ReleaseConnection(const std::string& address) {
    std::lock_guard lock(addressMutex);
    auto it = addresses.find(address);
    if (it == addresses.end())
        return;
    if (--it->second.Connections <= 0 && it->second.Requests <= 0 && it->second.Held == 0)
        addresses.erase(it);
}

int RpcServer::Impl::ConnectionsOf(const std::string& address) {
    std::lock_guard lock(addressMutex);
    auto it = addresses.find(address);
    return it == addresses.end() ? 0 : it->second.Connections;
}

bool RpcServer::Impl::ShortOfDescriptors() {
    std::lock_guard lock(connMutex);
    return descriptorsAtStart + conns.size() + 1 + descriptorReserve >= descriptorLimit;
}

bool RpcServer::Impl::ShedOneIdle() {
    std::vector<std::shared_ptr<ConnectionBase>> live;
    {
        std::lock_guard lock(connMutex);
        for (auto& [p, weak] : conns)
            if (auto c = weak.lock())
                live.push_back(std::move(c));
    }
    std::unordered_map<std::string, std::size_t> count;
    for (const auto& c : live)
        ++count[c->Address];
    std::vector<std::pair<std::size_t, std::string>> busiest;
    for (auto& [address, n] : count)
        busiest.emplace_back(n, address);
    std::sort(busiest.begin(), busiest.end(), std::greater<>());
    for (const auto& [n, address] : busiest) {
        ConnectionBase* oldest = nullptr;
        std::int64_t since = 0;
        for (const auto& c : live) {
            const std::int64_t idle = c->IdleSince.load();
            if (c->Address == address && idle != 0 && (!oldest || idle < since)) {
                oldest = c.get();
                since = idle;
            }
        }
        if (oldest) {
            oldest->IdleSince = 0; // not chosen twice
            LogBusy("(descriptors)", oldest->Address, 503);
            oldest->ShedIfIdle();
            return true;
        }
    }
    return false;
}

bool RpcServer::Impl::TakeRequest(const std::string& address) {
    std::lock_guard lock(addressMutex);
    AddressUse& u = addresses[address];
    if (u.Requests >= opt.MaxRequestsPerAddress)
        return false;
    ++u.Requests;
    return true;
}

void RpcServer::Impl::ReleaseRequest(const std::string& address) {
    std::lock_guard lock(addressMutex);
    auto it = addresses.find(address);
    if (it != addresses.end())
        --it->second.Requests;
}

std::size_t RpcServer::Impl::ChangeHeld(const std::string& address, std::ptrdiff_t delta) {
    std::lock_guard lock(addressMutex);
    AddressUse& u = addresses[address];
    u.Held = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(u.Held) + delta);
    held += static_cast<std::size_t>(delta);
    return u.Held;
}

void RpcServer::Impl::LogBusy(const char* what, const std::string& address, int status) {
    RequestLogEntry e;
    e.Method = what;
    e.Client = address;
    e.HttpStatus = status;
    e.ErrorCode = kServerBusy;
    dispatcher.Log(e);
}

void RpcServer::Impl::Remove(ConnectionBase* c) {
    std::lock_guard lock(connMutex);
    conns.erase(c);
}

void RpcServer::Impl::DoAccept() {
    net::io_context& loop = *loops[nextLoop++ % loops.size()];
    // A loop runs on one thread only, which already keeps a connection's handlers in order:
    // a strand per connection would only add a hop to every completion.
    acceptor.async_accept(loop.get_executor(), [this](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || stopping)
            return;
        if (ec) { // out of descriptors and the like: make room, try again shortly
            if (ec == net::error::no_descriptors || ec.value() == ENFILE)
                for (int i = 0; i < 4 && ShedOneIdle(); ++i) {
                }
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](error_code e) {
                if (!e && !stopping)
                    DoAccept();
            });
            return;
        }
        error_code ignored;
        const auto peer = socket.remote_endpoint(ignored);
        std::string address = ignored ? std::string() : peer.address().to_string();
        if (!TakeConnection(address)) {
            // Over its address's limit: closed at once, so that it holds no descriptor.
            LogBusy("(connect)", address, 503);
            socket.close(ignored);
            return DoAccept();
        }
        // Short of descriptors, the busiest addresses give up their oldest idle connection; an
        // address that has connections already takes no descriptor of the reserve.
        if (ShortOfDescriptors() && !ShedOneIdle() && ConnectionsOf(address) > 1) {
            LogBusy("(descriptors)", address, 503);
            ReleaseConnection(address);
            socket.close(ignored);
            return DoAccept();
        }
        socket.set_option(tcp::no_delay(true), ignored);
        if (tls)
            std::make_shared<Connection<TlsStream>>(*this, std::move(address), std::move(socket),
                                                    *tls)
                ->Run();
        else
            std::make_shared<Connection<tcp::socket>>(*this, std::move(address), std::move(socket))
                ->Run();
        DoAccept();
    });
}

void RpcServer::Impl::ScheduleSweep() {
    auto every = std::clamp<std::chrono::milliseconds>(
        opt.SessionIdleTimeout / 4, std::chrono::seconds(1), std::chrono::seconds(60));
    sweep.expires_after(every);
    sweep.async_wait([this](error_code ec) {
        if (ec || stopping)
            return;
        try {
            sessions->Expire();
        } catch (...) {
            // a registry that cannot sweep now sweeps next time
        }
        try {
            dispatcher.ExpireGuesses();
        } catch (...) {
            // nor a store of failed logins
        }
        ScheduleSweep();
    });
}

void RpcServer::Impl::BeginStop() {
    {
        std::lock_guard lock(stateMutex);
        if (stopping.exchange(true))
            return;
    }
    stateCv.notify_all();
    net::post(strand, [this] {
        error_code ignored;
        acceptor.close(ignored);
        sweep.cancel();
        acceptRetry.cancel();
        if (signals)
            signals->cancel(ignored);
        std::vector<std::shared_ptr<ConnectionBase>> live;
        {
            std::lock_guard lock(connMutex);
            for (auto& [p, weak] : conns)
                if (auto c = weak.lock())
                    live.push_back(std::move(c));
        }
        for (auto& c : live)
            c->Shutdown();
        for (auto& g : guards)
            g.reset();
    });
}

RpcServer::RpcServer(IServerObject& backend, RpcServerOptions options)
    : impl_(std::make_unique<Impl>(backend, std::move(options))) {}

RpcServer::~RpcServer() {
    Stop();
}

void RpcServer::Start() {
    Impl& s = *impl_;
    if (s.started || s.stopping)
        throw EServerError(u"El servidor ya se puso en marcha una vez.");
    const auto& o = s.opt;
    // A block of a megabyte or more (a large answer, the buffers it is built in) gets pages of its
    // own, given back to the system as soon as it is freed: glibc would otherwise raise this
    // threshold to the largest block freed so far and keep every later one of that size.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    if (o.CertificateFile.empty() != o.KeyFile.empty())
        throw EServerError(u"Para HTTPS hacen falta el certificado y la clave.");
    if (!o.CertificateFile.empty()) {
        s.tls.emplace(ssl::context::tls_server);
        s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                           ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                           ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        // TLS 1.2 only with ephemeral key exchange (TLS 1.3 has nothing else): a key that leaks
        // later must not open the traffic recorded before.
        if (SSL_CTX_set_cipher_list(s.tls->native_handle(),
                                    "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL") != 1)
            throw EServerError(u"La biblioteca TLS no ofrece cifrados con secreto perfecto.");
        error_code ec;
        s.tls->use_certificate_chain_file(o.CertificateFile, ec);
        if (!ec)
            s.tls->use_private_key_file(o.KeyFile, ssl::context::pem, ec);
        if (ec)
            throw EServerError(u"No se pudo cargar el certificado o la clave del servidor: " +
                               NetErrorText(ec));
    }
    error_code ec;
    tcp::endpoint ep = ResolveListen(o.Address, o.Port, ec);
    if (!ec)
        s.acceptor.open(ep.protocol(), ec);
    if (!ec)
        s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        s.acceptor.bind(ep, ec);
    if (!ec)
        s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error_code ignored;
        s.acceptor.close(ignored);
        throw EServerError(u"No se pudo escuchar en " + ustr::FromUtf8(o.Address) + u":" +
                           ustr::IntToStr(o.Port) + u": " + NetErrorText(ec));
    }
    s.port = s.acceptor.local_endpoint().port();
    rlimit files{};
    s.descriptorLimit = o.MaxDescriptors > 0 ? o.MaxDescriptors
                        : ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                            ? static_cast<std::size_t>(files.rlim_cur)
                            : std::size_t{1} << 20;
    s.descriptorsAtStart = OpenDescriptors();
    s.descriptorReserve = o.DescriptorReserve > 0
                              ? o.DescriptorReserve
                              : std::max<std::size_t>(32, s.descriptorLimit / 16);
    for (auto& loop : s.loops)
        s.guards.push_back(net::make_work_guard(*loop));
    net::post(s.strand, [&s] {
        s.DoAccept();
        s.ScheduleSweep();
    });
    std::lock_guard lock(s.stateMutex);
    s.started = true;
    s.running = static_cast<int>(s.loops.size());
    for (auto& loop : s.loops)
        s.threads.emplace_back([&s, &ioc = *loop] {
            for (;;) {
                try {
                    ioc.run();
                    break;
                } catch (...) {
                    // a handler that threw loses its connection; the loop goes on
                }
            }
            {
                std::lock_guard l(s.stateMutex);
                --s.running;
            }
            s.stateCv.notify_all();
        });
}

std::uint16_t RpcServer::Port() const {
    return impl_->port;
}
bool RpcServer::Secure() const {
    return impl_->tls.has_value();
}

std::size_t RpcServer::HeldBytes() const {
    return impl_->held.load();
}

std::size_t RpcServer::OpenConnections() const {
    std::lock_guard lock(impl_->connMutex);
    return impl_->conns.size();
}

void RpcServer::StopOnSignals() {
    Impl& s = *impl_;
    if (!s.started)
        return;
    std::promise<void> done;
    net::post(s.strand, [&s, &done] {
        if (!s.stopping && !s.signals) {
            s.signals.emplace(s.strand, SIGTERM, SIGINT);
            s.signals->async_wait([&s](error_code ec, int) {
                if (!ec)
                    s.BeginStop();
            });
        }
        done.set_value();
    });
    done.get_future().wait();
}

void RpcServer::BeginStop() {
    impl_->BeginStop();
}

void RpcServer::Wait() {
    Impl& s = *impl_;
    std::lock_guard join(s.joinMutex);
    {
        std::unique_lock lock(s.stateMutex);
        if (!s.started)
            return;
        s.stateCv.wait(lock, [&s] { return s.stopping.load(); });
        if (!s.stateCv.wait_for(lock, s.opt.StopTimeout, [&s] { return s.running == 0; }))
            for (auto& loop : s.loops)
                loop->stop(); // requests past the limit are cut
    }
    for (auto& t : s.threads)
        if (t.joinable())
            t.join();
}

void RpcServer::Stop() {
    BeginStop();
    Wait();
}

bool ParseHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
    std::string_view h, p;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos || text.find(':') != colon)
            return false;
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    if (h.empty() || p.empty() || p.size() > 5)
        return false;
    unsigned v = 0;
    for (char c : p) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535)
        return false;
    host = std::string(h);
    port = static_cast<std::uint16_t>(v);
    return true;
}

} // namespace zrpc
