#pragma once
// Failed logins slow down the next ones and, past a limit, lock them for a while. Three counts
// judge an attempt: the user name's from this client address, the user name's from anywhere, and
// the address's (for every name). Past a few free failures each one makes the next attempt wait a
// growing delay; past a limit the count locks. An attempt inside a wait or a lock is refused
// before its password is checked, so guessing in parallel gains nothing.
//
// A user's count from anywhere does not hold back an address the user has logged in from before:
// guesses from elsewhere cannot lock a clerk out of her own desk. A good login forgets the
// counts of its user from that address and of the address (an office behind one address does
// not lock itself out with the typos of a day). Counts are forgotten after a quiet LockTime.
//
// The counts live in a GuessStore: in memory for one process, or in the database (see
// appserver/cli/dbguesses.h) so that every process on it shares them. Times are wall-clock, the
// only clock processes share. Thread-safe when the store is.
#include "platform/core/ustring.h"
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zrpc {

struct LoginThrottleOptions {
    int FreeFailures = 3;                       // failures before any delay
    std::chrono::milliseconds FirstDelay{1000}; // doubled at each failure after the free ones
    std::chrono::milliseconds MaxDelay{16000};
    int UserLockAfter = 10;    // failures of one user name (from one address, or from anywhere)
    int AddressLockAfter = 30; // failures from one address (an office may share one)
    std::chrono::milliseconds LockTime{std::chrono::minutes(15)};
    std::size_t MaxEntries = 10000; // of the in-memory store
};

// One count: failures, and when the last of them was (seconds since 1970).
struct GuessCount {
    int Failures = 0;
    double Last = 0;
};
struct GuessCounts {
    GuessCount UserHere, User, Address;
    bool KnownAddress = false; // the user has logged in from this address before
};

// The keys of the three counts of a user name (as UserKey makes it) and an address.
inline std::string UserHereGuessKey(const std::string& user, const std::string& address) {
    return "ua:" + address + "|" + user;
}
inline std::string UserGuessKey(const std::string& user) {
    return "u:" + user;
}
inline std::string AddressGuessKey(const std::string& address) {
    return "a:" + address;
}

// Where the counts are kept. Users come as LoginThrottle::UserKey makes them. Implementations
// are called from several threads at once.
class IGuessStore {
public:
    virtual ~IGuessStore() = default;
    virtual GuessCounts Read(const std::string& user, const std::string& address) = 0;
    // One more failure in each of the three counts, a count whose last failure was before
    // `forgetBefore` starting again from one; the new counts (KnownAddress not read).
    virtual GuessCounts AddFailure(const std::string& user, const std::string& address, double now,
                                   double forgetBefore) = 0;
    // A good login: the user's count from the address and the address's go; the address is
    // noted as one the user logs in from.
    virtual void Succeeded(const std::string& user, const std::string& address, double now) = 0;
    // Drops the counts quiet since before `forgetBefore` and the addresses a user has not logged
    // in from since `addressesBefore`.
    virtual void Expire(double forgetBefore, double addressesBefore) = 0;
};

// Bounded: past MaxEntries the oldest go.
class InMemoryGuessStore final : public IGuessStore {
public:
    explicit InMemoryGuessStore(std::size_t maxEntries = 10000);
    GuessCounts Read(const std::string& user, const std::string& address) override;
    GuessCounts AddFailure(const std::string& user, const std::string& address, double now,
                           double forgetBefore) override;
    void Succeeded(const std::string& user, const std::string& address, double now) override;
    void Expire(double forgetBefore, double addressesBefore) override;

private:
    GuessCount& Add(const std::string& key, double now, double forgetBefore);
    std::size_t max_;
    std::mutex mutex_;
    std::unordered_map<std::string, GuessCount> counts_;
    std::unordered_map<std::string, double> known_; // user and address: last login
};

class LoginThrottle {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Null store: an in-memory one of this throttle's own.
    explicit LoginThrottle(LoginThrottleOptions options = {}, Clock now = {},
                           std::shared_ptr<IGuessStore> store = nullptr);

    // Empty when `user` may try from `address` now; otherwise the Spanish refusal, which says how
    // long to wait. `knownAddress`, when given, is told whether the user has logged in from there
    // before, for Failed.
    UnicodeString Check(std::u16string_view user, const std::string& address,
                        bool* knownAddress = nullptr);
    // After a wrong password (with what Check said of the address): how long its answer should
    // wait (the delay now in force), and in `message` the refusal to answer with when this
    // failure locked a count (empty otherwise). One write to the store.
    std::chrono::milliseconds Failed(std::u16string_view user, const std::string& address,
                                     bool knownAddress, UnicodeString& message);
    void Succeeded(std::u16string_view user, const std::string& address);
    // Forgets what is past its time (called now and then).
    void Expire();

    // What a user name is counted and queued by: UserNameKey (usercode.h), in UTF-8.
    static std::string UserKey(std::u16string_view user);
    // "3 segundos", "1 minuto", "15 minutos": rounded up.
    static UnicodeString DurationText(std::chrono::milliseconds d);

private:
    struct Judged {
        bool Locked = false;
        double Until = 0; // no attempt before this
    };
    double Now() const;
    std::chrono::milliseconds Delay(int failures) const;
    // The counts that hold this attempt back, judged; the one that holds it longest.
    Judged Judge(const GuessCounts& c, double now) const;
    UnicodeString Refusal(const Judged& j, double now) const;

    LoginThrottleOptions o_;
    Clock now_;
    std::shared_ptr<IGuessStore> store_;
};

} // namespace zrpc
