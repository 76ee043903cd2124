#pragma once
// The JSON-RPC 2.0 side of the endpoint, apart from HTTP: decodes one request body (a call or a
// batch), checks the session, calls the server object and encodes the answer. Methods, with
// parameters by name:
//   login        {user, password, protocol}            -> {protocol, token, session}
//                (protocol: kProtocolVersion; another, or none, is refused with
//                OtherVersionMessage before the password is looked at)
//   getRecords   {token, provider, commandText, params} -> data packet
//   getTree      {token, fetch}                         -> {packet, nested: [{path, params,
//                                                          packet}]}: a fetch with its nested
//                                                          fetches (packet.h's FetchNested)
//   applyUpdates {token, provider, delta, maxErrors}   -> apply result
//   invoke       {token, method, args}                 -> {result, args} (args as written back)
//   session      {token}                               -> session info
//   logout       {token}                               -> true
// Any input gives a JSON-RPC answer or (notifications only) none; nothing it reads can crash it.
// A batch holds at most kMaxBatch calls and at most one login. Failed logins are throttled per
// user and per client address (see loginthrottle.h); the client address is the one the endpoint
// set for the thread (zsrv::ClientAddressScope).
#include "appserver/rpc/loginthrottle.h"
#include "appserver/rpc/sessionregistry.h"
#include "wire/jsoncodec.h"
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zrpc {

// Error codes of the answers.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerError = -32000;    // the server object raised an error
inline constexpr int kSessionInvalid = -32001; // no token, unknown token or expired session
inline constexpr int kServerBusy = -32002;     // a bounded resource was full: try again

inline constexpr std::size_t kMaxBatch = 32;
// The answer when a bounded resource of the server is full.
extern const char16_t* const kBusyMessage;
// The error of a read whose answer would pass `limit` bytes.
UnicodeString AnswerTooLargeMessage(std::size_t limit);

// What the log keeps of a request. Never a password, a token or a value.
struct RequestLogEntry {
    std::string Method;   // JSON-RPC method, or the HTTP method and path when refused before
    std::string Provider; // provider, or the server method for invoke
    std::string User;
    std::chrono::microseconds Duration{0};
    int ErrorCode = 0; // 0 when answered with a result
    int HttpStatus = 200;
    std::string Client; // the client's address, when known
};
using RpcLogSink = std::function<void(const RequestLogEntry&)>;

// One line: "rpc method=getRecords provider=DtsPNmGodtr user=ana client=10.0.0.7 154us ok".
std::string FormatLogLine(const RequestLogEntry& e);
// Writes FormatLogLine to stderr, whole lines only (they never mix): a line goes out at once, or
// with the write another thread is doing right then, which takes every line waiting.
RpcLogSink StderrLogSink();

class RpcDispatcher {
public:
    // `log` may be empty (no log). It is called from the threads that serve the requests, several
    // at once: it must be safe for that (a lock held around a write would make every request
    // wait on the log).
    RpcDispatcher(IServerObject& backend, ISessionRegistry& sessions, RpcLogSink log,
                  LoginThrottleOptions throttle = {},
                  std::shared_ptr<IGuessStore> guesses = nullptr);

    // The answer to one HTTP body, or an empty string when it held only notifications.
    // Never throws. Safe to call from several threads at once. With `later`, the log entries of
    // its calls are added there instead of logged, for the caller to log once the answer is on
    // its way (the log's write is then no longer part of the call's time).
    std::string Handle(std::string_view body, std::vector<RequestLogEntry>* later = nullptr);

    struct Outcome {
        std::string Answer;
        // The body holds a login and mayLogin was false: nothing of it ran; hand it to
        // Handle(..., true) on a thread where a password check may take its time. Logins that
        // need no check (an unknown user, a lock in force) are answered on the caller's thread.
        bool NeedsPasswordCheck = false;
        // With NeedsPasswordCheck: whose password it is (the user name as the throttle keys it).
        std::string LoginUser;
        // A failed login: how long the answer should wait before it goes (on a timer, never
        // holding a thread).
        std::chrono::milliseconds Delay{0};
    };
    Outcome Handle(std::string_view body, std::vector<RequestLogEntry>* later, bool mayLogin);

    // The answer to one body carries at most `bytes` of read results: a read past them is
    // answered AnswerTooLargeMessage instead (a login's or an apply's answer always goes whole).
    void LimitAnswers(std::size_t bytes) { maxAnswer_ = bytes; }

    // Logs an entry through the sink (used for requests refused before reaching Handle).
    void Log(const RequestLogEntry& e);
    // Forgets the failed logins past their time (see LoginThrottle::Expire).
    void ExpireGuesses();

private:
    struct Call;
    struct Request; // what one body's calls share
    std::string HandleOne(const boost::json::value& request, bool& notification, Request& r);
    void Log(RequestLogEntry e, std::vector<RequestLogEntry>* later);
    boost::json::value Run(Call& call); // the call's result
    // Decides on the caller's thread what a body's login needs (see Outcome).
    void PlanLogin(const boost::json::value& login, Request& r, Outcome& out);
    // What a password check takes, for the answer to an unknown user to wait as long.
    std::chrono::microseconds TypicalCheck() const;

    IServerObject& backend_;
    ISessionRegistry& sessions_;
    RpcLogSink log_;
    LoginThrottle throttle_;
    std::atomic<std::int64_t> checkMicros_{50000}; // moving average of password checks
    std::size_t maxAnswer_ = static_cast<std::size_t>(-1);
};

} // namespace zrpc
