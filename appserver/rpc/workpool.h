#pragma once
// A few threads of their own for work that must not hold an event loop (password hashing),
// with a queue of bounded length: a job that finds the queue full is refused at once, for the
// caller to answer "busy" instead of making everyone wait.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zrpc {

class BoundedWorkPool {
public:
    BoundedWorkPool(int threads, std::size_t queueLimit);
    // Drops the jobs still waiting and waits for the ones running.
    ~BoundedWorkPool();
    BoundedWorkPool(const BoundedWorkPool&) = delete;
    BoundedWorkPool& operator=(const BoundedWorkPool&) = delete;

    // Queues `job` unless queueLimit jobs already wait; false then, and the job is not kept.
    // A job that throws is ended there.
    bool TrySubmit(std::function<void()> job);

private:
    void Work();

    std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zrpc
