#pragma once
// A few threads of their own for work that must not hold an event loop (password hashing), with
// a queue shared fairly: each job names who it is for (a user) and where it comes from (a client
// address), and no one user or address may hold more than a small share of the waiting places.
// A job that finds no place is refused at once, for the caller to answer "busy" instead of
// making everyone wait.
//
// A user with nothing waiting always gets a place: when the queue is full, the newest job of
// whoever holds the most places is refused to make room (or, when nobody holds more than one,
// the queue grows by one; only the users of the database reach it, so that is bounded).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zrpc {

struct FairQueueLimits {
    std::size_t Waiting = 16;   // places in the queue
    std::size_t PerUser = 4;    // waiting jobs of one user
    std::size_t PerAddress = 8; // waiting jobs from one address (a user's first excepted)
};

class FairWorkPool {
public:
    struct Job {
        std::string User, Address;
        std::function<void()> Run;
        // Called instead of Run when the job loses its place to another user's (on the
        // submitting thread, outside the pool's lock).
        std::function<void()> Refuse;
    };

    FairWorkPool(int threads, FairQueueLimits limits);
    // Drops the jobs still waiting and waits for the ones running.
    ~FairWorkPool();
    FairWorkPool(const FairWorkPool&) = delete;
    FairWorkPool& operator=(const FairWorkPool&) = delete;

    // Queues `job` when it has a place; false then, and the job is not kept. A job that throws
    // is ended there.
    bool TrySubmit(Job job);

private:
    void Work();
    void Count(const Job& j, int d);

    FairQueueLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> queue_;
    std::unordered_map<std::string, std::size_t> users_, addresses_; // waiting, by key
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zrpc
