/*
 * Client side of the application server: JSON-RPC calls over HTTP or HTTPS, one at a time on a
 * kept connection. RemoteServerObject parses the URL and prepares the TLS context once; Login
 * opens an RpcChannel, gets a token through it and hands both to a RemoteAppServer. That object's
 * methods build the parameters, go through RpcChannel::Call under a mutex and decode the result.
 * Call connects when needed and closes the connection after a failure, so the next call starts on
 * a new one. Failures to connect, lost connections and unreadable answers surface as EServerError.
 */
#include "appserver/rpc/remoteserver.h"
#include "appserver/rpc/jsoncodec.h"
#include "appserver/rpc/neterror.h"
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>
#include <mutex>
#include <optional>
#include <poll.h>

namespace zrpc {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
namespace json = boost::json;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// An IPv6 host is kept without brackets and gets them back here, as its colons would otherwise run
// into the port: "::1" and 8211 give "[::1]:8211".
std::string ServerAddress::HostPort() const {
    bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

ServerAddress ParseServerUrl(const std::string& url) {
    auto bad = [&url]() {
        return EServerError(u"La dirección del servidor de aplicaciones no es válida: «" +
                            ustr::FromUtf8(url) + u"». Use por ejemplo http://servidor:8211");
    };
    ServerAddress a;
    std::string_view rest(url);
    if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    } else if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
        a.Tls = true;
    } else {
        throw bad();
    }
    auto slash = rest.find('/');
    std::string_view hostPort = rest.substr(0, slash);
    // A lone trailing slash counts as no path, so Path keeps its default.
    if (slash != std::string_view::npos && rest.size() > slash + 1) a.Path = std::string(rest.substr(slash));
    std::string_view host = hostPort, port;
    // The brackets must be handled before looking for a colon, since the address inside them has
    // its own. After the closing one, just a port or nothing may follow.
    if (hostPort.starts_with("[")) {
        auto close = hostPort.find(']');
        if (close == std::string_view::npos) throw bad();
        host = hostPort.substr(1, close - 1);
        std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') throw bad();
            port = after.substr(1);
        }
    } else if (auto colon = hostPort.find(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    // An unbracketed "::1" ends here too: it is cut at its first colon, which leaves the host
    // empty. The characters refused would mean user data, a query or a fragment, none of which is
    // supported.
    if (host.empty() || host.find_first_of("@ ?#") != std::string_view::npos) throw bad();
    a.Host = std::string(host);
    // No port at all means the scheme's default, but a colon with nothing after it is an error.
    if (port.empty()) {
        if (hostPort.ends_with(":")) throw bad();
        a.Port = a.Tls ? 443 : 80;
    } else {
        unsigned v = 0;
        // Five digits at most keep v at 99999 or below, so the sum cannot overflow before the
        // range test.
        if (port.size() > 5) throw bad();
        for (char c : port) {
            if (c < '0' || c > '9') throw bad();
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v == 0 || v > 65535) throw bad();
        a.Port = static_cast<std::uint16_t>(v);
    }
    return a;
}

// What the channels need from the RemoteServerObject, held by shared_ptr so that a session can
// reconnect after that object is gone. Tls is filled for https addresses alone.
struct RemoteServerObject::Shared {
    ServerAddress Address;
    RemoteOptions Options;
    std::optional<ssl::context> Tls;
};

namespace {

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

UnicodeString Where(const ServerAddress& a) { return ustr::FromUtf8(a.HostPort()); }

// One keep-alive connection to the server, driven synchronously: each step runs the private
// loop until it completes or its deadline passes.
class RpcChannel {
public:
    // Does not touch the network: the first Call connects.
    explicit RpcChannel(std::shared_ptr<RemoteServerObject::Shared> shared)
        : shared_(std::move(shared)) {}
    ~RpcChannel() { Close(); }

    // Connect fills one of the two streams, according to the scheme. Lowest and WithStream rely on
    // this being true, as they dereference plain_ when tls_ is empty.
    bool Connected() const { return plain_.has_value() || tls_.has_value(); }

    // Sends one call and returns its result, or raises the server's error. A lost connection
    // raises EServerError; `apply` says the call changes data, so the message says what is known.
    json::value Call(std::string_view method, json::object params, bool apply,
                     std::optional<std::chrono::milliseconds> timeout = {}) {
        // Checked before sending, because a call that fails once under way is not repeated: the
        // server may already have carried it out.
        if (Connected() && Stale()) Close();
        if (!Connected()) Connect();

        std::int64_t id = nextId_++;
        http::request<http::string_body> req{http::verb::post, shared_->Address.Path, 11};
        req.set(http::field::host, shared_->Address.HostPort());
        req.set(http::field::content_type, "application/json");
        req.keep_alive(true);
        req.body() = json::serialize(json::object{
            {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        // Sets Content-Length from the body, so it has to come after the body is assigned.
        req.prepare_payload();

        // One deadline for the whole exchange: the write and the read share it, it does not start
        // again between them.
        Lowest().expires_after(timeout.value_or(shared_->Options.RequestTimeout));
        error_code ec = WithStream([&](auto& s) {
            return RunOp([&](auto handler) { http::async_write(s, req, std::move(handler)); });
        });
        http::response_parser<http::string_body> parser;
        // An answer over this limit makes the read fail, and so is reported as a lost connection.
        parser.body_limit(shared_->Options.MaxResponseBytes);
        if (!ec)
            ec = WithStream([&](auto& s) {
                return RunOp(
                    [&](auto handler) { http::async_read(s, buffer_, parser, std::move(handler)); });
            });
        if (ec) {
            // After a failed or timed-out step part of an answer may still be on its way; closing
            // keeps the next call from reading it as its own.
            Close();
            throw Lost(ec, apply);
        }
        Lowest().expires_never();
        used_ = true;
        auto& res = parser.get();
        // The server does not want to keep the connection. res lives in the local parser, so its
        // body can still be read after the close.
        if (!res.keep_alive()) Close();

        // The error member is looked at before the HTTP status, so an answer that explains itself
        // in JSON is reported by that and not by a bare status number.
        error_code jec;
        json::value answer = json::parse(res.body(), jec);
        const json::object* o = jec ? nullptr : answer.if_object();
        if (o)
            if (const json::value* err = o->if_contains("error")) ThrowError(*err);
        if (res.result() != http::status::ok)
            throw EServerError(u"El servidor de aplicaciones " + Where(shared_->Address) +
                               u" rechazó la llamada (HTTP " + ustr::IntToStr(res.result_int()) +
                               u").");
        // The pointers tell whether the members are there, so a result of JSON null is still a
        // result.
        const json::value* rid = o ? o->if_contains("id") : nullptr;
        const json::value* result = o ? o->if_contains("result") : nullptr;
        if (!result || !rid || !rid->is_int64() || rid->get_int64() != id) {
            Close(); // answers and calls no longer pair up on this connection
            throw EServerError(u"El servidor de aplicaciones " + Where(shared_->Address) +
                               u" envió una respuesta no válida.");
        }
        return *result;
    }

    // Can be called in any state and more than once. Clearing buffer_ matters: bytes left from the
    // old connection would be taken as the start of the first answer on the new one. nextId_ is
    // not reset, so ids do not repeat after a reconnection.
    void Close() {
        error_code ignored;
        if (Connected()) Lowest().socket().close(ignored);
        tls_.reset();
        plain_.reset();
        buffer_.clear();
        used_ = false;
    }

private:
    beast::tcp_stream& Lowest() {
        return tls_ ? beast::get_lowest_layer(*tls_) : *plain_;
    }

    // The plain and TLS streams are different types, so f has to be generic; it is compiled for
    // both and run on the one in use.
    template <class F> error_code WithStream(F&& f) {
        return tls_ ? f(*tls_) : f(*plain_);
    }

    // Runs one asynchronous step to its end on the private loop.
    template <class Init> error_code RunOp(Init&& init) {
        error_code result = net::error::would_block;
        init([&result](error_code ec, auto&&...) { result = ec; });
        // run() leaves the context stopped when its work ends; without the restart the next step
        // would return at once, undone.
        ioc_.restart();
        ioc_.run();
        return result;
    }

    // A kept connection that has anything to read between calls (the server's close, above all)
    // is not used again.
    bool Stale() {
        // With a zero timeout poll does not wait. A nonzero answer is either something to read,
        // which no call has asked for, or an error; both rule the connection out.
        if (!used_) return false;
        if (buffer_.size() > 0) return true;
        pollfd p{Lowest().socket().native_handle(), POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }

    EServerError Unreachable(const UnicodeString& reason) const {
        return EServerError(u"No se pudo conectar con el servidor de aplicaciones " +
                            Where(shared_->Address) + u": " + reason + u".");
    }

    // Invoke passes apply as true as well, so its lost answers carry the same warning.
    EServerError Lost(error_code ec, bool apply) const {
        UnicodeString m = u"No se pudo conectar con el servidor de aplicaciones " +
                          Where(shared_->Address) +
                          u": se perdió la conexión antes de recibir la respuesta (" +
                          NetErrorText(ec) + u").";
        if (apply)
            m += u" No se sabe si el servidor guardó los cambios: siguen pendientes y, si ya se "
                 u"guardaron, al aplicarlos de nuevo aparecerán como conflicto.";
        return EServerError(m);
    }

    // Leaves the channel connected or throws with both streams empty. The stream stays local until
    // the TCP connection is made, so a failure before that has nothing to undo.
    void Connect() {
        const ServerAddress& a = shared_->Address;
        error_code ec;
        tcp::resolver resolver(ioc_);
        auto endpoints = resolver.resolve(a.Host, std::to_string(a.Port), ec);
        if (ec) throw Unreachable(NetErrorText(ec));
        beast::tcp_stream stream(ioc_);
        // For TLS this deadline also covers the handshake, since the timer moves along with the
        // stream.
        stream.expires_after(shared_->Options.ConnectTimeout);
        ec = RunOp([&](auto handler) {
            stream.async_connect(endpoints, [h = std::move(handler)](error_code e,
                                                                     const tcp::endpoint&) mutable {
                h(e);
            });
        });
        if (ec) throw Unreachable(NetErrorText(ec));
        // Requests go out without waiting to be merged with later data. The result in ec is not
        // looked at: the connection works without the option.
        stream.socket().set_option(tcp::no_delay(true), ec);
        if (!a.Tls) {
            stream.expires_never();
            plain_.emplace(std::move(stream));
            return;
        }
        tls_.emplace(std::move(stream), *shared_->Tls);
        // Used as a test, so an ec set here is an answer and not a failure.
        net::ip::make_address(a.Host, ec);
        if (ec) // a name, not an address: say which one, so the server can pick its certificate
            SSL_set_tlsext_host_name(tls_->native_handle(), a.Host.c_str());
        tls_->set_verify_mode(ssl::verify_peer);
        // The chain check alone would accept a valid certificate issued for some other host; this
        // ties it to the name that was asked for. It must be set before the handshake, where it is
        // applied.
        tls_->set_verify_callback(ssl::host_name_verification(a.Host));
        ec = RunOp([&](auto handler) {
            tls_->async_handshake(ssl::stream_base::client, std::move(handler));
        });
        // tls_ is already filled here, so without the close Connected() would report a connection
        // that never finished its handshake.
        if (ec) {
            Close();
            throw Unreachable(NetErrorText(ec));
        }
        beast::get_lowest_layer(*tls_).expires_never();
    }

    std::shared_ptr<RemoteServerObject::Shared> shared_;
    // Declared before the streams so that it is destroyed after them. The hint of 1 says that one
    // thread at a time runs it; the channel has no lock of its own and depends on its owner for
    // that.
    net::io_context ioc_{1};
    std::optional<beast::tcp_stream> plain_;
    std::optional<TlsStream> tls_;
    // Holds what was read beyond the end of an answer; Stale takes anything left here as a reason
    // to reconnect.
    beast::flat_buffer buffer_;
    std::int64_t nextId_ = 1;
    bool used_ = false;
};

// Decodes an answer; a shape we cannot read is the server's fault, reported as such.
template <class T> T Decode(const json::value& v, const ServerAddress& a) {
    try {
        return FromJson<T>(v);
    } catch (const CodecError& e) {
        throw EServerError(u"El servidor de aplicaciones " + Where(a) +
                           u" envió una respuesta no válida: " + e.Message());
    }
}

// One logged-in session. The token travels in the parameters of each call and not with the
// connection, so the channel may reconnect between calls and go on sending the same one. The mutex
// keeps to one call at a time, which the channel's pairing of ids and answers needs.
class RemoteAppServer : public IAppServer {
public:
    RemoteAppServer(std::unique_ptr<RpcChannel> channel, std::string token,
                    const ServerAddress& address)
        : channel_(std::move(channel)), token_(std::move(token)), address_(address) {}

    // Ends the session on the server if the connection is still there; never connects for it.
    ~RemoteAppServer() override {
        // An exception leaving a destructor would end the program, so a failed logout is dropped.
        // The two seconds replace RequestTimeout, so that closing a session does not hang on a
        // slow server.
        try {
            if (channel_->Connected())
                channel_->Call("logout", {{"token", token_}}, false,
                               std::chrono::milliseconds(2000));
        } catch (...) {
        }
    }

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override {
        // Held through the decoding too, so other threads' calls on this session wait for the
        // whole of this one.
        std::lock_guard lock(mutex_);
        json::value r = channel_->Call("getRecords",
                                       {{"token", token_},
                                        {"provider", TextToJson(provider)},
                                        {"commandText", TextToJson(commandText)},
                                        {"params", ToJson(params)}},
                                       false);
        return Decode<DataPacket>(r, address_);
    }

    // Passes apply as true: if the answer is lost, the error says that the changes may or may not
    // have been stored.
    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override {
        std::lock_guard lock(mutex_);
        json::value r = channel_->Call("applyUpdates",
                                       {{"token", token_},
                                        {"provider", TextToJson(provider)},
                                        {"delta", ToJson(delta)},
                                        {"maxErrors", maxErrors}},
                                       true);
        return Decode<ApplyResult>(r, address_);
    }

    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        std::lock_guard lock(mutex_);
        // A server method may change data: if its answer is lost, say so as for an apply.
        json::value r = channel_->Call(
            "invoke", {{"token", token_}, {"method", TextToJson(method)}, {"args", ToJson(args)}},
            true);
        // The answer must carry both the method's value and the arguments as the server left them.
        const json::object* o = r.if_object();
        const json::value* result = o ? o->if_contains("result") : nullptr;
        const json::value* back = o ? o->if_contains("args") : nullptr;
        if (!result || !back)
            throw EServerError(u"El servidor de aplicaciones " + Where(address_) +
                               u" envió una respuesta no válida.");
        // The value is decoded first and args is assigned last, so a bad answer leaves the
        // caller's arguments as they were.
        Variant value = Decode<Variant>(*result, address_);
        args = Decode<std::vector<Variant>>(*back, address_);
        return value;
    }

    // Asks the server each time and keeps no copy. Being const, it needs mutex_ to be mutable.
    SessionInfo Session() const override {
        std::lock_guard lock(mutex_);
        json::value r = channel_->Call("session", {{"token", token_}}, false);
        return Decode<SessionInfo>(r, address_);
    }

private:
    mutable std::mutex mutex_;
    std::unique_ptr<RpcChannel> channel_;
    std::string token_;
    ServerAddress address_;
};

} // namespace

// Opens no connection, so an unreachable server shows up at Login; a malformed URL or unreadable
// certificates throw here.
RemoteServerObject::RemoteServerObject(const std::string& url, RemoteOptions options)
    : address_(ParseServerUrl(url)), shared_(std::make_shared<Shared>()) {
    shared_->Address = address_;
    shared_->Options = std::move(options);
    if (!address_.Tls) return;
    auto& ctx = shared_->Tls.emplace(ssl::context::tls_client);
    // With these excluded, TLS 1.2 is the oldest version that can be agreed on.
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    error_code ec;
    // A CaFile takes the place of the system's certificates and is not added to them.
    if (shared_->Options.CaFile.empty())
        ctx.set_default_verify_paths(ec);
    else
        ctx.load_verify_file(shared_->Options.CaFile, ec);
    if (ec)
        throw EServerError(u"No se pudieron leer los certificados de confianza «" +
                           ustr::FromUtf8(shared_->Options.CaFile) + u"»: " + NetErrorText(ec));
    ctx.set_verify_mode(ssl::verify_peer);
}

RemoteServerObject::~RemoteServerObject() = default;

// Each login has a channel of its own, so sessions share neither connection nor lock. If the login
// fails, the local channel is destroyed and closes its connection.
std::shared_ptr<IAppServer> RemoteServerObject::Login(const UnicodeString& user,
                                                      const UnicodeString& password) {
    auto channel = std::make_unique<RpcChannel>(shared_);
    json::value r = channel->Call(
        "login", {{"user", TextToJson(user)}, {"password", TextToJson(password)}}, false);
    const json::object* o = r.if_object();
    const json::value* token = o ? o->if_contains("token") : nullptr;
    if (!token || !token->is_string())
        throw EServerError(u"El servidor de aplicaciones " + Where(address_) +
                           u" envió una respuesta no válida.");
    // The connection that logged in goes on to serve the session's calls.
    return std::make_shared<RemoteAppServer>(std::move(channel), std::string(token->get_string()),
                                             address_);
}

} // namespace zrpc
