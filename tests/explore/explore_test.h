// What the explorer's tests share: running a test over every schedule within
// its bounds as one gtest expectation, with the count and the time printed
// for the record, and a failure's trace replayed to show it fails again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/explore/explorer.h"

namespace zevtest {

// With ZEV_EXPLORE_REPLAY=TRACE in the environment, runs that one schedule
// instead (pick the test with --gtest_filter).
inline explore::Outcome ExploreAll(const std::function<explore::Test()>& make,
                                   const explore::Bounds& bounds) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (const char* trace = std::getenv("ZEV_EXPLORE_REPLAY"); trace != nullptr) {
    explore::Outcome again = explore::Replay(make, trace);
    std::printf("[ replayed ] %s.%s: %s%s\n", test->test_suite_name(), test->name(), trace,
                again.failed ? (", failed: " + again.failure).c_str() : ", passed");
    return again;
  }
  const auto began = std::chrono::steady_clock::now();
  explore::Outcome outcome = explore::Explore(make, bounds);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  std::printf("[ explored ] %s.%s: %ld schedules in %.2f s (at most %d preemptions, %d kills)%s\n",
              test->test_suite_name(), test->name(), outcome.schedules, took.count(),
              bounds.preemptions, bounds.kills, outcome.failed ? ", failed" : "");
  if (outcome.failed && !outcome.trace.empty()) {
    const explore::Outcome again = explore::Replay(make, outcome.trace);
    EXPECT_TRUE(again.failed) << "the trace " << outcome.trace << " did not fail again alone";
    outcome.failure += "\n  again alone: ZEV_EXPLORE_REPLAY='" + outcome.trace +
                       "' explore_tests --gtest_filter=" + test->test_suite_name() + "." +
                       test->name();
  }
  return outcome;
}

inline void ExpectEverySchedulePasses(const std::function<explore::Test()>& make,
                                      const explore::Bounds& bounds) {
  const explore::Outcome outcome = ExploreAll(make, bounds);
  EXPECT_FALSE(outcome.failed) << outcome.failure;
}

}  // namespace zevtest
