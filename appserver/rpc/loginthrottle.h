#pragma once
// Failed logins slow down the next ones, per user name and per client address apart: past a few
// free failures each one makes the next attempt wait a growing delay, and past a limit the name
// or the address is locked for a while. An attempt inside a wait or a lock is refused before its
// password is checked, so guessing in parallel gains nothing; a right password once the wait or
// the lock is over logs in and forgets the name's failures. Failures are forgotten after a quiet
// LockTime too. Both tables are bounded: past MaxEntries the oldest entries go.
//
// Thread-safe. Kept per process: a second server process keeps its own counts.
#include "platform/core/ustring.h"
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zrpc {

struct LoginThrottleOptions {
    int FreeFailures = 3;                       // failures before any delay
    std::chrono::milliseconds FirstDelay{1000}; // doubled at each failure after the free ones
    std::chrono::milliseconds MaxDelay{16000};
    int UserLockAfter = 10;    // failures of one user name
    int AddressLockAfter = 30; // failures from one address (an office may share one)
    std::chrono::milliseconds LockTime{std::chrono::minutes(15)};
    std::size_t MaxEntries = 10000;
};

class LoginThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit LoginThrottle(LoginThrottleOptions options = {}, Clock now = {});

    // Empty when `user` may try from `address` now; otherwise the Spanish refusal, which says how
    // long to wait.
    UnicodeString Check(std::u16string_view user, const std::string& address);
    // After a wrong password: how long its answer should wait (the delay now in force), and in
    // `message` the refusal to answer with when this failure locked the name or the address
    // (empty otherwise).
    std::chrono::milliseconds Failed(std::u16string_view user, const std::string& address,
                                     UnicodeString& message);
    void Succeeded(std::u16string_view user);

    // What a user name is counted and queued by: trimmed, letters compared without case.
    static std::string UserKey(std::u16string_view user);

    // "3 segundos", "1 minuto", "15 minutos": rounded up.
    static UnicodeString DurationText(std::chrono::milliseconds d);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Entry {
        int Failures = 0;
        TimePoint Last{};
        TimePoint Until{}; // no attempt before this
        bool Locked = false;
    };
    using Table = std::unordered_map<std::string, Entry>;

    std::chrono::milliseconds Delay(int failures) const;
    UnicodeString Refusal(const Entry& e, TimePoint now) const;
    Entry& Note(Table& t, const std::string& key, int lockAfter, TimePoint now);
    void Trim(Table& t, TimePoint now);

    LoginThrottleOptions o_;
    Clock now_;
    std::mutex mutex_;
    Table users_, addresses_;
};

} // namespace zrpc
