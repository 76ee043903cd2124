#include "appserver/spinwait.h"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using zsrv::SpinPolicy;

namespace {

// Answers within the limit keep the whole budget; slower ones halve it down to nothing, and one
// quick answer gives it all back.
TEST(SpinPolicy, LearnsFromHowLongTheAnswersTook) {
    SpinPolicy p(200us);
    EXPECT_EQ(p.Budget(), 200us);
    const std::vector<std::pair<std::chrono::microseconds, std::chrono::microseconds>> steps = {
        {150us, 200us}, {900us, 100us}, {900us, 50us}, {900us, 25us},
        {900us, 0us},   {900us, 0us},   {80us, 200us}, {200us, 200us}};
    for (const auto& [took, budget] : steps) {
        p.Took(took);
        EXPECT_EQ(p.Budget(), budget) << "after an answer in " << took.count() << " us";
    }
    SpinPolicy never;
    never.Took(1us);
    EXPECT_EQ(never.Budget(), 0us);
}

// The answer is taken whether it comes while asking or after the waiter fell asleep; none by the
// deadline is a timeout.
TEST(SpinThenPoll, TakesTheAnswerEarlyOrLateAndTimesOut) {
    for (auto delay : {0ms, 30ms}) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        if (delay == 0ms) { // there before the wait
            ASSERT_EQ(::write(fds[1], "x", 1), 1);
        }
        std::thread peer([&] {
            std::this_thread::sleep_for(delay);
            if (delay > 0ms) {
                ASSERT_EQ(::write(fds[1], "x", 1), 1);
            }
        });
        SpinPolicy p(100us);
        char c = 0;
        auto got = zsrv::SpinThenPoll(fds[0], p, std::chrono::steady_clock::now() + 5s, [&] {
            return ::recv(fds[0], &c, 1, MSG_DONTWAIT) == 1;
        });
        peer.join();
        EXPECT_EQ(got, zsrv::WaitResult::Ready);
        EXPECT_EQ(c, 'x');
        EXPECT_EQ(p.Budget(), delay == 0ms ? 100us : 50us);
        auto none = zsrv::SpinThenPoll(fds[0], p, std::chrono::steady_clock::now() + 20ms, [&] {
            return ::recv(fds[0], &c, 1, MSG_DONTWAIT) == 1;
        });
        EXPECT_EQ(none, zsrv::WaitResult::Timeout);
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

// A wait whose first try waits for the first pause still takes an answer that was there all
// along, asking or not.
TEST(SpinThenPoll, FirstTryAfterThePauseStillTakesAnAnswerAlreadyThere) {
    for (auto budget : {100us, 0us}) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        SpinPolicy p(budget);
        char c = 0;
        int tries = 0;
        auto got = zsrv::SpinThenPoll(
            fds[0], p, std::chrono::steady_clock::now() + 5s,
            [&] {
                ++tries;
                return ::recv(fds[0], &c, 1, MSG_DONTWAIT) == 1;
            },
            false);
        EXPECT_EQ(got, zsrv::WaitResult::Ready) << budget.count();
        EXPECT_EQ(c, 'x');
        EXPECT_EQ(tries, 1);
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

long VoluntarySwitches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// A loop that stopped asking (its waits were long) asks again once work comes quickly, however
// long that work then takes: work of 300 us posted 20 us after the last one ended is caught awake,
// not after a sleep. (A loop that judged by the wait and the work together never asked again.)
TEST(RunLoop, LearnsFromTheWaitNotFromTheWorkThatFollows) {
    boost::asio::io_context ioc(1);
    auto guard = boost::asio::make_work_guard(ioc);
    SpinPolicy policy(100us);
    for (int i = 0; i < 4; ++i) policy.Took(1ms);
    ASSERT_EQ(policy.Budget(), 0us);
    std::thread loop([&] { zsrv::RunLoop(ioc, policy); });
    constexpr int kWorks = 40;
    std::atomic<int> done{0};
    long endedAt = -1;
    int sleptBefore = 0; // works that found the loop asleep
    auto spinFor = [](std::chrono::microseconds d) {
        for (auto until = std::chrono::steady_clock::now() + d;
             std::chrono::steady_clock::now() < until;) {
        }
    };
    for (int i = 0; i < kWorks; ++i) {
        boost::asio::post(ioc, [&] {
            zsrv::WorkArrival::Mark();
            const long now = VoluntarySwitches();
            if (endedAt >= 0 && now != endedAt) ++sleptBefore;
            spinFor(300us);
            endedAt = VoluntarySwitches();
            done.fetch_add(1);
        });
        while (done.load() <= i) {
        }
        spinFor(20us);
    }
    guard.reset();
    loop.join();
    EXPECT_LT(sleptBefore, kWorks / 2);
    EXPECT_EQ(policy.Budget(), 100us);
}

// Only a quarter of the processors' worth of threads ask at once; a slot given back is given
// again.
TEST(SpinSlot, OnlyAFewAskAtOnce) {
    const int limit = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 4);
    std::vector<std::unique_ptr<zsrv::SpinSlot>> slots;
    for (int i = 0; i < limit; ++i) {
        slots.push_back(std::make_unique<zsrv::SpinSlot>());
        EXPECT_TRUE(*slots.back()) << "slot " << i;
    }
    EXPECT_FALSE(zsrv::SpinSlot());
    slots.pop_back();
    EXPECT_TRUE(zsrv::SpinSlot());
}

// A long pause between two askings while nobody else ran here (as when the host of a virtual
// machine takes the processor) does not end the asking; the answer is still taken early.
TEST(SpinFor, PauseWithoutAnotherThreadKeepsAsking) {
    SpinPolicy p(20ms);
    int tries = 0;
    const auto start = std::chrono::steady_clock::now();
    const long before = zsrv::TimesTakenOff();
    const bool got = zsrv::SpinFor(p, start, 0, [&] {
        // Busy for longer than the pause that means "taken away", without giving way.
        const auto until = std::chrono::steady_clock::now() + 3 * zsrv::kYieldedToOthers;
        while (std::chrono::steady_clock::now() < until) {
        }
        return ++tries == 4;
    });
    // Only a real switch to another thread (the tests run side by side) may end it early.
    if (!got) EXPECT_NE(zsrv::TimesTakenOff(), before);
    else EXPECT_EQ(tries, 4);
}

// Another thread wanting the same processor ends the asking long before its budget.
TEST(SpinFor, AnotherThreadOnTheProcessorEndsTheAsking) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        sched_setaffinity(0, sizeof one, &one);
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    SpinPolicy p(2s);
    const auto start = std::chrono::steady_clock::now();
    const bool got = zsrv::SpinFor(p, start, 0, [] { return false; });
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    busy.join();
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_FALSE(got);
    EXPECT_LT(took, 1s);
}

} // namespace
