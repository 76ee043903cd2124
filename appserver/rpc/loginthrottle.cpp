/*
 * Turns counts of failed logins into waits and locks. Check reads the counts and lets Judge pick
 * the one that holds the attempt back hardest; Failed records one more failure and judges the new
 * counts; Succeeded clears part of them. A login asks Check first and hands its knownAddress on to
 * Failed, because AddFailure does not look that up. The changing state is in the store, whose
 * in-memory form guards two maps with one mutex; LoginThrottle itself holds just the options, the
 * clock and the store pointer.
 */
#include "appserver/rpc/loginthrottle.h"
#include "platform/core/usercode.h"
#include <algorithm>
#include <vector>

namespace zrpc {
namespace {

double Seconds(std::chrono::milliseconds d) {
    return static_cast<double>(d.count()) / 1000.0;
}

// Addresses a user logs in from are remembered this long after the last login from there.
constexpr double kKnownAddressSeconds = 180.0 * 86400;

} // namespace

InMemoryGuessStore::InMemoryGuessStore(std::size_t maxEntries) : max_(maxEntries) {}

// One lock covers the four lookups, so they describe the same moment. A missing key reads as zero
// failures and is not inserted, so reading cannot make the map grow.
GuessCounts InMemoryGuessStore::Read(const std::string& user, const std::string& address) {
    std::lock_guard lock(mutex_);
    GuessCounts c;
    auto get = [&](const std::string& key) {
        auto it = counts_.find(key);
        return it == counts_.end() ? GuessCount{} : it->second;
    };
    c.UserHere = get(UserHereGuessKey(user, address));
    c.User = get(UserGuessKey(user));
    c.Address = get(AddressGuessKey(address));
    c.KnownAddress = known_.count(UserHereGuessKey(user, address)) > 0;
    return c;
}

// The caller must hold mutex_. The result refers into counts_, and a later Add may evict that
// entry, so AddFailure copies it at once.
GuessCount& InMemoryGuessStore::Add(const std::string& key, double now, double forgetBefore) {
    if (counts_.size() >= max_ && !counts_.count(key)) {
        // The oldest quarter goes.
        std::vector<double> lasts;
        for (const auto& [k, v] : counts_)
            lasts.push_back(v.Last);
        // With 8 distinct times the cut is index 2, the third oldest, and the <= below drops three
        // entries.
        auto cut = lasts.begin() + static_cast<std::ptrdiff_t>(lasts.size() / 4);
        std::nth_element(lasts.begin(), cut, lasts.end());
        const double before = *cut;
        std::erase_if(counts_, [&](const auto& kv) { return kv.second.Last <= before; });
    }
    GuessCount& g = counts_[key];
    // Has to look at Last before it is overwritten. An entry just created has no failures, so it
    // ends as one either way.
    if (g.Last < forgetBefore)
        g.Failures = 0;
    ++g.Failures;
    g.Last = now;
    return g;
}

GuessCounts InMemoryGuessStore::AddFailure(const std::string& user, const std::string& address,
                                           double now, double forgetBefore) {
    std::lock_guard lock(mutex_);
    GuessCounts c;
    c.UserHere = Add(UserHereGuessKey(user, address), now, forgetBefore);
    c.User = Add(UserGuessKey(user), now, forgetBefore);
    c.Address = Add(AddressGuessKey(address), now, forgetBefore);
    return c;
}

void InMemoryGuessStore::Succeeded(const std::string& user, const std::string& address,
                                   double now) {
    std::lock_guard lock(mutex_);
    // The user's count from anywhere stays as it is and is left to age out.
    counts_.erase(UserHereGuessKey(user, address));
    counts_.erase(AddressGuessKey(address));
    if (known_.size() >= max_)
        known_.clear(); // a bound, not a policy: they are learnt again at the next logins
    // Written after the clear above, so the address of this very login is kept.
    known_[UserHereGuessKey(user, address)] = now;
}

void InMemoryGuessStore::Expire(double forgetBefore, double addressesBefore) {
    std::lock_guard lock(mutex_);
    std::erase_if(counts_, [&](const auto& kv) { return kv.second.Last < forgetBefore; });
    std::erase_if(known_, [&](const auto& kv) { return kv.second < addressesBefore; });
}

// store_ is built from o_.MaxEntries, so o_ has to stay declared before it.
LoginThrottle::LoginThrottle(LoginThrottleOptions options, Clock now,
                             std::shared_ptr<IGuessStore> store)
    : o_(options),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      store_(store ? std::move(store) : std::make_shared<InMemoryGuessStore>(o_.MaxEntries)) {}

std::string LoginThrottle::UserKey(std::u16string_view user) {
    return ustr::ToUtf8(UserNameKey(user));
}

UnicodeString LoginThrottle::DurationText(std::chrono::milliseconds d) {
    // Both divisions round up: 59001 ms becomes 60 seconds and reads "1 minuto", 61 seconds reads
    // "2 minutos". The floor of 1 keeps a remainder under a millisecond from reading as 0.
    const long long seconds = std::max<long long>(1, (d.count() + 999) / 1000);
    if (seconds < 60)
        return ustr::IntToStr(seconds) + (seconds == 1 ? u" segundo" : u" segundos");
    const long long minutes = (seconds + 59) / 60;
    return ustr::IntToStr(minutes) + (minutes == 1 ? u" minuto" : u" minutos");
}

double LoginThrottle::Now() const {
    return std::chrono::duration<double>(now_().time_since_epoch()).count();
}

// With the default options failures 1 to 3 cost nothing, 4 gives 1 s, 5 gives 2 s, 6 gives 4 s, 7
// gives 8 s, and from 8 on it is 16 s. The loop stops at MaxDelay, so a large count cannot
// overflow d.
std::chrono::milliseconds LoginThrottle::Delay(int failures) const {
    const int past = failures - o_.FreeFailures;
    if (past <= 0)
        return std::chrono::milliseconds(0);
    auto d = o_.FirstDelay;
    for (int i = 1; i < past && d < o_.MaxDelay; ++i)
        d *= 2;
    return std::min(d, o_.MaxDelay);
}

// When no count holds the attempt back, the result keeps Until at 0, which Check takes as
// permission.
LoginThrottle::Judged LoginThrottle::Judge(const GuessCounts& c, double now) const {
    Judged worst;
    auto judge = [&](const GuessCount& g, int lockAfter) {
        // Tested here because Expire runs just now and then, so a count past LockTime may still be
        // in the store.
        if (g.Failures <= 0 || now - g.Last > Seconds(o_.LockTime))
            return; // forgotten
        Judged j;
        j.Locked = g.Failures >= lockAfter;
        j.Until = g.Last + Seconds(j.Locked ? o_.LockTime : Delay(g.Failures));
        if (j.Until <= now)
            return;
        // A lock outranks a delay whatever their ends; between two of the same kind the later end
        // wins.
        if ((j.Locked && !worst.Locked) || (j.Locked == worst.Locked && j.Until > worst.Until))
            worst = j;
    };
    judge(c.UserHere, o_.UserLockAfter);
    if (!c.KnownAddress)
        judge(c.User, o_.UserLockAfter);
    judge(c.Address, o_.AddressLockAfter);
    return worst;
}

UnicodeString LoginThrottle::Refusal(const Judged& j, double now) const {
    const auto left = std::chrono::milliseconds(static_cast<long long>((j.Until - now) * 1000.0));
    if (j.Locked)
        return u"Demasiados intentos fallidos: el inicio de sesión queda bloqueado durante " +
               DurationText(left) + u". Intente de nuevo después.";
    return u"Demasiados intentos fallidos: espere " + DurationText(left) +
           u" antes de intentarlo de nuevo.";
}

UnicodeString LoginThrottle::Check(std::u16string_view user, const std::string& address,
                                   bool* knownAddress) {
    // One reading of the clock serves both the verdict and the time left in the message.
    const double now = Now();
    const GuessCounts c = store_->Read(UserKey(user), address);
    if (knownAddress)
        *knownAddress = c.KnownAddress;
    const Judged j = Judge(c, now);
    return j.Until > now ? Refusal(j, now) : UnicodeString();
}

std::chrono::milliseconds LoginThrottle::Failed(std::u16string_view user,
                                                const std::string& address, bool knownAddress,
                                                UnicodeString& message) {
    const double now = Now();
    GuessCounts c = store_->AddFailure(UserKey(user), address, now, now - Seconds(o_.LockTime));
    c.KnownAddress = knownAddress;
    message.clear();
    // The failure just counted holds the next attempt back from now on.
    const Judged j = Judge(c, now - 1e-6);
    if (j.Locked) {
        message = Refusal(j, now);
        return std::chrono::milliseconds(0);
    }
    // The 0.5 rounds to the nearest millisecond, so floating-point error does not turn 1000 into
    // 999. A free failure has Until equal to now and gives 0.
    return std::chrono::milliseconds(
        std::max<long long>(0, static_cast<long long>((j.Until - now) * 1000.0 + 0.5)));
}

void LoginThrottle::Succeeded(std::u16string_view user, const std::string& address) {
    store_->Succeeded(UserKey(user), address, Now());
}

void LoginThrottle::Expire() {
    const double now = Now();
    store_->Expire(now - Seconds(o_.LockTime), now - kKnownAddressSeconds);
}

} // namespace zrpc
