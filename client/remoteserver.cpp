#include "client/remoteserver.h"
#include "wire/jsoncodec.h"
#include "wire/neterror.h"
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>

namespace zclient {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
namespace json = boost::json;
using namespace zrpc; // the wire's codec
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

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
    if (slash != std::string_view::npos && rest.size() > slash + 1)
        a.Path = std::string(rest.substr(slash));
    std::string_view host = hostPort, port;
    if (hostPort.starts_with("[")) {
        auto close = hostPort.find(']');
        if (close == std::string_view::npos)
            throw bad();
        host = hostPort.substr(1, close - 1);
        std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                throw bad();
            port = after.substr(1);
        }
    } else if (auto colon = hostPort.find(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of("@ ?#") != std::string_view::npos)
        throw bad();
    a.Host = std::string(host);
    if (port.empty()) {
        if (hostPort.ends_with(":"))
            throw bad();
        a.Port = a.Tls ? 443 : 80;
    } else {
        unsigned v = 0;
        if (port.size() > 5)
            throw bad();
        for (char c : port) {
            if (c < '0' || c > '9')
                throw bad();
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v == 0 || v > 65535)
            throw bad();
        a.Port = static_cast<std::uint16_t>(v);
    }
    return a;
}

struct RemoteServerObject::Shared {
    ServerAddress Address;
    RemoteOptions Options;
    std::optional<ssl::context> Tls;
};

namespace {

using TlsStream = beast::ssl_stream<tcp::socket>;

UnicodeString Where(const ServerAddress& a) {
    return ustr::FromUtf8(a.HostPort());
}

// One keep-alive connection to the server, driven synchronously: each call runs the private loop
// until its write and read complete, no longer than the call's deadline (then the connection is
// cut). No timer is armed per call.
class RpcChannel {
public:
    explicit RpcChannel(std::shared_ptr<RemoteServerObject::Shared> shared)
        : shared_(std::move(shared)) {
        buffer_.reserve(64 * 1024); // a packet arrives in a few reads, not in many small ones
    }
    ~RpcChannel() { Close(); }

    bool Connected() const { return plain_.has_value() || tls_.has_value(); }

    using ParamsWriter = std::function<void(json::object&)>;
    using ResultReader = std::function<void(const json::value&)>;

    // Sends one call (`params` writes the members of its params object) and hands its result to
    // `read`, or raises the server's error. A lost connection raises EServerError; `apply` says
    // the call changes data, so the message says what is known.
    void Call(std::string_view method, const ParamsWriter& params, bool apply,
              const ResultReader& read, std::optional<std::chrono::milliseconds> timeout = {}) {
        std::int64_t id = 0;
        const json::value call = CallJson(method, params, id);
        Answer res = std::move(Post({json::serialize(call)}, apply, timeout).front());
        std::error_code jec;
        json::value answer = ParseJson(res.body(), jec);
        const json::object* o = jec ? nullptr : answer.if_object();
        if (o)
            if (const json::value* err = o->if_contains("error"))
                ThrowError(*err);
        CheckStatus(res);
        const json::value* rid = o ? o->if_contains("id") : nullptr;
        const json::value* result = o ? o->if_contains("result") : nullptr;
        if (!result || !rid || !rid->is_int64() || rid->get_int64() != id)
            throw Unpaired();
        Read(read, *result);
    }

    // Calls that change nothing and do not depend on each other, as one JSON-RPC batch in one
    // request. Each read
    // answered with a result is handed to its reader; the answer says which were (an error of
    // one call fails that call only).
    struct BatchCall {
        std::string_view Method;
        ParamsWriter Params;
        ResultReader Read;
        ResultReader Failed = {}; // given the call's error object, when it has one
    };
    // More calls than a batch may hold go as several batches, all written at once and answered
    // in order on the one connection (HTTP/1.1 pipelining): still one round trip.
    // `apply`: the batch holds a call that changes data, so it is never sent twice.
    std::vector<bool> CallBatch(const std::vector<BatchCall>& calls, bool apply = false) {
        const std::size_t most = std::max<std::size_t>(1, shared_->Options.MaxBatch);
        std::vector<std::string> bodies;
        std::vector<std::int64_t> ids;
        for (std::size_t from = 0; from < calls.size(); from += most) {
            json::array batch;
            for (std::size_t i = from; i < std::min(calls.size(), from + most); ++i)
                batch.push_back(CallJson(calls[i].Method, calls[i].Params, ids.emplace_back()));
            bodies.push_back(json::serialize(batch));
        }
        std::vector<Answer> answers = Post(bodies, apply, {});
        std::vector<bool> done(calls.size(), false);
        for (std::size_t b = 0; b < answers.size(); ++b) {
            const std::size_t from = b * most, count = std::min(calls.size() - from, most);
            std::error_code jec;
            json::value answer = ParseJson(answers[b].body(), jec);
            if (!jec)
                if (const json::object* o = answer.if_object())
                    if (const json::value* err = o->if_contains("error"))
                        ThrowError(*err);
            CheckStatus(answers[b]);
            const json::array* each = jec ? nullptr : answer.if_array();
            if (!each || each->size() != count)
                throw Unpaired();
            for (const json::value& one : *each) {
                const json::object* o = one.if_object();
                const json::value* rid = o ? o->if_contains("id") : nullptr;
                if (!rid || !rid->is_int64())
                    throw Unpaired();
                auto first = ids.begin() + static_cast<std::ptrdiff_t>(from);
                auto at =
                    std::find(first, first + static_cast<std::ptrdiff_t>(count), rid->get_int64());
                if (at == first + static_cast<std::ptrdiff_t>(count))
                    throw Unpaired();
                const std::size_t i = static_cast<std::size_t>(at - ids.begin());
                if (const json::value* result = o->if_contains("result")) {
                    Read(calls[i].Read, *result);
                    done[i] = true;
                } else if (const json::value* err = o->if_contains("error");
                           err && calls[i].Failed) {
                    calls[i].Failed(*err);
                }
            }
        }
        return done;
    }

    void Close() {
        error_code ignored;
        if (Connected())
            Lowest().close(ignored);
        tls_.reset();
        plain_.reset();
        buffer_.clear();
        used_ = false;
    }

private:
    using Answer = http::response<http::string_body>;

    // One call object, its id in `id`.
    json::value CallJson(std::string_view method, const ParamsWriter& params, std::int64_t& id) {
        id = nextId_++;
        json::object p;
        params(p);
        return json::object{
            {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(p)}};
    }

    // Sends `body` and takes the whole answer. A kept connection that turns out lost (the server
    // closed it while it sat idle, or went away and came back) is connected again and a read sent
    // once more, as is a read a proxy answered 502 (its server went away); a call that changes
    // data is never sent twice: its loss is raised as unknown.
    // Each body is one request; several are written together and answered in order.
    std::vector<Answer> Post(const std::vector<std::string>& bodies, bool apply,
                             std::optional<std::chrono::milliseconds> timeout) {
        if (Connected() && Stale())
            Close();
        std::string wire;
        for (const std::string& body : bodies) {
            wire += "POST ";
            wire += shared_->Address.Path;
            wire += " HTTP/1.1\r\nHost: ";
            wire += shared_->Address.HostPort();
            wire += "\r\nContent-Type: application/json\r\nContent-Length: ";
            wire += std::to_string(body.size());
            wire += "\r\n\r\n";
            wire += body;
        }
        for (int attempt = 0;; ++attempt) {
            const bool kept = Connected();
            if (!kept)
                Connect();
            std::vector<std::unique_ptr<http::response_parser<http::string_body>>> parsers;
            for (std::size_t i = 0; i < bodies.size(); ++i) {
                parsers.push_back(std::make_unique<http::response_parser<http::string_body>>());
                parsers.back()->body_limit(shared_->Options.MaxResponseBytes);
                parsers.back()->eager(true);
            }
            auto deadline = std::chrono::steady_clock::now() +
                            timeout.value_or(shared_->Options.RequestTimeout);
            const error_code ec = plain_ ? Exchange(*plain_, wire, parsers, deadline)
                                         : Exchange(*tls_, wire, parsers, deadline);
            if (ec) {
                Close();
                // Sent again only when the connection was lost before any of its answer came.
                if (kept && !apply && attempt == 0 && IsConnectionClosed(ec) &&
                    !parsers.front()->got_some())
                    continue;
                throw Lost(ec, apply);
            }
            used_ = true;
            std::vector<Answer> answers;
            bool keep = true, lostBehindProxy = false;
            for (auto& p : parsers) {
                answers.push_back(p->release());
                keep = keep && answers.back().keep_alive();
                lostBehindProxy =
                    lostBehindProxy || answers.back().result() == http::status::bad_gateway;
            }
            if (!keep)
                Close();
            // A proxy in front of several servers says 502 when the one it chose went away
            // before answering: a read goes once more, to another; a change may have been made.
            if (lostBehindProxy && !apply && attempt == 0)
                continue;
            if (lostBehindProxy && apply)
                throw EServerError(
                    u"El servidor de aplicaciones " + Where(shared_->Address) +
                    u" perdió la llamada antes de responderla (HTTP 502). No se sabe si el "
                    u"servidor guardó los cambios: siguen pendientes y, si ya se guardaron, al "
                    u"aplicarlos de nuevo aparecerán como conflicto.");
            return answers;
        }
    }

    void CheckStatus(const Answer& res) const {
        if (res.result() != http::status::ok)
            throw EServerError(u"El servidor de aplicaciones " + Where(shared_->Address) +
                               u" rechazó la llamada (HTTP " + ustr::IntToStr(res.result_int()) +
                               u").");
    }

    // Answers and calls no longer pair up on this connection.
    EServerError Unpaired() {
        Close();
        return EServerError(u"El servidor de aplicaciones " + Where(shared_->Address) +
                            u" envió una respuesta no válida.");
    }

    void Read(const ResultReader& read, const json::value& result) {
        try {
            read(result);
        } catch (const CodecError& e) {
            throw EServerError(u"El servidor de aplicaciones " + Where(shared_->Address) +
                               u" envió una respuesta no válida: " + e.Message());
        }
    }

    tcp::socket& Lowest() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }

    // Starts asynchronous work with `init(done)` and runs the private loop until the work calls
    // done(ec) or the deadline passes; then the socket is closed, the work ends aborted and the
    // answer is a timeout.
    template <class Init>
    error_code RunUntil(std::chrono::steady_clock::time_point deadline, Init&& init,
                        tcp::socket* socket = nullptr) {
        std::optional<error_code> result;
        init([&result](error_code ec) { result = ec; });
        ioc_.restart();
        while (!result) {
            if (ioc_.run_one_until(deadline) > 0)
                continue;
            if (result)
                break;
            error_code ignored;
            (socket ? *socket : Lowest()).close(ignored);
            ioc_.restart();
            ioc_.run();
            return beast::error::timeout;
        }
        return *result;
    }

    using Parsers = std::vector<std::unique_ptr<http::response_parser<http::string_body>>>;

    // Writes the requests and reads their whole answers, in order, on the private loop, by the
    // deadline.
    template <class Stream>
    error_code Exchange(Stream& stream, const std::string& wire, Parsers& parsers,
                        std::chrono::steady_clock::time_point deadline) {
        return RunUntil(deadline, [&](auto done) {
            net::async_write(stream, net::buffer(wire),
                             [&stream, &parsers, this, done](error_code e, std::size_t) {
                                 if (e)
                                     return done(e);
                                 ReadAnswers(stream, parsers, 0, done);
                             });
        });
    }
    template <class Stream, class Done>
    void ReadAnswers(Stream& stream, Parsers& parsers, std::size_t next, Done done) {
        if (next == parsers.size())
            return done(error_code{});
        http::async_read(stream, buffer_, *parsers[next],
                         [&stream, &parsers, next, done, this](error_code e, std::size_t) {
                             if (e)
                                 return done(e);
                             ReadAnswers(stream, parsers, next + 1, done);
                         });
    }

    // A kept connection that has anything to read between calls (the server's close, above all)
    // is not used again.
    bool Stale() {
        if (!used_)
            return false;
        if (buffer_.size() > 0)
            return true;
        pollfd p{Lowest().native_handle(), POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }

    EServerError Unreachable(const UnicodeString& reason) const {
        return EServerError(u"No se pudo conectar con el servidor de aplicaciones " +
                            Where(shared_->Address) + u": " + reason + u".");
    }

    EServerError Lost(error_code ec, bool apply) const {
        UnicodeString m =
            u"No se pudo conectar con el servidor de aplicaciones " + Where(shared_->Address) +
            u": se perdió la conexión antes de recibir la respuesta (" + NetErrorText(ec) + u").";
        if (apply)
            m += u" No se sabe si el servidor guardó los cambios: siguen pendientes y, si ya se "
                 u"guardaron, al aplicarlos de nuevo aparecerán como conflicto.";
        return EServerError(m);
    }

    void Connect() {
        const ServerAddress& a = shared_->Address;
        error_code ec;
        tcp::resolver resolver(ioc_);
        auto endpoints = resolver.resolve(a.Host, std::to_string(a.Port), ec);
        if (ec)
            throw Unreachable(NetErrorText(ec));
        auto deadline = std::chrono::steady_clock::now() + shared_->Options.ConnectTimeout;
        tcp::socket socket(ioc_);
        ec = RunUntil(
            deadline,
            [&](auto done) {
                net::async_connect(socket, endpoints,
                                   [done](error_code e, const tcp::endpoint&) { done(e); });
            },
            &socket);
        if (ec)
            throw Unreachable(NetErrorText(ec));
        socket.set_option(tcp::no_delay(true), ec);
        if (!a.Tls) {
            plain_.emplace(std::move(socket));
            return;
        }
        tls_.emplace(std::move(socket), *shared_->Tls);
        net::ip::make_address(a.Host, ec);
        if (ec) // a name, not an address: say which one, so the server can pick its certificate
            SSL_set_tlsext_host_name(tls_->native_handle(), a.Host.c_str());
        tls_->set_verify_mode(ssl::verify_peer);
        tls_->set_verify_callback(ssl::host_name_verification(a.Host));
        ec = RunUntil(deadline, [&](auto done) {
            tls_->async_handshake(ssl::stream_base::client, [done](error_code e) { done(e); });
        });
        if (ec) {
            Close();
            throw Unreachable(NetErrorText(ec));
        }
    }

    std::shared_ptr<RemoteServerObject::Shared> shared_;
    net::io_context ioc_{1};
    std::optional<tcp::socket> plain_;
    std::optional<TlsStream> tls_;
    beast::flat_buffer buffer_;
    std::int64_t nextId_ = 1;
    bool used_ = false;
};

class RemoteAppServer : public IAppServer {
public:
    // `session`: who the login's answer says is logged in, when it says so.
    RemoteAppServer(std::unique_ptr<RpcChannel> channel, std::string token,
                    const ServerAddress& address, std::optional<SessionInfo> session)
        : channel_(std::move(channel)), token_(std::move(token)), address_(address),
          login_(std::move(session)) {}

    // Ends the session on the server if the connection is still there; never connects for it.
    ~RemoteAppServer() override {
        try {
            if (channel_->Connected())
                channel_->Call(
                    "logout", Token(), false, [](const json::value&) {},
                    std::chrono::milliseconds(2000));
        } catch (...) {
        }
    }

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override {
        std::lock_guard lock(mutex_);
        DataPacket packet;
        channel_->Call(
            "getRecords",
            [&](json::object& p) {
                Token()(p);
                FetchOf(p, provider, commandText, params);
            },
            false, [&](const json::value& r) { packet = FromJson<DataPacket>(r); });
        return packet;
    }

    // One fetch of a batch: getTree when it carries nested fetches, getRecords otherwise. Its
    // answer goes to answers.Packets[i] (the nested ones to answers.Nested); `r` and `answers`
    // must outlive the batch.
    RpcChannel::BatchCall FetchCall(const RecordsRequest& r, BatchAnswers& answers, std::size_t i) {
        if (!r.Nested.empty())
            return {"getTree",
                    [this, &r](json::object& p) {
                        Token()(p);
                        p["fetch"] = ToJson(r);
                    },
                    [&answers, &r, i](const json::value& v) {
                        ReadTree(v, r, answers.Packets[i], answers.Nested);
                    }};
        return {
            "getRecords", [this, &r](json::object& p) { Fetch(p, r); },
            [&answers, i](const json::value& v) { answers.Packets[i] = FromJson<DataPacket>(v); }};
    }

    BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                          const std::vector<InvokeRequest>& reads) override {
        std::lock_guard lock(mutex_);
        BatchAnswers answers;
        answers.Packets.resize(fetches.size());
        answers.Reads.resize(reads.size());
        std::vector<RpcChannel::BatchCall> calls;
        for (std::size_t i = 0; i < fetches.size(); ++i)
            calls.push_back(FetchCall(fetches[i], answers, i));
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const InvokeRequest& r = reads[i];
            calls.push_back({"invoke",
                             [this, &r](json::object& p) { InvokeOf(p, r.Method, r.Args); },
                             [&answers, i](const json::value& v) {
                                 InvokeAnswer a;
                                 ReadInvoke(v, a.Result, a.Args);
                                 answers.Reads[i] = std::move(a);
                             }});
        }
        if (!calls.empty())
            channel_->CallBatch(calls);
        return answers;
    }

    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override {
        std::lock_guard lock(mutex_);
        ApplyResult result;
        channel_->Call(
            "applyUpdates",
            [&](json::object& p) {
                Token()(p);
                p["provider"] = ustr::ToUtf8(provider);
                p["delta"] = ToJson(delta);
                p["maxErrors"] = maxErrors;
            },
            true, [&](const json::value& r) { result = FromJson<ApplyResult>(r); });
        return result;
    }

    std::vector<ApplyResult> AS_ApplyUpdatesAll(const std::vector<ProviderDelta>& deltas) override {
        std::lock_guard lock(mutex_);
        std::vector<ApplyResult> results;
        channel_->Call(
            "applyUpdatesAll",
            [&](json::object& p) {
                Token()(p);
                p["deltas"] = ToJson(deltas);
            },
            true, [&](const json::value& r) { results = FromJson<std::vector<ApplyResult>>(r); });
        if (results.size() != deltas.size())
            throw EServerError(u"El servidor de aplicaciones respondió a la aplicación de los "
                               u"cambios con otro número de resultados.");
        return results;
    }

    // The apply and the fetches after it as one JSON-RPC batch: the server runs its calls in
    // order, so the fetches read what the apply left. Sent once, as an apply is.
    ApplyResult AS_ApplyUpdatesThen(const UnicodeString& provider, const Delta& delta,
                                    std::int32_t maxErrors, const std::vector<RecordsRequest>& then,
                                    BatchAnswers& answers) override {
        if (then.empty()) {
            answers = {};
            return AS_ApplyUpdates(provider, delta, maxErrors);
        }
        std::lock_guard lock(mutex_);
        ApplyResult result;
        answers = {};
        answers.Packets.resize(then.size());
        std::vector<RpcChannel::BatchCall> calls;
        calls.push_back({"applyUpdates",
                         [&](json::object& p) {
                             Token()(p);
                             p["provider"] = ustr::ToUtf8(provider);
                             p["delta"] = ToJson(delta);
                             p["maxErrors"] = maxErrors;
                         },
                         [&](const json::value& r) { result = FromJson<ApplyResult>(r); },
                         [](const json::value& err) { ThrowError(err); }});
        for (std::size_t i = 0; i < then.size(); ++i)
            calls.push_back(FetchCall(then[i], answers, i));
        const std::vector<bool> done = channel_->CallBatch(calls, true);
        if (done.empty() || !done[0])
            throw EServerError(u"El servidor de aplicaciones no respondió a la aplicación de los "
                               u"cambios.");
        return result;
    }

    // A server method may change data: if its answer is lost, it is said as for an apply.
    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        std::lock_guard lock(mutex_);
        Variant value;
        std::vector<Variant> back;
        channel_->Call(
            "invoke", [&](json::object& p) { InvokeOf(p, method, args); }, true,
            [&](const json::value& r) { ReadInvoke(r, value, back); });
        args = std::move(back);
        return value;
    }

    // The first answer is the login's, with no request of its own; later ones ask the server,
    // which may have changed the user's companies meanwhile.
    SessionInfo Session() const override {
        std::lock_guard lock(mutex_);
        if (login_) {
            SessionInfo info = std::move(*login_);
            login_.reset();
            return info;
        }
        SessionInfo info;
        channel_->Call("session", Token(), false,
                       [&](const json::value& r) { info = FromJson<SessionInfo>(r); });
        return info;
    }

private:
    static void FetchOf(json::object& p, const UnicodeString& provider,
                        const UnicodeString& commandText, const std::vector<ParamValue>& params) {
        p["provider"] = ustr::ToUtf8(provider);
        p["commandText"] = ustr::ToUtf8(commandText);
        p["params"] = ToJson(params);
    }
    void InvokeOf(json::object& p, const UnicodeString& method,
                  const std::vector<Variant>& args) const {
        Token()(p);
        p["method"] = ustr::ToUtf8(method);
        p["args"] = ToJson(args);
    }
    // A getTree answer: the fetch's own rows, then each nested answer with its request rebuilt
    // from the template at its place in `asked`.
    static void ReadTree(const json::value& r, const RecordsRequest& asked,
                         std::optional<DataPacket>& packet, std::vector<FetchedAnswer>& nested) {
        const json::object* o = r.if_object();
        const json::value* own = o ? o->if_contains("packet") : nullptr;
        const json::value* more = o ? o->if_contains("nested") : nullptr;
        if (!own || !more || !more->is_array())
            throw CodecError(u"faltan «packet» o «nested»");
        std::vector<FetchedAnswer> read;
        for (const json::value& one : more->get_array()) {
            const json::object* a = one.if_object();
            const json::value* path = a ? a->if_contains("path") : nullptr;
            const json::value* params = a ? a->if_contains("params") : nullptr;
            const json::value* rows = a ? a->if_contains("packet") : nullptr;
            if (!path || !path->is_array() || path->get_array().empty() || !params || !rows)
                throw CodecError(u"una respuesta anidada no es válida");
            FetchedAnswer answer;
            const RecordsRequest* at = &asked;
            for (const json::value& step : path->get_array()) {
                if (!step.is_int64() || step.get_int64() < 0 ||
                    static_cast<std::size_t>(step.get_int64()) >= at->Nested.size())
                    throw CodecError(u"una respuesta anidada no corresponde a lo pedido");
                answer.Path.push_back(static_cast<std::uint32_t>(step.get_int64()));
                at = &at->Nested[static_cast<std::size_t>(step.get_int64())].Request;
            }
            answer.Request = *at;
            answer.Request.Params = FromJson<std::vector<ParamValue>>(*params);
            answer.Packet = FromJson<DataPacket>(*rows);
            read.push_back(std::move(answer));
        }
        packet = FromJson<DataPacket>(*own);
        for (FetchedAnswer& a : read)
            nested.push_back(std::move(a));
    }
    static void ReadInvoke(const json::value& r, Variant& value, std::vector<Variant>& back) {
        const json::object* o = r.if_object();
        const json::value* result = o ? o->if_contains("result") : nullptr;
        const json::value* written = o ? o->if_contains("args") : nullptr;
        if (!result || !written)
            throw CodecError(u"faltan «result» o «args»");
        value = FromJson<Variant>(*result);
        back = FromJson<std::vector<Variant>>(*written);
    }
    void Fetch(json::object& p, const RecordsRequest& r) const {
        Token()(p);
        FetchOf(p, r.Provider, r.CommandText, r.Params);
    }

    std::function<void(json::object&)> Token() const {
        return [this](json::object& p) { p["token"] = token_; };
    }

    mutable std::mutex mutex_;
    std::unique_ptr<RpcChannel> channel_;
    std::string token_;
    ServerAddress address_;
    mutable std::optional<SessionInfo> login_;
};

} // namespace

RemoteServerObject::RemoteServerObject(const std::string& url, RemoteOptions options)
    : address_(ParseServerUrl(url)), shared_(std::make_shared<Shared>()) {
    shared_->Address = address_;
    shared_->Options = std::move(options);
    if (!address_.Tls)
        return;
    auto& ctx = shared_->Tls.emplace(ssl::context::tls_client);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    error_code ec;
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

std::shared_ptr<IAppServer> RemoteServerObject::Login(const UnicodeString& user,
                                                      const UnicodeString& password) {
    auto channel = std::make_unique<RpcChannel>(shared_);
    std::string token;
    std::optional<SessionInfo> session;
    channel->Call(
        "login",
        [&](json::object& p) {
            p["user"] = ustr::ToUtf8(user);
            p["password"] = ustr::ToUtf8(password);
            p["protocol"] = kProtocolVersion;
        },
        false,
        [&](const json::value& r) {
            const json::object* o = r.if_object();
            // A server of an older build states no version: it is the first.
            const json::value* v = o ? o->if_contains("protocol") : nullptr;
            const std::int64_t version = v && v->is_int64() ? v->get_int64() : 1;
            if (version != kProtocolVersion)
                throw EServerError(OtherVersionMessage(version));
            const json::value* t = o ? o->if_contains("token") : nullptr;
            if (!t || !t->is_string() || t->get_string().empty())
                throw CodecError(u"falta «token»");
            token = std::string(t->get_string());
            if (const json::value* who = o->if_contains("session"))
                session = FromJson<SessionInfo>(*who);
        });
    return std::make_shared<RemoteAppServer>(std::move(channel), std::move(token), address_,
                                             std::move(session));
}

} // namespace zclient
