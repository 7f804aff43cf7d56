// What the tests of processes at once share: a fresh Windows of threads for
// each test, the state audited, the stack read as its records' lParams.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "frame/tutor_state.h"
#include "tests/concurrency/state_audit.h"
#include "tests/concurrency/threads_windows.h"

namespace zevtest {

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { threads::Reset(); }

  static StateAudit AuditNow() { return Audit(zev::g_state, threads::Shared()); }

  // The lParams of the records on the stack, newest first; fails the test
  // when the state is not whole.
  static std::vector<zev::LPARAM> WholeStack() {
    const StateAudit audit = AuditNow();
    std::string problems;
    for (const std::string& p : audit.problems) {
      problems += "\n  " + p;
    }
    EXPECT_TRUE(audit.problems.empty()) << "the state is not whole:" << problems;
    std::vector<zev::LPARAM> ids;
    for (const zev::Permission* p : audit.stack) {
      ids.push_back(p->lParam);
    }
    return ids;
  }

  // Runs `step` on a thread of its own, as process `process`; a step that
  // does not end within seconds is a hang, and the test run stops there.
  static void WithinSeconds(std::uint32_t process, const std::function<void()>& step) {
    auto done = std::async(std::launch::async, [process, &step] {
      threads::BecomeProcess(process);
      step();
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "a writer hung";
      std::abort();
    }
  }
};

}  // namespace zevtest
