// The library in the simulated Windows against the reference model, step by
// step: results, Windows calls, allocations, the caller's memory, the state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/tutor_state.h"
#include "tests/model/agreement.h"
#include "tests/model/differential.h"
#include "tests/model/large_stack.h"

namespace differential {
namespace {

using model::State;

constexpr auto kAlloc = static_cast<std::uint8_t>(sim::Service::AllocShared);
constexpr auto kSetHook = static_cast<std::uint8_t>(sim::Service::SetWindowsHookEx);
constexpr auto kGetProc = static_cast<std::uint8_t>(sim::Service::GetProcAddress);
constexpr auto kWinExec = static_cast<std::uint8_t>(sim::Service::WinExec);
constexpr auto kWsprintf = static_cast<std::uint8_t>(sim::Service::wsprintf);
constexpr auto kUnhook = static_cast<std::uint8_t>(sim::Service::UnhookWindowsHookEx);

WindowRef H(zev::WORD h) { return WindowRef::Handle(h); }

TEST(Differential, PushesAndPopsAgree) {
  Session run;
  const std::vector<Op> ops = {
      op::Pop(),
      op::Push(H(0x30), H(0x40), 0x401, 1, 0x11111111),
      op::Push(H(0), H(0), 0, 0, 0),
      op::Push(H(0x30), H(0x40), 0x402, 2, 0xFFFFFFFF, 2),
      op::Pop(1),
      op::Push(H(0x31), H(0x30), 0x403, 3, 3),
      op::Pop(),
      op::Pop(),
      op::Pop(),
      op::Pop(),
  };
  EXPECT_AGREE(run, ops);
  EXPECT_TRUE(run.Invariants().empty()) << Joined(run.Invariants());
}

// Failures of hook installation and of either allocation, each at the first
// and at a later push.
TEST(Differential, FailedHooksAndAllocationsAgree) {
  struct Case {
    const char* what;
    std::vector<Op> before;
  };
  const std::vector<Case> cases = {
      {"keyboard hook at the first push", {op::Fail(kSetHook, 2, false)}},
      {"every hook from the second on", {op::Fail(kSetHook, 2, true)}},
      {"no hook procedure found", {op::Fail(kGetProc, 1, true)}},
      {"the first record", {op::Fail(kAlloc, 1, false)}},
      {"the first node", {op::Fail(kAlloc, 3, false)}},
      {"every allocation from the third on", {op::Fail(kAlloc, 3, true)}},
      {"both hooks and a removal", {op::Fail(kSetHook, 1, false), op::Fail(kUnhook, 1, false)}},
  };
  for (const Case& c : cases) {
    Session run;
    std::vector<Op> ops = c.before;
    for (int i = 0; i < 4; ++i) {
      ops.push_back(op::Push(H(0x30 + i), H(0x40), 0x400, 0, i));
    }
    ops.push_back(op::ClearFaults());
    ops.push_back(op::Push(H(0x50), H(0x40), 0x400, 0, 9));
    for (int i = 0; i < 6; ++i) {
      ops.push_back(op::Pop());
    }
    const auto problems = run.Steps(ops);
    EXPECT_TRUE(problems.empty()) << c.what << "\n" << Joined(problems);
    EXPECT_TRUE(run.Invariants().empty()) << c.what << "\n" << Joined(run.Invariants());
    EXPECT_TRUE(run.badBools().empty()) << c.what << "\n" << Joined(run.badBools());
  }
}

// A removal Windows refuses leaves no hook behind; the push that follows
// installs fresh hooks and a pass-on reaches the end of the chain once.
TEST(Differential, RefusedRemovalThenNewHooksAgree) {
  Session run;
  const std::vector<Op> ops = {op::Push(H(0x30), H(0x40), 0x401, 1, 2),
                               op::Fail(kUnhook, 1, true),
                               op::Pop(),
                               op::ClearFaults(),
                               op::Push(H(0x30), H(0x40), 0x401, 1, 2),
                               op::KeyProc(0x8000, 0x1B, 0),
                               op::MouseProc(3, zev::WM_LBUTTONDOWN, H(0x30))};
  EXPECT_AGREE(run, ops);
  EXPECT_EQ(run.sys().hooks().Chain(zev::WH_KEYBOARD).size(), 1U);
}

// Every text on the start path (a started tutor that does not register, so
// each request starts one more) and on the message path, which has no limit.
TEST(Differential, LessonTextsAgree) {
  const std::string longest(85, 'a');
  const std::vector<Op> lessons = {
      op::RunLesson(""),
      op::RunLesson("(starts with a parenthesis"),
      op::RunLesson("a!b(c!d(e!"),
      op::RunLesson(longest),
      op::RunLesson(longest + "b"),
      op::RunLesson(longest + "(" + longest),
      op::RunLesson("\"%s%d%%\"\"\"%"),
      op::RunLesson(std::string(200, '"')),
      op::RunLesson(std::string(90, '%') + "(x"),
      op::RunLesson("", Place::Null),
      op::RunLesson("no end", Place::ToSegmentEnd),
      op::RunLesson("x", Place::PastEnd),
      op::RunLesson("x", Place::Freed),
      op::RunLesson(std::string("nul\0inside!(", 12)),
  };
  Session run;
  run.tutorProgram().options().registerAtStart = false;
  EXPECT_AGREE(run, lessons);
  EXPECT_EQ(run.sys().started().size(), 7U);  // one per text the start path takes
  // A failed start, and a wsprintf that wrote nothing: the library starts
  // what the buffer holds.
  for (std::uint8_t service : {kWinExec, kWsprintf}) {
    std::vector<Op> failing = {op::Fail(service, 1, true)};
    failing.insert(failing.end(), lessons.begin(), lessons.begin() + 5);
    failing.push_back(op::ClearFaults());
    EXPECT_AGREE(run, failing);
  }
  std::vector<Op> registered = {op::CreateWindow(0, WindowRef::Null()),
                                op::Initialize(WindowRef::Nth(0), 0x500, 1)};
  for (const Op& lesson : lessons) {
    registered.push_back(op::TutorPlan(0x10000 + lesson.text.size(), {}));
    registered.push_back(lesson);
  }
  EXPECT_AGREE(run, registered);
  EXPECT_EQ(run.sys().started().size(), 7U);  // the failed starts and the messages add none
}

// Registering, forgetting and re-registering, with permissions on the way.
TEST(Differential, TutorLinkAgrees) {
  Session run;
  const std::vector<Op> ops = {
      op::CreateWindow(0, WindowRef::Null()),
      op::CreateWindow(1, WindowRef::Null()),
      op::Initialize(WindowRef::Nth(0), 0x500, 3),
      op::Push(WindowRef::Nth(1), WindowRef::Nth(0), 0x401, 1, 2),
      op::Push(WindowRef::Nth(1), WindowRef::Null(), 0x402, 1, 2),
      op::Mouse(zev::WM_LBUTTONDOWN, WindowRef::Nth(1)),
      op::Terminate(),
      op::Initialize(WindowRef::Nth(0), 0x501, 4),
      op::Initialize(WindowRef::Null(), 0x502, 5),
      op::RunLesson("unregistered"),
      op::Initialize(WindowRef::Nth(0), 0x500, 6),
      op::TutorPlan(7,
                    {op::Terminate(), op::Push(WindowRef::Nth(1), WindowRef::Nth(0), 0x403, 0, 0),
                     op::Initialize(WindowRef::Nth(0), 0x501, 8)}),
      op::RunLesson("during"),
      op::DestroyWindow(WindowRef::Nth(0)),
      op::RunLesson("gone"),
  };
  EXPECT_AGREE(run, ops);
}

TEST(Differential, LockAndDirectHookCallsAgree) {
  Session run;
  std::vector<Op> ops = {op::Push(H(0x30), H(0x40), 0x401, 1, 2)};
  for (zev::WORD lock : {0, 0, 1, 1, 2, 0xFFFF, 0x8000, 0}) {
    ops.push_back(op::LockKeys(lock));
    ops.push_back(op::MouseProc(0, zev::WM_LBUTTONDOWN, H(0x30)));
    ops.push_back(op::KeyProc(0, 0x41, 0x1E0001));
  }
  ops.push_back(op::LockKeys(1));
  for (Place p :
       {Place::Terminated, Place::Null, Place::ToSegmentEnd, Place::PastEnd, Place::Freed}) {
    ops.push_back(op::MouseProc(0, zev::WM_LBUTTONDOWN, H(0x30), p));
  }
  for (zev::WORD code : {0, 1, 2, 3, 4, 0x7FFF, 0x8000, 0xFFFF}) {
    ops.push_back(op::MouseProc(code, zev::WM_RBUTTONDBLCLK, H(0x30)));
    ops.push_back(op::KeyProc(code, 0x0D, 0));
  }
  EXPECT_AGREE(run, ops);
}

TEST(Differential, UnloadWithPermissionsAndReloadAgree) {
  Session run;
  const std::vector<Op> ops = {
      op::Push(H(0x30), H(0x40), 0x401, 1, 2),
      op::Push(H(0x31), H(0x40), 0x402, 1, 2),
      op::Initialize(H(0x40), 0x500, 7),
      op::LockKeys(0),
      op::Unload(),
      op::Reload(),
      op::Push(H(0x30), H(0x40), 0x401, 1, 2),
      op::Wep(0, 1),
      op::Pop(),
      op::Fail(static_cast<std::uint8_t>(sim::Service::LocalInit), 1, false),
      op::Unload(),
      op::Reload(),  // refused
      op::Reload(),
      op::EndTask(0),
      op::Push(H(0x30), H(0x40), 0x401, 1, 2, 0),
      op::EndTask(0),
      op::Pop(1),
  };
  EXPECT_AGREE(run, ops);
  EXPECT_TRUE(run.loaded());
}

// At 65536 records a 16-bit count wraps to 0. The model keeps the literal
// 16-bit Count; the library counts in full width, and its pops only ask
// whether the stack is empty: the two agree up to 65537 records and differ
// exactly at the pops where the model's count reads 0.
TEST(Differential, DeepStack) {
  constexpr std::size_t kWrap = 0x10000;
  const Op push = op::Push(H(0x30), H(0x40), 0x401, 1, 2);
  const struct {
    const char* what;
    std::size_t records;  // before the pop
    std::vector<std::string> differences;
  } cases[] = {
      {"a pop at 65536 records: the model finds its stack empty",
       kWrap,
       {"TUTOR_POPPERMISSION() -> 0x1: library returned 0x1, model 0x0",
        "TUTOR_POPPERMISSION() -> 0x1: library freed 2 blocks, model 0",
        "the state differs (expected is the model's):\nrecords: expected 65536, got 65535; the "
        "first 65535 (newest first) agree\nrecord blocks: expected 0x10000, got 0xFFFF\nnode "
        "blocks: expected 0xFFFF, got 0xFFFE\n"}},
      {"the pop that leaves 65536 records: the model removes the hooks",
       kWrap + 1,
       {"TUTOR_POPPERMISSION() -> 0x1: call 1: model made UnhookWindowsHookEx(0x10000), library "
        "made none",
        "the state differs (expected is the model's):\nhhkMouse: expected 0x0, got 0x10000\n"
        "hhkKeyboard: expected 0x0, got 0x20000\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool ran = model::OnLargeStack(std::size_t{256} << 20U, [&] {
      Session run;
      const auto built = run.BuildStack(c.records - 2, push);
      ASSERT_TRUE(built.empty()) << Joined(built);
      EXPECT_AGREE(run, (std::vector<Op>{push, push}));
      ASSERT_EQ(zev::g_state.permissions.Count(), c.records);
      EXPECT_EQ(run.Step(op::Pop()), c.differences);
      EXPECT_EQ(zev::g_state.permissions.Count(), c.records - 1) << "the library popped";
    });
    ASSERT_TRUE(ran) << "no thread with a large stack";
  }
}

// The comparison bites: a library whose state is changed behind its back
// differs from the model at once, and on the next call it makes.
TEST(Differential, NoticesALibraryThatDiffers) {
  Session run;
  ASSERT_TRUE(run.Step(op::Push(H(0x30), H(0x40), 0x401, 1, 2)).empty());
  zev::g_state.hhkMouse ^= 0x00010000U;
  const auto state = run.Step(op::LockKeys(1));
  ASSERT_EQ(state.size(), 1U);
  EXPECT_NE(state[0].find("hhkMouse: expected"), std::string::npos) << state[0];
  const auto call = run.Step(op::MouseProc(0, zev::WM_MOUSEMOVE, H(0x30)));
  ASSERT_FALSE(call.empty());
  EXPECT_NE(call[0].find("call 1: library made CallNextHookEx("), std::string::npos) << call[0];
}

}  // namespace
}  // namespace differential
