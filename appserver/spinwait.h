#pragma once
// Waiting for an answer that is known to be on its way (the database's result, the server's
// reply, a desktop's next request): ask again for a short while before going to sleep in poll.
// On a virtual machine a thread woken from sleep pays about as much as the loopback round trip
// itself; an answer caught while asking costs only the asking. On a busy machine asking only
// takes processor time from the very peers being waited for, so how long to ask is learned from
// how long the answers took.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace zsrv {

// How long one waiter asks before it sleeps: the whole limit while answers come within it, less
// and less (down to not at all) while they take longer, and the whole limit again as soon as one
// comes within it.
class SpinPolicy {
public:
    explicit SpinPolicy(std::chrono::microseconds limit = {}) : limit_(limit), budget_(limit) {}
    std::chrono::microseconds Budget() const { return budget_; }
    void Took(std::chrono::steady_clock::duration waited) {
        if (waited <= limit_)
            budget_ = limit_;
        else
            budget_ = budget_ <= limit_ / 8 ? std::chrono::microseconds(0) : budget_ / 2;
    }

private:
    std::chrono::microseconds limit_;
    std::chrono::microseconds budget_;
};

// Only a few threads of a process ask at once (a quarter of the processors, at least one): with
// more waiting, the machine is busy, and asking would only take processor time from the peers
// they wait for. A waiter that gets no slot sleeps at once.
class SpinSlot {
public:
    SpinSlot() : granted_(Count().fetch_add(1, std::memory_order_relaxed) < Limit()) {
        if (!granted_) Count().fetch_sub(1, std::memory_order_relaxed);
    }
    ~SpinSlot() {
        if (granted_) Count().fetch_sub(1, std::memory_order_relaxed);
    }
    SpinSlot(const SpinSlot&) = delete;
    SpinSlot& operator=(const SpinSlot&) = delete;
    explicit operator bool() const { return granted_; }

private:
    static std::atomic<int>& Count() {
        static std::atomic<int> n{0};
        return n;
    }
    static int Limit() {
        static const int limit = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 4);
        return limit;
    }
    bool granted_;
};

// The requests this process is serving right now, marked by the network endpoint while it runs
// them. A waiter asks only while its own request is the only one: with others running, the
// processors are better left to them (measured: a loaded server served a third more requests
// per second without asking than with).
class InFlight {
public:
    InFlight() { Count().fetch_add(1, std::memory_order_relaxed); }
    ~InFlight() { Count().fetch_sub(1, std::memory_order_relaxed); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    static int Now() { return Count().load(std::memory_order_relaxed); }

private:
    static std::atomic<int>& Count() {
        static std::atomic<int> n{0};
        return n;
    }
};

enum class WaitResult { Ready, Timeout, Failed };

// A pause this long between two askings means the processor was taken away: by another thread
// of this machine (it is wanted: sleep), or by the host of a virtual machine (nobody here wants
// it: keep asking, as sleeping would only add a wake-up).
inline constexpr std::chrono::microseconds kYieldedToOthers{20};

// How many times this thread was taken off its processor while it could still run (a yield that
// ran somebody else, a preemption). The host taking the virtual processor does not count.
inline long TimesTakenOff() {
    rusage u{};
    if (getrusage(RUSAGE_THREAD, &u) != 0) return -1;
    return u.ru_nivcsw;
}

// Asks `attempt()` again (it tries once without blocking, true when done) for the policy's
// budget from `start`, while at most `inFlight` requests of this process run and a slot is free.
// True when an attempt succeeded, and the policy learns how long it took; false when the asking
// ended without it (or never began), for the caller to sleep.
template <class Attempt>
bool SpinFor(SpinPolicy& policy, std::chrono::steady_clock::time_point start, int inFlight,
             Attempt&& attempt) {
    using Clock = std::chrono::steady_clock;
    const auto spin = policy.Budget();
    if (spin.count() <= 0 || InFlight::Now() > inFlight) return false;
    const SpinSlot slot; // held while asking only, never while asleep
    if (!slot) return false;
    const auto until = start + spin;
    const long takenOff = TimesTakenOff();
    for (auto before = start; before < until;) {
        // Whoever the kernel woke on this processor (often the very peer waited for) runs
        // first. When somebody did run, the processor is wanted: sleep instead of asking.
        sched_yield();
        const auto after = Clock::now();
        if (attempt()) {
            policy.Took(after - start);
            return true;
        }
        if (after - before > kYieldedToOthers && TimesTakenOff() != takenOff) return false;
        before = after;
    }
    return false;
}

// `attempt()` tries once without blocking and returns true when it is done. It is retried for
// the policy's budget (only while this process runs no other request); then poll waits for `fd`
// to be readable (until `deadline`) before each further try. Failed: poll itself failed (errno
// says why). `tryAtOnce` false: the question has only just gone out, so the first try waits for
// the first pause (an answer cannot be here yet, and a try is a system call).
template <class Attempt>
WaitResult SpinThenPoll(int fd, SpinPolicy& policy,
                        std::chrono::steady_clock::time_point deadline, Attempt&& attempt,
                        bool tryAtOnce = true) {
    using Clock = std::chrono::steady_clock;
    if (tryAtOnce && attempt()) return WaitResult::Ready;
    const auto start = Clock::now();
    if (SpinFor(policy, start, 1, attempt)) return WaitResult::Ready;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return WaitResult::Timeout;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left > 60000 ? 60000 : static_cast<int>(left));
        if (r < 0 && errno != EINTR) return WaitResult::Failed;
        if (r > 0 && attempt()) {
            policy.Took(Clock::now() - start);
            return WaitResult::Ready;
        }
    }
}

// When the work a sleeping loop woke up for began: marked by whoever begins it (the endpoint, as
// a request's bytes come in), so that the loop learns how long it waited for the work rather than
// how long the wait and the work took together (the work alone is longer than any budget, and a
// loop that counted it would never ask again once it had stopped).
class WorkArrival {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static void Mark() { Slot() = std::chrono::steady_clock::now(); }
    static void Clear() { Slot() = {}; }
    // The time marked since Clear, or `otherwise` when nothing was.
    static TimePoint Or(TimePoint otherwise) { return Slot() == TimePoint{} ? otherwise : Slot(); }

private:
    static TimePoint& Slot() {
        thread_local TimePoint t;
        return t;
    }
};

// Runs an event loop (an io_context) until it runs out of work. Once idle it keeps asking for
// more work for the policy's budget before it sleeps: the next request of a busy desktop (a
// screen opening reads several tables in a row) is usually on its way, and catching it awake
// saves the wake-up. While other requests run in the process it does not ask (see SpinFor), and
// goes on to its next work at once, sleeping if there is none, without a look of its own first.
template <class Loop> void RunLoop(Loop& loop, SpinPolicy& policy) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        if (InFlight::Now() > 0) {
            if (loop.run_one() == 0) return;
            continue;
        }
        if (loop.poll_one() > 0) continue;
        if (loop.stopped()) return;
        const auto idle = Clock::now();
        // Only a quiet server asks.
        if (SpinFor(policy, idle, 0, [&] { return loop.poll_one() > 0 || loop.stopped(); }))
            continue;
        WorkArrival::Clear();
        if (loop.run_one() == 0) return;
        policy.Took(WorkArrival::Or(Clock::now()) - idle);
    }
}

} // namespace zsrv
