#pragma once
// A test suite with a CUPS server of its own, started before its first test and stopped after its
// last; each test skips, saying why, where the server cannot run here. A suite whose queue takes a
// driver's description starts the server itself with StartCups(driver) in its SetUpTestSuite.
#include "platform/report/tests/privatecups.h"
#include <gtest/gtest.h>

class PrivateCupsTest : public ::testing::Test {
protected:
    static void StartCups(const char* driver = nullptr) {
        cups_ = new PrivateCups;
        why_ = cups_->Start(driver);
    }
    static void SetUpTestSuite() { StartCups(); }
    static void TearDownTestSuite() {
        delete cups_;
        cups_ = nullptr;
    }
    // A suite's own SetUp calls this first and returns when the test is skipped.
    void SetUp() override {
        if (!why_.empty())
            GTEST_SKIP() << "no CUPS server of its own here: " << why_;
    }
    static bool CupsRuns() { return why_.empty(); }

    static inline PrivateCups* cups_ = nullptr;
    static inline std::string why_;
};
