#include "appserver/rpc/loginthrottle.h"
#include <algorithm>

namespace zrpc {
std::string LoginThrottle::UserKey(std::u16string_view user) {
    return ustr::ToUtf8(ustr::UpperAZ(ustr::Trim(user)));
}

LoginThrottle::LoginThrottle(LoginThrottleOptions options, Clock now)
    : o_(options),
      now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

UnicodeString LoginThrottle::DurationText(std::chrono::milliseconds d) {
    const long long seconds = std::max<long long>(1, (d.count() + 999) / 1000);
    if (seconds < 60)
        return ustr::IntToStr(seconds) + (seconds == 1 ? u" segundo" : u" segundos");
    const long long minutes = (seconds + 59) / 60;
    return ustr::IntToStr(minutes) + (minutes == 1 ? u" minuto" : u" minutos");
}

std::chrono::milliseconds LoginThrottle::Delay(int failures) const {
    const int past = failures - o_.FreeFailures;
    if (past <= 0)
        return std::chrono::milliseconds(0);
    auto d = o_.FirstDelay;
    for (int i = 1; i < past && d < o_.MaxDelay; ++i)
        d *= 2;
    return std::min(d, o_.MaxDelay);
}

UnicodeString LoginThrottle::Refusal(const Entry& e, TimePoint now) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(e.Until - now);
    if (e.Locked)
        return u"Demasiados intentos fallidos: el inicio de sesión queda bloqueado durante " +
               DurationText(left) + u". Intente de nuevo después.";
    return u"Demasiados intentos fallidos: espere " + DurationText(left) +
           u" antes de intentarlo de nuevo.";
}

UnicodeString LoginThrottle::Check(std::u16string_view user, const std::string& address) {
    const TimePoint now = now_();
    std::lock_guard lock(mutex_);
    for (auto* t : {&users_, &addresses_}) {
        auto it = t->find(t == &users_ ? UserKey(user) : address);
        if (it == t->end())
            continue;
        if (now < it->second.Until)
            return Refusal(it->second, now);
        if (now - it->second.Last > o_.LockTime)
            t->erase(it); // quiet long enough: forgotten
    }
    return {};
}

LoginThrottle::Entry& LoginThrottle::Note(Table& t, const std::string& key, int lockAfter,
                                          TimePoint now) {
    if (t.size() >= o_.MaxEntries && !t.count(key))
        Trim(t, now);
    Entry& e = t[key];
    if (e.Failures > 0 && now >= e.Until && now - e.Last > o_.LockTime)
        e = Entry{};
    ++e.Failures;
    e.Last = now;
    e.Locked = e.Failures >= lockAfter;
    e.Until = now + (e.Locked ? o_.LockTime : Delay(e.Failures));
    return e;
}

void LoginThrottle::Trim(Table& t, TimePoint now) {
    // Forgotten ones first, then those that hold nobody back now, then any.
    for (int pass = 0; pass < 3 && t.size() >= o_.MaxEntries * 3 / 4; ++pass)
        for (auto it = t.begin(); it != t.end() && t.size() >= o_.MaxEntries * 3 / 4;) {
            const bool drop = pass == 2 || (now >= it->second.Until &&
                                            (pass == 1 || now - it->second.Last > o_.LockTime));
            it = drop ? t.erase(it) : std::next(it);
        }
}

std::chrono::milliseconds LoginThrottle::Failed(std::u16string_view user,
                                                const std::string& address,
                                                UnicodeString& message) {
    const TimePoint now = now_();
    std::lock_guard lock(mutex_);
    message.clear();
    std::chrono::milliseconds wait{0};
    for (auto* t : {&users_, &addresses_}) {
        const Entry& e = t == &users_ ? Note(*t, UserKey(user), o_.UserLockAfter, now)
                                      : Note(*t, address, o_.AddressLockAfter, now);
        if (e.Locked) {
            if (message.empty())
                message = Refusal(e, now);
        } else {
            wait = std::max(wait,
                            std::chrono::duration_cast<std::chrono::milliseconds>(e.Until - now));
        }
    }
    return message.empty() ? wait : std::chrono::milliseconds(0);
}

void LoginThrottle::Succeeded(std::u16string_view user) {
    std::lock_guard lock(mutex_);
    users_.erase(UserKey(user));
}

} // namespace zrpc
