/*
 * Runs submitted jobs on a fixed set of threads, oldest first, while limiting how many may wait
 * per user, per address and in total. TrySubmit queues a job and wakes one thread, which takes it
 * in Work and runs it outside the lock. The queue and both count maps share one mutex and must
 * change together.
 */
#include "appserver/rpc/workpool.h"
#include <algorithm>

namespace zrpc {

FairWorkPool::FairWorkPool(int threads, FairQueueLimits limits) : limits_(limits) {
    for (int i = 0; i < std::max(1, threads); ++i)
        threads_.emplace_back([this] { Work(); });
}

FairWorkPool::~FairWorkPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        users_.clear();
        addresses_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_)
        t.join();
}

namespace {

// Only the sign of d matters. Entries are erased at zero, so a key is present only while it has
// waiting jobs; lowering an absent key would wrap the unsigned count.
void Add(std::unordered_map<std::string, std::size_t>& map, const std::string& key, int d) {
    auto& n = map[key];
    n = d > 0 ? n + 1 : n - 1;
    if (n == 0)
        map.erase(key);
}

} // namespace

void FairWorkPool::Count(const Job& j, int d) {
    Add(users_, j.User, d);
    Add(addresses_, j.Address, d);
}

bool FairWorkPool::TrySubmit(Job job) {
    std::function<void()> refuse; // of a job that made room, called outside the lock
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        const auto u = users_.find(job.User);
        const std::size_t mine = u == users_.end() ? 0 : u->second;
        if (mine > 0) {
            const auto a = addresses_.find(job.Address);
            const std::size_t here = a == addresses_.end() ? 0 : a->second;
            if (mine >= limits_.PerUser || here >= limits_.PerAddress ||
                queue_.size() >= limits_.Waiting)
                return false;
        } else if (queue_.size() >= limits_.Waiting) {
            // The user's first: room is made at the expense of whoever holds the most.
            auto most = std::max_element(users_.begin(), users_.end(),
                                         [](auto& x, auto& y) { return x.second < y.second; });
            // A user's only waiting job is never taken. With counts A 3 and B 1, A gives up one.
            if (most != users_.end() && most->second > 1) {
                const std::string who = most->first;
                // Searching from the back picks that user's newest job, so the older ones keep
                // their place.
                auto it = std::find_if(queue_.rbegin(), queue_.rend(),
                                       [&](const Job& j) { return j.User == who; });
                refuse = std::move(it->Refuse);
                Count(*it, -1);
                // A reverse iterator's base() is one element further on, so next(it).base() points
                // at the found job itself.
                queue_.erase(std::next(it).base());
            }
        }
        Count(job, +1);
        queue_.push_back(std::move(job));
    }
    cv_.notify_one();
    if (refuse) {
        try {
            refuse();
        } catch (...) {
            // the refused job's own business
        }
    }
    return true;
}

void FairWorkPool::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Checked before the queue is touched, since stopping can wake the thread with nothing
            // queued.
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Counts cover waiting jobs only; a running one no longer uses up its user's limit.
            Count(job, -1);
        }
        try {
            job.Run();
        } catch (...) {
            // the job's own business; the thread serves the next one
        }
    }
}

} // namespace zrpc
