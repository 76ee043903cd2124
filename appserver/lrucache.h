#pragma once
// A cache bounded by its number of entries and by the bytes they hold, the least recently used
// going first. Each entry is put with the bytes it keeps in memory as its owner counts them (its
// key, its value and what the value holds: a compiled plan, a prepared statement), so that a few
// large entries cannot pin more than the byte limit where many small ones would fit.
//
// An entry that the owner says is in use (pinned) is passed over when entries go, and the entry
// just put goes at the earliest with the next put, so that its owner may use it. So the limits
// hold after every put except while pinned entries or the newest alone pass them. Not
// thread-safe: the owner locks.
#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace zsrv {

struct CacheLimits {
    std::size_t Entries = 0;
    std::size_t Bytes = 0;
};

struct CacheUse {
    std::size_t Entries = 0;
    std::size_t Bytes = 0;
    CacheLimits Limits;
};

template <class K, class V, class Hash = std::hash<K>> class LruCache {
public:
    explicit LruCache(CacheLimits limits) : limits_(limits) {}
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    // The value kept for `key`, now the most recently used; null when there is none.
    V* Find(const K& key) {
        auto it = index_.find(std::cref(key));
        if (it == index_.end())
            return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->Value;
    }

    // Keeps `value` for `key` (not kept yet), counted as `bytes`. Then, while a limit is passed,
    // the least recently used entry for which pinned(value) is false goes, handed to
    // evicted(value) first. Returns the kept value.
    template <class Pinned, class Evicted>
    V* Put(K key, V&& value, std::size_t bytes, Pinned&& pinned, Evicted&& evicted) {
        order_.push_front(Entry{std::move(key), std::move(value), bytes});
        index_.emplace(std::cref(order_.front().Key), order_.begin());
        bytes_ += bytes;
        auto it = order_.end();
        while (Over() && --it != order_.begin()) {
            if (pinned(std::as_const(it->Value)))
                continue;
            evicted(it->Value);
            bytes_ -= it->Bytes;
            index_.erase(std::cref(it->Key));
            it = order_.erase(it);
        }
        return &order_.front().Value;
    }
    V* Put(K key, V&& value, std::size_t bytes) {
        return Put(
            std::move(key), std::move(value), bytes, [](const V&) { return false; }, [](V&) {});
    }

    void Clear() {
        index_.clear();
        order_.clear();
        bytes_ = 0;
    }

    CacheUse Use() const { return {order_.size(), bytes_, limits_}; }

private:
    struct Entry {
        K Key;
        V Value;
        std::size_t Bytes;
    };
    bool Over() const { return order_.size() > limits_.Entries || bytes_ > limits_.Bytes; }

    struct RefHash {
        std::size_t operator()(const K& k) const { return Hash{}(k); }
    };
    struct RefEqual {
        bool operator()(const K& a, const K& b) const { return a == b; }
    };

    CacheLimits limits_;
    std::list<Entry> order_; // most recently used first; the index refers to its keys
    std::unordered_map<std::reference_wrapper<const K>, typename std::list<Entry>::iterator,
                       RefHash, RefEqual>
        index_;
    std::size_t bytes_ = 0;
};

} // namespace zsrv
