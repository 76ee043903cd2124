/*
 * Runs submitted jobs on a fixed set of threads: TrySubmit queues a job under the mutex, a Work
 * loop takes the oldest and runs it with the mutex released, and the destructor stops and joins
 * the loops.
 */
#include "appserver/rpc/workpool.h"
#include <algorithm>

namespace zrpc {

BoundedWorkPool::BoundedWorkPool(int threads, std::size_t queueLimit) : limit_(queueLimit) {
    // A count of zero or less still gives one thread.
    for (int i = 0; i < std::max(1, threads); ++i)
        threads_.emplace_back([this] { Work(); });
}

BoundedWorkPool::~BoundedWorkPool() {
    {
        // Setting the flag under the mutex keeps a worker from missing it between testing the
        // condition and falling asleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_)
        t.join();
}

bool BoundedWorkPool::TrySubmit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= limit_)
            return false;
        queue_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
}

void BoundedWorkPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // the job's own business; the thread serves the next one
        }
    }
}

} // namespace zrpc
