/*
 * Turns the text of one HTTP body into the text of its JSON-RPC answer. Handle parses the body,
 * counts its logins and lets PlanLogin decide whether the whole body must move to a thread where a
 * password check may run; otherwise each call goes through HandleOne, which validates and times
 * it, and Run, which does the work. Failures below Run travel as exceptions, and HandleOne turns
 * them into error answers and log codes. The calls of one body share a Request, while the threads
 * share the throttle, the session registry and the average time of a check. Each session's server
 * is called under that session's CallMutex.
 */
#include "appserver/rpc/rpcdispatcher.h"
#include "appserver/clientaddress.h"
#include <algorithm>
#include <boost/json.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace json = boost::json;

namespace zrpc {
namespace {

// An error answered with its own code (method not found, no session).
struct RpcFault {
    // Goes unchanged into both the error object and the log entry.
    int Code;
    UnicodeString Message;
};

// The server object's answer to a wrong password, given to an unknown user as well.
const char16_t* const kWrongPassword = u"Usuario o contraseña incorrectos.";

// A missing token, one that is not a string and one the registry does not find all get this same
// message.
const UnicodeString kSessionMessage =
    u"La sesión no es válida o venció por inactividad. Vuelva a iniciar sesión.";

// Pass a null id when the call's own id could not be read. The class name defaults to
// EServerError; HandleOne gives another only for an Exception raised by the work itself.
std::string ErrorAnswer(const json::value& id, int code, const UnicodeString& message,
                        std::string_view cls = "EServerError") {
    return json::serialize(
        json::object{{"jsonrpc", "2.0"}, {"id", id}, {"error", ErrorToJson(code, message, cls)}});
}

} // namespace

UnicodeString AnswerTooLargeMessage(std::size_t limit) {
    // From 1 MiB up the limit is told in MB, below that in KB, rounded up so that a small limit
    // never reads as 0: 1500 bytes give (1500 + 1023) / 1024 = 2 KB.
    const bool mb = limit >= (1u << 20);
    const std::size_t unit = mb ? (1u << 20) : 1024u;
    return u"La respuesta supera el tamaño máximo de " +
           ustr::IntToStr(static_cast<std::int64_t>((limit + unit - 1) / unit)) +
           (mb ? u" MB" : u" KB") +
           u" que envía el servidor. Acote la consulta para traer menos filas.";
}

namespace {

// The reference points into `p`, so it holds only while the parsed body lives. A missing key
// becomes kInvalidParams in HandleOne.
const json::value& Param(const json::object& p, std::string_view key) {
    auto it = p.find(key);
    if (it == p.end())
        throw CodecError(u"Parámetros no válidos: falta «" + ustr::FromUtf8(key) + u"»");
    return it->value();
}

std::string Utf8Param(const json::object& p, std::string_view key) {
    const auto& v = Param(p, key);
    if (!v.is_string())
        throw CodecError(u"Parámetros no válidos: «" + ustr::FromUtf8(key) +
                         u"» debe ser un texto");
    return std::string(v.get_string());
}

// Log fields come from the client: keep them on one short line.
std::string Clean(std::string_view s) {
    // The limit counts bytes: 80 pass whole, 81 become the first 80 and "...". The cast to
    // unsigned char keeps the bytes of accented UTF-8 letters, negative in a signed char, from
    // counting as control characters.
    std::string out;
    for (char c : s.substr(0, 80))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (s.size() > 80)
        out += "...";
    return out;
}

// A number JSON cannot write back (the reader makes 1e999 infinite).
bool Finite(const json::value& v) {
    return !v.is_double() || std::isfinite(v.get_double());
}

// The id is written back in the answer, so an infinite number is refused here. Booleans, arrays
// and objects are no ids either.
bool ValidId(const json::value& id) {
    return id.is_string() || id.is_null() || (id.is_number() && Finite(id));
}

// Every number inside `v` is one JSON can carry. The reader bounds the depth.
bool FiniteNumbers(const json::value& v) {
    // One bad number at any level is enough: {"a": [1, 1e999]} goes object, array, number and
    // gives false. Strings, booleans and null end in Finite, which lets them through.
    if (const auto* a = v.if_array()) {
        for (const auto& x : *a)
            if (!FiniteNumbers(x))
                return false;
        return true;
    }
    if (const auto* o = v.if_object()) {
        for (const auto& kv : *o)
            if (!FiniteNumbers(kv.value()))
                return false;
        return true;
    }
    return Finite(v);
}

} // namespace

const char16_t* const kBusyMessage = u"Servidor ocupado, intente de nuevo.";

// Lives for one run of Handle. PlanLogin leaves its findings here and Run's login branch reads
// them, so the throttle and the user lookup are not asked twice on the same thread.
struct RpcDispatcher::Request {
    // Not owned; null means that entries are logged at once.
    std::vector<RequestLogEntry>* Later = nullptr;
    // The longest wait a failed login of this body asked for; Handle copies it to Outcome::Delay.
    std::chrono::milliseconds Delay{0};
    // Set by PlanLogin when the login is answered without a password check.
    UnicodeString Refusal; // a lock or a wait in force
    bool UnknownUser = false;
    // Handed back to the throttle when the login fails, so that the failure is counted with what
    // the check saw.
    bool KnownAddress = false;   // as the throttle's check found it
    // Stays false when the body is run with mayLogin true, and Run then makes the check itself.
    bool Checked = false;        // the throttle's check was made
    std::size_t AnswerBytes = 0; // of the answers of its calls so far
};

// One call on its way through Run. Params points into the parsed body or to a static empty object,
// and Run fills in Log as it learns the user and the provider, so a call that fails later still
// logs them.
struct RpcDispatcher::Call {
    std::string Method;
    const json::object* Params = nullptr;
    RequestLogEntry Log;
    RpcDispatcher::Request* Req = nullptr;
};

std::string FormatLogLine(const RequestLogEntry& e) {
    std::string line = "rpc method=" + Clean(e.Method);
    if (!e.Provider.empty())
        line += " provider=" + Clean(e.Provider);
    if (!e.User.empty())
        line += " user=" + Clean(e.User);
    if (!e.Client.empty())
        line += " client=" + Clean(e.Client);
    line += " " + std::to_string(e.Duration.count()) + "us";
    // The HTTP status shows only when it is not 200, so a usual line ends in the time and "ok" or
    // "error=" with the code.
    if (e.HttpStatus != 200)
        line += " http=" + std::to_string(e.HttpStatus);
    line += e.ErrorCode == 0 ? std::string(" ok") : " error=" + std::to_string(e.ErrorCode);
    return line;
}

namespace {

// write may take only part of the text, so the loop goes on from where it stopped, and a signal
// that interrupts it only repeats the call.
void WriteAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a log that cannot be written is not worth failing a request
        at += static_cast<std::size_t>(n);
    }
}

// Lines of requests that end while another thread writes go out with that thread's next write:
// a busy server writes a few lines at a time instead of one write (and one lock of the file)
// each. Nothing waits for a timer: the writer goes on until nothing is left, and a thread that
// finds nobody writing writes its own line at once.
class LogWriter {
public:
    // If thread A is writing when B and C add their lines, both return at once and A's next turn
    // writes the two together. Only the thread that set writing_ runs the loop.
    void Add(std::string line) {
        std::unique_lock lock(mutex_);
        pending_ += line;
        if (writing_)
            return;
        writing_ = true;
        std::string batch;
        while (!pending_.empty()) {
            batch.swap(pending_);
            // The lock is released during the write, so other threads can append to pending_
            // meanwhile. The batch belongs to this thread alone.
            lock.unlock();
            WriteAll(STDERR_FILENO, batch);
            batch.clear();
            lock.lock();
        }
        // Cleared under the same lock that saw pending_ empty. A line added before that is seen by
        // the loop, and one added after finds writing_ false and is written by its own thread;
        // releasing the lock in between could strand a line.
        writing_ = false;
    }

private:
    std::mutex mutex_;
    std::string pending_;
    bool writing_ = false;
};

} // namespace

RpcLogSink StderrLogSink() {
    // Copies of the returned function share this one writer, and so its buffer and its lock; a
    // writer for each copy could mix their lines.
    auto writer = std::make_shared<LogWriter>();
    return [writer](const RequestLogEntry& e) { writer->Add(FormatLogLine(e) + "\n"); };
}

// The backend and the session registry are kept by reference and must outlive the dispatcher.
RpcDispatcher::RpcDispatcher(IServerObject& backend, ISessionRegistry& sessions, RpcLogSink log,
                             LoginThrottleOptions throttle, std::shared_ptr<IGuessStore> guesses)
    : backend_(backend), sessions_(sessions), log_(std::move(log)),
      throttle_(throttle, {}, std::move(guesses)) {}

void RpcDispatcher::ExpireGuesses() {
    throttle_.Expire();
}

void RpcDispatcher::Log(const RequestLogEntry& e) {
    if (!log_)
        return;
    // HandleOne logs after its own try block, so an exception let out here would reach Handle's
    // catch and replace a finished answer, or a whole batch of them, with an internal error.
    try {
        log_(e);
    } catch (...) {
        // a failing log never fails a request
    }
}

void RpcDispatcher::Log(RequestLogEntry e, std::vector<RequestLogEntry>* later) {
    if (later)
        later->push_back(std::move(e));
    else
        Log(e);
}

namespace {

// Looks at nothing but the method name, so a malformed login counts too. A true result also means
// the value is an object, which PlanLogin relies on.
bool IsLogin(const json::value& call) {
    const auto* o = call.if_object();
    const json::value* m = o ? o->if_contains("method") : nullptr;
    return m && m->is_string() && m->get_string() == "login";
}

} // namespace

// The login, if there is one, runs on the calling thread, password check included. The Outcome's
// Delay is dropped, so a caller that must honour it uses the other overload.
std::string RpcDispatcher::Handle(std::string_view body, std::vector<RequestLogEntry>* later) {
    return Handle(body, later, true).Answer;
}

RpcDispatcher::Outcome RpcDispatcher::Handle(std::string_view body,
                                             std::vector<RequestLogEntry>* later, bool mayLogin) {
    Outcome out;
    Request r;
    r.Later = later;
    try {
        std::error_code ec;
        json::value doc = ParseJson(body, ec);
        if (ec) {
            out.Answer = ErrorAnswer(nullptr, kParseError, u"La petición no es un JSON válido.");
            return out;
        }
        const json::array* batch = doc.if_array();
        std::size_t logins = batch ? 0 : IsLogin(doc);
        if (batch) {
            if (batch->size() > kMaxBatch) {
                out.Answer = ErrorAnswer(nullptr, kInvalidRequest,
                                         u"Una petición agrupa a lo sumo " +
                                             ustr::IntToStr(static_cast<std::int64_t>(kMaxBatch)) +
                                             u" llamadas.");
                return out;
            }
            // Counted before a single call runs, so a batch with two logins is refused whole.
            logins = static_cast<std::size_t>(std::count_if(batch->begin(), batch->end(), IsLogin));
            if (logins > 1) {
                out.Answer = ErrorAnswer(nullptr, kInvalidRequest,
                                         u"Una petición lleva a lo sumo un inicio de sesión.");
                return out;
            }
        }
        // Must come before the first HandleOne. The body handed over is run again from its start,
        // so with [applyUpdates, login] an update already applied here would be applied twice.
        if (logins > 0 && !mayLogin) {
            PlanLogin(batch ? *std::find_if(batch->begin(), batch->end(), IsLogin) : doc, r, out);
            // The Request is lost with this return; the later run starts with a fresh one and
            // checks the throttle again.
            if (out.NeedsPasswordCheck)
                return out;
        }
        bool notification = false;
        if (!batch) {
            std::string answer = HandleOne(doc, notification, r);
            // A notification is run and logged like any other call; only its answer is thrown
            // away.
            if (!notification)
                out.Answer = std::move(answer);
            out.Delay = r.Delay;
            return out;
        }
        if (batch->empty()) {
            out.Answer = ErrorAnswer(nullptr, kInvalidRequest,
                                     u"La petición no es una llamada JSON-RPC 2.0 válida.");
            return out;
        }
        std::string answers;
        for (const auto& request : *batch) {
            std::string answer = HandleOne(request, notification, r);
            if (notification)
                continue;
            // The first answer opens the array and later ones follow a comma. Three calls with a
            // notification in the middle give [a,c]; with notifications alone the text stays empty
            // and no bracket is added.
            answers += answers.empty() ? '[' : ',';
            answers += answer;
        }
        out.Answer = answers.empty() ? answers : answers + ']';
        out.Delay = r.Delay;
    } catch (...) {
        // Reached by failures outside a single call's own handling. The answers a batch had
        // gathered so far are lost, and this one error with a null id stands for all of them.
        out.Answer =
            ErrorAnswer(nullptr, kInternalError, u"Error interno del servidor de aplicaciones.");
        out.Delay = {};
    }
    return out;
}

// Ends in one of three ways: nothing set, when the login is malformed or has another protocol and
// Run refuses it; Refusal or UnknownUser set, for Run to refuse without a check; or
// NeedsPasswordCheck set, when the body must change threads.
void RpcDispatcher::PlanLogin(const json::value& login, Request& r, Outcome& out) {
    // A login that is not well formed runs here: it fails before any password is looked at.
    const auto* params = login.as_object().if_contains("params");
    const auto* p = params ? params->if_object() : nullptr;
    const auto* user = p ? p->if_contains("user") : nullptr;
    if (!user || !user->is_string())
        return;
    const auto* protocol = p->if_contains("protocol");
    if (!protocol || !protocol->is_int64() || protocol->get_int64() != kProtocolVersion)
        return; // refused here
    const UnicodeString name = ustr::FromUtf8(std::string_view(user->get_string()));
    r.Refusal = throttle_.Check(name, zsrv::ClientAddressScope::Current(), &r.KnownAddress);
    r.Checked = true;
    if (!r.Refusal.empty())
        return;
    try {
        r.UnknownUser = !backend_.HasUser(name);
    } catch (...) {
        r.UnknownUser = false; // the check itself says what went wrong
    }
    if (r.UnknownUser)
        return;
    out.NeedsPasswordCheck = true;
    out.LoginUser = LoginThrottle::UserKey(name);
}

// Until a check has been measured this is the starting 50000 microseconds, 50 ms. Relaxed order is
// enough because no other data depends on the value.
std::chrono::microseconds RpcDispatcher::TypicalCheck() const {
    return std::chrono::microseconds(checkMicros_.load(std::memory_order_relaxed));
}

std::string RpcDispatcher::HandleOne(const json::value& request, bool& notification, Request& r) {
    std::vector<RequestLogEntry>* later = r.Later;
    notification = false;
    const auto* o = request.if_object();
    const json::value* id = o ? o->if_contains("id") : nullptr;
    const json::value* version = o ? o->if_contains("jsonrpc") : nullptr;
    const json::value* method = o ? o->if_contains("method") : nullptr;
    const json::value* params = o ? o->if_contains("params") : nullptr;
    // A malformed call is answered even without an id, because notification is still false here
    // and its id cannot be relied on. Parameters in an array pass this test and are refused below
    // as kInvalidParams, with the call's id.
    if (!o || !version || !version->is_string() || version->get_string() != "2.0" || !method ||
        !method->is_string() || (id && !ValidId(*id)) ||
        (params && !params->is_object() && !params->is_array())) {
        RequestLogEntry e;
        e.Method = "?";
        e.ErrorCode = kInvalidRequest;
        e.Client = zsrv::ClientAddressScope::Current();
        Log(std::move(e), later);
        return ErrorAnswer(nullptr, kInvalidRequest,
                           u"La petición no es una llamada JSON-RPC 2.0 válida.");
    }
    // Only a missing id makes a notification; "id": null is a call and is answered with a null id.
    notification = id == nullptr;
    json::value answerId = id ? *id : json::value(nullptr);

    Call call;
    call.Method = std::string(method->get_string());
    call.Log.Method = call.Method;
    call.Log.Client = zsrv::ClientAddressScope::Current();
    call.Req = &r;
    auto start = std::chrono::steady_clock::now();
    std::string answer;
    try {
        if (params && params->is_array())
            throw CodecError(u"Parámetros no válidos: se esperan parámetros por nombre");
        if (params && !FiniteNumbers(*params))
            throw CodecError(u"Parámetros no válidos: un número es demasiado grande para JSON");
        // Calls without params get this empty object, so Run needs no null test and a required
        // parameter is reported as missing.
        static const json::object none;
        call.Params = params ? &params->get_object() : &none;
        // Encoding happens inside the try, so a result that cannot be encoded fails this call and
        // not the rest of the batch.
        answer = json::serialize(
            json::object{{"jsonrpc", "2.0"}, {"id", answerId}, {"result", Run(call)}});
        // A read too large for the body's answer is refused; what a change did is always said.
        if (r.AnswerBytes + answer.size() > maxAnswer_ && call.Method != "applyUpdates" &&
            call.Method != "applyUpdatesAll" && call.Method != "login" && call.Method != "logout") {
            // Swapping with an empty string gives the memory of the large answer back at once;
            // clear() would normally keep it.
            std::string().swap(answer);
            throw RpcFault{kServerError, AnswerTooLargeMessage(maxAnswer_)};
        }
    } catch (const RpcFault& f) {
        call.Log.ErrorCode = f.Code;
        answer = ErrorAnswer(answerId, f.Code, f.Message);
    } catch (const CodecError& e) {
        call.Log.ErrorCode = kInvalidParams;
        answer = ErrorAnswer(answerId, kInvalidParams, e.Message());
    } catch (const Exception& e) {
        call.Log.ErrorCode = kServerError;
        answer = ErrorAnswer(answerId, kServerError, e.Message(), ErrorClassName(e));
    } catch (...) {
        call.Log.ErrorCode = kInternalError;
        answer =
            ErrorAnswer(answerId, kInternalError, u"Error interno del servidor de aplicaciones.");
    }
    // Includes encoding the result but not the Delay of a failed login, which is waited out after
    // Handle returns.
    call.Log.Duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    Log(std::move(call.Log), later);
    // Error answers count as well, so they also reduce what is left for later reads of the batch.
    r.AnswerBytes += answer.size();
    return answer;
}

json::value RpcDispatcher::Run(Call& call) {
    const std::string& m = call.Method;
    const json::object& p = *call.Params;
    // Checked before the token, so an unknown method gets kMethodNotFound even without a session.
    // The name comes from the client and is shortened by Clean before it is echoed.
    if (m != "login" && m != "getRecords" && m != "getTree" && m != "applyUpdates" &&
        m != "applyUpdatesAll" && m != "invoke" && m != "session" && m != "logout")
        throw RpcFault{kMethodNotFound,
                       u"El método «" + ustr::FromUtf8(Clean(m)) + u"» no existe."};

    if (m == "login") {
        std::string user = Utf8Param(p, "user");
        // Noted before the checks below, so refused logins are logged with their user.
        call.Log.User = user;
        // Before anything of the login is looked at: another version may mean other things.
        const json::value* protocol = p.if_contains("protocol");
        if (!protocol || !protocol->is_int64() || protocol->get_int64() != kProtocolVersion)
            throw EServerError(OtherVersionMessage(kProtocolVersion));
        UnicodeString password = TextFromJson(Param(p, "password"), "password");
        const UnicodeString name = ustr::FromUtf8(user);
        const std::string& client = call.Log.Client;
        Request& r = *call.Req;
        if (!r.Refusal.empty())
            throw EServerError(r.Refusal);
        if (r.UnknownUser) {
            // Refused as a wrong password is, after as long as a check takes; no thread and no
            // hashing spent on it.
            UnicodeString locked;
            // `locked` comes back filled when this failure brings a lock into force; its message
            // then replaces the one for a wrong password, and no Delay is set.
            const auto wait = throttle_.Failed(name, client, r.KnownAddress, locked);
            if (!locked.empty())
                throw EServerError(locked);
            // No check has run, so its typical time is added to the throttle's own wait: 200 ms
            // and an average of 50 ms make 250 ms. The maximum keeps a longer Delay already set.
            r.Delay = std::max(
                r.Delay,
                wait + std::chrono::duration_cast<std::chrono::milliseconds>(TypicalCheck()));
            throw ELoginRefused(kWrongPassword);
        }
        if (!r.Checked)
            if (UnicodeString wait = throttle_.Check(name, client, &r.KnownAddress); !wait.empty())
                throw EServerError(wait);
        std::shared_ptr<IAppServer> server;
        const auto began = std::chrono::steady_clock::now();
        auto noteCheck = [&] {
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - began)
                                  .count();
            // Each check moves the average by an eighth of the difference: from 50000, one of
            // 90000 microseconds gives 50000 + 40000 / 8 = 55000. One slow check therefore changes
            // the wait for unknown users only a little.
            const auto old = checkMicros_.load(std::memory_order_relaxed);
            checkMicros_.store(old + (took - old) / 8, std::memory_order_relaxed);
        };
        try {
            server = backend_.Login(name, password);
            // Timed on success and on a refused password only. Another exception says nothing
            // about how long a check takes, so it leaves the average alone.
            noteCheck();
        } catch (const ELoginRefused&) {
            noteCheck();
            UnicodeString locked;
            // The check has already taken its time here, so only the throttle's wait is set,
            // without TypicalCheck.
            r.Delay = std::max(r.Delay, throttle_.Failed(name, client, r.KnownAddress, locked));
            if (!locked.empty())
                throw EServerError(locked);
            throw;
        }
        throttle_.Succeeded(name, client);
        if (!server)
            throw EServerError(u"El servidor de aplicaciones no abrió la sesión.");
        SessionInfo info = server->Session();
        std::string token = NewSessionToken();
        // Registered before the token is answered, so the client's next call can find the session.
        sessions_.Create(token, server, info);
        return json::object{
            {"protocol", kProtocolVersion}, {"token", token}, {"session", ToJson(info)}};
    }

    const json::value* t = p.if_contains("token");
    if (!t || !t->is_string())
        throw RpcFault{kSessionInvalid, kSessionMessage};
    std::string token(t->get_string());
    // The shared pointer keeps the session object alive until this call ends, even if a logout on
    // another thread drops it from the registry meanwhile.
    std::shared_ptr<RpcSession> session = sessions_.Use(token);
    if (!session)
        throw RpcFault{kSessionInvalid, kSessionMessage};
    call.Log.User = ustr::ToUtf8(session->Info.User);

    if (m == "logout") {
        sessions_.Drop(token);
        return true;
    }
    if (m == "session") {
        SessionInfo info;
        {
            // Calls of one session reach its server one at a time. Here and below the lock covers
            // only the server's work; decoding and encoding stay outside it, so a large answer
            // does not hold up the session's other calls.
            std::lock_guard lock(session->CallMutex);
            info = session->Server->Session();
        }
        return ToJson(info);
    }
    if (m == "getRecords") {
        call.Log.Provider = Utf8Param(p, "provider");
        UnicodeString commandText;
        // commandText and params may be left out and then go to the server empty; only the
        // provider is required.
        if (auto* c = p.if_contains("commandText"))
            commandText = TextFromJson(*c, "commandText");
        std::vector<ParamValue> params;
        if (auto* x = p.if_contains("params"))
            params = FromJson<std::vector<ParamValue>>(*x);
        DataPacket packet;
        {
            std::lock_guard lock(session->CallMutex);
            packet = session->Server->AS_GetRecords(ustr::FromUtf8(call.Log.Provider), commandText,
                                                    params);
        }
        return ToJson(packet);
    }
    if (m == "getTree") {
        const RecordsRequest fetch = FromJson<RecordsRequest>(Param(p, "fetch"));
        call.Log.Provider = ustr::ToUtf8(fetch.Provider);
        DataPacket packet;
        std::vector<FetchedAnswer> nested;
        {
            std::lock_guard lock(session->CallMutex);
            packet =
                session->Server->AS_GetRecords(fetch.Provider, fetch.CommandText, fetch.Params);
            // Runs under the same lock as the first fetch, so no other call of this session gets
            // in between the outer packet and its nested ones.
            FetchNested(*session->Server, fetch, packet, nested);
        }
        // Each nested answer by its place and its bound parameters: the client has the rest.
        json::array answers;
        for (const FetchedAnswer& a : nested) {
            json::array path;
            for (std::uint32_t i : a.Path)
                path.push_back(static_cast<std::int64_t>(i));
            answers.push_back(json::object{{"path", std::move(path)},
                                           {"params", ToJson(a.Request.Params)},
                                           {"packet", ToJson(a.Packet)}});
        }
        return json::object{{"packet", ToJson(packet)}, {"nested", std::move(answers)}};
    }
    if (m == "applyUpdates") {
        call.Log.Provider = Utf8Param(p, "provider");
        Delta delta = FromJson<Delta>(Param(p, "delta"));
        const auto& me = Param(p, "maxErrors");
        // The range test makes the cast below exact: 3000000000 is refused instead of wrapping to
        // a negative number. A value written as 5.0 is read as a double and refused too.
        if (!me.is_int64() || me.get_int64() < std::numeric_limits<std::int32_t>::min() ||
            me.get_int64() > std::numeric_limits<std::int32_t>::max())
            throw CodecError(u"Parámetros no válidos: «maxErrors» debe ser un número entero");
        ApplyResult result;
        {
            std::lock_guard lock(session->CallMutex);
            result = session->Server->AS_ApplyUpdates(ustr::FromUtf8(call.Log.Provider), delta,
                                                      static_cast<std::int32_t>(me.get_int64()));
        }
        return ToJson(result);
    }
    if (m == "applyUpdatesAll") {
        const auto deltas = FromJson<std::vector<ProviderDelta>>(Param(p, "deltas"));
        for (const ProviderDelta& d : deltas) {
            // Providers are joined for the log, as in "A,B", before the updates run, so a failed
            // apply still names them. FormatLogLine shortens a long list.
            if (!call.Log.Provider.empty())
                call.Log.Provider += ",";
            call.Log.Provider += ustr::ToUtf8(d.Provider);
        }
        std::vector<ApplyResult> results;
        {
            std::lock_guard lock(session->CallMutex);
            results = session->Server->AS_ApplyUpdatesAll(deltas);
        }
        return ToJson(results);
    }
    // invoke
    call.Log.Provider = Utf8Param(p, "method");
    std::vector<Variant> args;
    // Without "args" the method is invoked with an empty list.
    if (auto* a = p.if_contains("args"))
        args = FromJson<std::vector<Variant>>(*a);
    Variant result;
    {
        std::lock_guard lock(session->CallMutex);
        result = session->Server->Invoke(ustr::FromUtf8(call.Log.Provider), args);
    }
    // Encoded after Invoke has returned, from this call's own list, so the lock is no longer
    // needed.
    return json::object{{"result", ToJson(result)}, {"args", ToJson(args)}};
}

} // namespace zrpc
