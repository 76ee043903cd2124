#pragma once
// Cases that run once on each store: the parameter is the store (or the store and a case of a
// table), test names end in the store's name, and a store that cannot run here is skipped.
#include "appserver/tests/testdb.h"
#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace zsrvtest {

class EachStore : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override { ZV_REQUIRE_STORE(GetParam()); }
    StoreKind Kind() const { return GetParam(); }
};

inline auto Stores() {
    return ::testing::ValuesIn(kAllStores);
}

// Test listings show the store's name, not its bytes.
inline void PrintTo(StoreKind kind, std::ostream* os) {
    *os << StoreName(kind);
}

inline std::string StoreOnlyName(const ::testing::TestParamInfo<StoreKind>& info) {
    return StoreName(info.param);
}

// For a table of cases with a Label, crossed with the stores.
template <class Case>
std::string StoreCaseName(const ::testing::TestParamInfo<std::tuple<StoreKind, Case>>& info) {
    return StoreName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Label;
}

} // namespace zsrvtest
