// Pushes that meet a failure: each allocation failing in turn, and each step
// of installing a hook failing in turn.
#include <gtest/gtest.h>

#include "frame/tutor_state.h"
#include "tests/permissions/push_pop_fixture.h"

namespace {

using sim::Service;
using zev::HHOOK;
using zev::WORD;
using zevtest::PushPopTest;
using zevtest::Rows;

class PushFailureTest : public PushPopTest {};

// Three pushes from an empty stack make 1 + 2 + 2 allocations (record, then
// record and node). With each failing in turn, the push that meets it returns
// 0 and leaves the stack and the heap exactly as before; a stack left empty
// keeps no hook.
TEST_F(PushFailureTest, EachAllocationFailingInTurn) {
  std::uint64_t failurePoints = 0;
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    SetUp();  // a fresh system for each run
    sys().faults().FailNth(Service::AllocShared, n);
    bool failed = false;
    for (WORD k = 0; k < 3; ++k) {
      const std::vector<WORD> before = Watched();
      const std::size_t blocks = LiveBlocks();
      Mark();
      if (Push(*tutor, static_cast<WORD>(0x20 + k)) == 1) {
        continue;
      }
      failed = true;
      EXPECT_EQ(Watched(), before);
      EXPECT_EQ(LiveBlocks(), blocks) << "a failed push leaked";
      if (before.empty()) {
        EXPECT_EQ(zev::g_state.hhkMouse, 0U);
        EXPECT_EQ(zev::g_state.hhkKeyboard, 0U);
        EXPECT_TRUE(sys().hooks().Chain(zev::WH_MOUSE).empty());
        EXPECT_TRUE(Recorded(sim::kWindowsCalls,
                             {"GetProcAddress(*", "SetWindowsHookEx(WH_MOUSE, *",
                              "GetProcAddress(*", "SetWindowsHookEx(WH_KEYBOARD, *",
                              "UnhookWindowsHookEx(*) -> 1", "UnhookWindowsHookEx(*) -> 1"}));
      } else {
        EXPECT_NE(zev::g_state.hhkMouse, 0U);
        EXPECT_TRUE(Recorded(sim::kWindowsCalls, {})) << "hooks touched on a non-empty stack";
      }
    }
    while (Pop(*tutor) == 1) {
    }
    EXPECT_EQ(LiveBlocks(), 0U);
    if (!failed) {
      break;
    }
    ++failurePoints;
  }
  EXPECT_EQ(failurePoints, 5U);
}

// A hook that cannot be installed leaves its handle 0 and the push still
// succeeds; the next push installs exactly the missing hook.
TEST_F(PushFailureTest, EachHookStepFailingInTurn) {
  struct Row {
    Service service;
    std::uint64_t nth;
    bool mouseMissing;
  };
  for (const Row& row :
       {Row{Service::GetProcAddress, 1, true}, Row{Service::GetProcAddress, 2, false},
        Row{Service::SetWindowsHookEx, 1, true}, Row{Service::SetWindowsHookEx, 2, false}}) {
    SCOPED_TRACE(std::string(sim::ServiceName(row.service)) + " #" + std::to_string(row.nth));
    SetUp();
    sys().faults().FailNth(row.service, row.nth);
    EXPECT_EQ(Push(*tutor, 0x20), 1U);
    EXPECT_EQ(zev::g_state.hhkMouse == 0, row.mouseMissing);
    EXPECT_EQ(zev::g_state.hhkKeyboard == 0, !row.mouseMissing);

    Mark();
    EXPECT_EQ(Push(*tutor, 0x21), 1U);
    const HHOOK mouse = zev::g_state.hhkMouse;
    const HHOOK keyboard = zev::g_state.hhkKeyboard;
    EXPECT_TRUE(Recorded(sim::kWindowsCalls,
                         row.mouseMissing ? Install("HOOKMOUSEPROC", "WH_MOUSE", mouse)
                                          : Install("HOOKKEYPROC", "WH_KEYBOARD", keyboard)));
    Pop(*tutor);
    Mark();
    Pop(*tutor);
    EXPECT_TRUE(Recorded(sim::kWindowsCalls, {Unhook(mouse), Unhook(keyboard)}));
  }
}

}  // namespace
