// The simulated hook chains: order, hooks for one task, handles, removal, and
// a removal Windows refuses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/windows_services.h"
#include "tests/support/fixtures.h"

namespace {

using zev::LPARAM;
using zev::WPARAM;

class HookChainTest : public zevtest::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    program = &sys().CreateTask("PROGRAM");
    input = &sys().CreateTask("INPUT");
  }

  // A hook of PROGRAM's that notes its name and the task it runs in, and
  // passes on with its own handle.
  zev::FARPROC Passer(const std::string& name) {
    return sim::RegisterHookProc(
        program->owner(), name,
        [this, name](sim::Task& running, zev::INT16 code, WPARAM wParam, LPARAM lParam) {
          calls.push_back(name + " in " + running.name());
          return sys().CallNextHookEx(handles[name], code, wParam, lParam);
        });
  }
  zev::HHOOK Install(const std::string& name, zev::HTASK task = 0) {
    handles[name] = sys().SetWindowsHookEx(zev::WH_MOUSE, Passer(name), program->instance(), task);
    return handles[name];
  }
  // The hooks the input of `task` goes through, in order.
  std::vector<std::string> Through(sim::Task& task) {
    calls.clear();
    sys().CallHooks(task, zev::WH_MOUSE, zev::HC_ACTION, zev::WM_MOUSEMOVE, 0);
    return calls;
  }

  sim::Task* program = nullptr;
  sim::Task* input = nullptr;
  std::map<std::string, zev::HHOOK> handles;
  std::vector<std::string> calls;
};

TEST_F(HookChainTest, NewHookGoesToTheHeadAndEachPassesToTheNext) {
  const zev::HHOOK first = Install("first");
  const zev::HHOOK second = Install("second");
  ASSERT_NE(first, 0U);
  ASSERT_NE(second, 0U);
  EXPECT_GT(first, 0xFFFFU) << "hook handles are 32-bit values";
  EXPECT_NE(first & 0xFFFF0000U, second & 0xFFFF0000U);

  EXPECT_TRUE(zevtest::SequenceIs(Through(*input), {"second in INPUT", "first in INPUT"}));
  EXPECT_TRUE(sys().hooks().Chain(zev::WH_KEYBOARD).empty()) << "chains are per hook type";

  EXPECT_EQ(sys().UnhookWindowsHookEx(second), 1);
  EXPECT_EQ(sys().UnhookWindowsHookEx(second), 0) << "removed twice";
  EXPECT_TRUE(zevtest::SequenceIs(Through(*input), {"first in INPUT"}));
}

// A hook installed for a task sees that task's input alone, before the
// system-wide hooks; passing on from it goes on to them.
TEST_F(HookChainTest, HookForATaskSeesOnlyItsInputAndComesBeforeTheSystemWideOnes) {
  sim::Task& other = sys().CreateTask("OTHER");
  sim::Task& bystander = sys().CreateTask("BYSTANDER");
  Install("oldest");
  Install("for INPUT", input->handle());
  Install("system-wide");
  Install("for OTHER", other.handle());
  Install("newest for INPUT", input->handle());
  EXPECT_EQ(Install("for no task", 0x7FF0), 0U) << "a hook for a task that is not running";

  const struct {
    sim::Task* task;
    std::vector<std::string> hooks;
  } cases[] = {
      {input,
       {"newest for INPUT in INPUT", "for INPUT in INPUT", "system-wide in INPUT",
        "oldest in INPUT"}},
      {&other, {"for OTHER in OTHER", "system-wide in OTHER", "oldest in OTHER"}},
      {&bystander, {"system-wide in BYSTANDER", "oldest in BYSTANDER"}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(zevtest::SequenceIs(Through(*c.task), c.hooks)) << c.task->name();
  }

  // A task's end takes the hooks that watch it, whoever installed them.
  sys().EndTask(*input);
  EXPECT_EQ(sys().hooks().Chain(zev::WH_MOUSE).size(), 3U);
  EXPECT_EQ(sys().hooks().Find(handles["for INPUT"]), nullptr);
  EXPECT_TRUE(zevtest::SequenceIs(Through(other), cases[1].hooks));
}

TEST_F(HookChainTest, HandleNeverRepeatsWhileItsHookIsInstalled) {
  const zev::FARPROC proc = Passer("p");
  auto install = [&] { return sys().SetWindowsHookEx(zev::WH_KEYBOARD, proc, 0, 0); };
  const zev::HHOOK kept = install();
  ASSERT_EQ(kept, 0x00010000U);
  // Every other value once, so that the count comes round to the kept one.
  for (std::uint32_t n = 2; n <= sim::HookTable::kHandleValues; ++n) {
    const zev::HHOOK h = install();
    ASSERT_EQ(h, n << 16U);
    ASSERT_EQ(sys().UnhookWindowsHookEx(h), 1);
  }
  EXPECT_EQ(install(), 0x00020000U) << "the kept hook's handle was handed out again";

  // With every value held no hook can be installed, until one is removed.
  while (sys().hooks().Installed() < sim::HookTable::kHandleValues) {
    ASSERT_NE(install(), 0U);
  }
  EXPECT_EQ(install(), 0U);
  ASSERT_EQ(sys().UnhookWindowsHookEx(0x12340000U), 1);
  EXPECT_EQ(install(), 0x12340000U);
  EXPECT_EQ(install(), 0U);
}

TEST_F(HookChainTest, CallNextHookExAtTheEndOrWithAnUnknownHandleGivesZero) {
  const zev::FARPROC last = sim::RegisterHookProc(
      {sim::OwnerKind::System, 0}, "last",
      [](sim::Task&, zev::INT16, WPARAM, LPARAM) { return zev::LRESULT{-7}; });
  const zev::HHOOK h = sys().SetWindowsHookEx(zev::WH_KEYBOARD, last, 0, 0);
  EXPECT_EQ(sys().CallHooks(*input, zev::WH_KEYBOARD, 0, 0x41, 0), -7);
  sim::RunningIn running(*input);
  EXPECT_EQ(sys().CallNextHookEx(h, 0, 0x41, 0), 0);
  EXPECT_EQ(sys().CallNextHookEx(0, 0, 0x41, 0), 0);
  EXPECT_EQ(sys().CallNextHookEx(0xDEAD0000U, 0, 0x41, 0), 0);
  EXPECT_EQ(sys().CallNextHookEx(h | 1U, 0, 0x41, 0), 0);
}

TEST_F(HookChainTest, RefusesUnknownTypesAndProceduresThatNameNoCode) {
  const zev::FARPROC proc = Passer("p");
  EXPECT_EQ(sys().SetWindowsHookEx(zev::WH_MOUSE, 0, 0, 0), 0U);
  EXPECT_EQ(sys().SetWindowsHookEx(zev::WH_MOUSE, proc + 1, 0, 0), 0U);
  EXPECT_EQ(sys().SetWindowsHookEx(4, proc, 0, 0), 0U);
  EXPECT_EQ(sys().SetWindowsHookEx(-1, proc, 0, 0), 0U);
}

TEST_F(HookChainTest, EndedProgramTakesItsHooksAndProceduresWithIt) {
  const zev::FARPROC proc = Passer("mine");
  sys().SetWindowsHookEx(zev::WH_MOUSE, proc, program->instance(), 0);
  sys().EndTask(*program);
  EXPECT_TRUE(sys().hooks().Chain(zev::WH_MOUSE).empty());
  EXPECT_FALSE(sys().IsCode(proc));
  EXPECT_EQ(sys().SetWindowsHookEx(zev::WH_MOUSE, proc, 0, 0), 0U);
}

// Windows refuses UnhookWindowsHookEx only for a handle that names no
// installed hook, so a refusal made to happen leaves none: the hook no longer
// sees input, and removing it again is refused as well.
TEST_F(HookChainTest, RefusedRemovalLeavesNoHookBehind) {
  const zev::HHOOK older = Install("older");
  const zev::HHOOK refused = Install("refused");
  sys().faults().FailNext(sim::Service::UnhookWindowsHookEx);

  EXPECT_EQ(zev::win::UnhookWindowsHookEx(refused), 0);

  EXPECT_EQ(sys().hooks().Find(refused), nullptr);
  EXPECT_TRUE(zevtest::SequenceIs(Through(*input), {"older in INPUT"}));
  EXPECT_EQ(zev::win::UnhookWindowsHookEx(refused), 0);
  EXPECT_EQ(zev::win::UnhookWindowsHookEx(older), 1);
  EXPECT_TRUE(zevtest::RecordedSince(
      0, sim::kWindowsCalls,
      {"UnhookWindowsHookEx(0x00020000) -> 0 [failed]", "UnhookWindowsHookEx(0x00020000) -> 0",
       "UnhookWindowsHookEx(0x00010000) -> 1"}));
}

}  // namespace
