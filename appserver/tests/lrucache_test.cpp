// The one cache of plans and statements: which entries go when a limit is passed.
#include "appserver/lrucache.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Cache = zsrv::LruCache<std::string, int>;

std::vector<std::string> Keys(Cache& c, const std::vector<std::string>& candidates) {
    std::vector<std::string> kept;
    for (const auto& k : candidates)
        if (c.Find(k))
            kept.push_back(k);
    return kept;
}

TEST(LruCache, TheLeastRecentlyUsedGoesFirstPastEitherLimit) {
    Cache byCount({3, 1000});
    for (const char* k : {"a", "b", "c"})
        byCount.Put(k, 1, 10);
    ASSERT_NE(byCount.Find("a"), nullptr); // now b is the least recently used
    byCount.Put("d", 1, 10);
    EXPECT_EQ(Keys(byCount, {"a", "b", "c", "d"}), (std::vector<std::string>{"a", "c", "d"}));

    Cache byBytes({100, 100});
    for (const char* k : {"a", "b", "c"})
        byBytes.Put(k, 1, 40); // c passes 100 bytes: a goes
    EXPECT_EQ(byBytes.Use().Bytes, 80u);
    byBytes.Put("big", 1, 90); // b and c go
    EXPECT_EQ(Keys(byBytes, {"a", "b", "c", "big"}), (std::vector<std::string>{"big"}));
    EXPECT_EQ(byBytes.Use().Bytes, 90u);
}

TEST(LruCache, PinnedEntriesAndTheNewestStayAndEvictedOnesAreHandedOver) {
    Cache c({2, 1000});
    c.Put("in use", 7, 10);
    c.Put("free", 1, 10);
    std::vector<int> gone;
    auto pinned = [](const int& v) { return v == 7; };
    auto evicted = [&](int& v) { gone.push_back(v); };
    c.Put("new", 2, 10, pinned, evicted);
    EXPECT_EQ(gone, (std::vector<int>{1}));
    c.Put("newer", 3, 10, pinned, evicted); // "new" goes; "in use" never does
    EXPECT_EQ(gone, (std::vector<int>{1, 2}));
    EXPECT_EQ(Keys(c, {"in use", "free", "new", "newer"}),
              (std::vector<std::string>{"in use", "newer"}));

    Cache small({10, 50});
    small.Put("huge", 1, 80); // alone past the byte limit: kept until the next put
    EXPECT_NE(small.Find("huge"), nullptr);
    small.Put("next", 2, 10);
    EXPECT_EQ(small.Find("huge"), nullptr);
    EXPECT_EQ(small.Use().Bytes, 10u);
}

} // namespace
