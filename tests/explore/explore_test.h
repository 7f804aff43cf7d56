// What the explorer's tests share: running a test over every schedule within
// its bounds as one gtest expectation, with the count and the time printed
// for the record, and a failure's trace replayed to show it fails again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/explore/explorer.h"

namespace zevtest {

inline explore::Outcome ExploreAll(const std::function<explore::Test()>& make,
                                   const explore::Bounds& bounds) {
  const auto began = std::chrono::steady_clock::now();
  explore::Outcome outcome = explore::Explore(make, bounds);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("[ explored ] %s.%s: %ld schedules in %.2f s (at most %d preemptions, %d kills)%s\n",
              test->test_suite_name(), test->name(), outcome.schedules, took.count(),
              bounds.preemptions, bounds.kills, outcome.failed ? ", failed" : "");
  if (outcome.failed && !outcome.trace.empty()) {
    const explore::Outcome again = explore::Replay(make, outcome.trace);
    EXPECT_TRUE(again.failed) << "the trace " << outcome.trace << " did not fail again alone";
  }
  return outcome;
}

inline void ExpectEverySchedulePasses(const std::function<explore::Test()>& make,
                                      const explore::Bounds& bounds) {
  const explore::Outcome outcome = ExploreAll(make, bounds);
  EXPECT_FALSE(outcome.failed) << outcome.failure;
}

}  // namespace zevtest
