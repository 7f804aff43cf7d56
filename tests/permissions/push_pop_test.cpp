// TUTOR_PUSHPERMISSION and TUTOR_POPPERMISSION through the 16-bit call, with
// the exact Windows calls each makes.
#include <gtest/gtest.h>

#include "frame/tutor_state.h"
#include "tests/permissions/push_pop_fixture.h"

namespace {

using sim::Dword;
using sim::Service;
using sim::Word;
using zev::WORD;
using zevtest::PushPopTest;
using zevtest::Rows;

// The hook calls are expected in a fixed order, the mouse pair complete before the keyboard pair
// begins.
TEST_F(PushPopTest, FirstPushInstallsMouseThenKeyboardAndStoresTheRecord) {
  EXPECT_EQ(Push(*tutor, 0x0020, 0x0040, 0x0401), 1U);

  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  EXPECT_TRUE(
      Recorded(sim::kWindowsCalls, Join({Install("HOOKMOUSEPROC", "WH_MOUSE", mouse),
                                         Install("HOOKKEYPROC", "WH_KEYBOARD", keyboard)})));
  // Four words and a doubleword make the 12 bytes. There is one allocation because the first
  // record's node is part of the stack itself.
  EXPECT_TRUE(Recorded(sim::kHeapCalls, {"AllocShared(12) -> block 1"}));
  ASSERT_NE(mouse, 0U);
  ASSERT_NE(keyboard, 0U);
  EXPECT_EQ(sys().hooks().Chain(zev::WH_MOUSE).front().handle, mouse);
  EXPECT_EQ(sys().hooks().Chain(zev::WH_KEYBOARD).front().handle, keyboard);

  const zev::Permission& p = *zev::g_state.permissions.perm;
  EXPECT_EQ(p.hwndWatch, 0x0020);
  EXPECT_EQ(p.hwndNotify, 0x0040);
  EXPECT_EQ(p.msg, 0x0401);
  EXPECT_EQ(p.wParam, 7);
  EXPECT_EQ(p.lParam, 0x00010002);
}

TEST_F(PushPopTest, NestedPushesAndPopsMakeHookCallsOnlyAtTheEnds) {
  // The handles are read now because the last pop sets them to 0, and its expected rows need them.
  Push(*tutor, 0x0020);
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  struct Step {
    const char* what;
    std::function<zev::DWORD()> act;
    zev::DWORD result;
    Rows windowsCalls;
    std::vector<WORD> watched;
  };
  // The steps build on one another and must stay in this order. The lambdas hold each call back
  // until the loop has set its mark. Pushing the same window twice makes two records.
  const Step steps[] = {
      {"second push", [&] { return Push(*tutor, 0x0021); }, 1, {}, {0x21, 0x20}},
      {"same windows again", [&] { return Push(*tutor, 0x0021); }, 1, {}, {0x21, 0x21, 0x20}},
      {"pop to two", [&] { return Pop(*tutor); }, 1, {}, {0x21, 0x20}},
      {"pop to one", [&] { return Pop(*tutor); }, 1, {}, {0x20}},
      {"last pop", [&] { return Pop(*tutor); }, 1, {Unhook(mouse), Unhook(keyboard)}, {}},
      {"pop on empty", [&] { return Pop(*tutor); }, 0, {}, {}},
  };
  for (const Step& step : steps) {
    Mark();
    EXPECT_EQ(step.act(), step.result) << step.what;
    EXPECT_TRUE(Recorded(sim::kWindowsCalls, step.windowsCalls)) << step.what;
    EXPECT_EQ(Watched(), step.watched) << step.what;
    // n records need n - 1 heap nodes, so three records make 5 blocks. Zero is handled apart
    // because the unsigned formula would wrap around.
    EXPECT_EQ(LiveBlocks(), step.watched.empty() ? 0 : 2 * step.watched.size() - 1)
        << step.what << ": records plus nodes";
  }
  EXPECT_EQ(zev::g_state.hhkMouse, 0U);
  EXPECT_EQ(zev::g_state.hhkKeyboard, 0U);
  EXPECT_TRUE(sys().hooks().Chain(zev::WH_MOUSE).empty());
  EXPECT_TRUE(sys().hooks().Chain(zev::WH_KEYBOARD).empty());
}

TEST_F(PushPopTest, PopOnEmptyMakesNoCallAndDoesNotTouchTheHeap) {
  EXPECT_EQ(Pop(*app), 0U);
  EXPECT_TRUE(Recorded(sim::kWindowsCalls | sim::kHeapCalls, {}));
}

TEST_F(PushPopTest, KeyboardHookFailingIsRetriedAtTheNextPush) {
  // The second SetWindowsHookEx call is the keyboard's, as the mouse hook is installed first.
  sys().faults().FailNth(Service::SetWindowsHookEx, 2);
  EXPECT_EQ(Push(*tutor, 0x0020), 1U) << "a failed hook is not reported";
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  EXPECT_NE(mouse, 0U);
  EXPECT_EQ(zev::g_state.hhkKeyboard, 0U);
  EXPECT_TRUE(Recorded(sim::kWindowsCalls, Join({Install("HOOKMOUSEPROC", "WH_MOUSE", mouse),
                                                 Install("HOOKKEYPROC", "WH_KEYBOARD", 0, true)})));

  Mark();
  EXPECT_EQ(Push(*tutor, 0x0021), 1U);
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  EXPECT_NE(keyboard, 0U);
  // Only the missing hook is asked for: a handle of 0 makes the push try again, and a nonzero one
  // is left alone.
  EXPECT_TRUE(Recorded(sim::kWindowsCalls, Install("HOOKKEYPROC", "WH_KEYBOARD", keyboard)));
  EXPECT_EQ(zev::g_state.hhkMouse, mouse) << "an installed hook was installed again";
}

TEST_F(PushPopTest, PopThatEmptiesRemovesOnlyTheHooksThatAreInstalled) {
  sys().faults().FailNth(Service::SetWindowsHookEx, 2);
  Push(*tutor, 0x0020);
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  Mark();
  // The keyboard handle is 0 here, so the pop must not pass it to UnhookWindowsHookEx.
  EXPECT_EQ(Pop(*tutor), 1U);
  EXPECT_TRUE(Recorded(sim::kWindowsCalls, {Unhook(mouse)}));
}

TEST_F(PushPopTest, FailedUnhookStillClearsBothHandles) {
  Push(*tutor, 0x0020);
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  // The mouse hook is removed first, so it is the one that fails. The pop still has to go on to
  // the keyboard hook.
  sys().faults().FailNext(Service::UnhookWindowsHookEx);
  EXPECT_EQ(Pop(*tutor), 1U);
  EXPECT_EQ(zev::g_state.hhkMouse, 0U);
  EXPECT_EQ(zev::g_state.hhkKeyboard, 0U);
  // No mark was set, so the four stars stand for the two install pairs of the push.
  EXPECT_TRUE(
      Recorded(sim::kWindowsCalls,
               {"*", "*", "*", "*", "UnhookWindowsHookEx(*) -> 0 [failed]", Unhook(keyboard)}));
}

TEST_F(PushPopTest, WepWithPermissionsLeftRemovesTheHooksAndFreesEverything) {
  Push(*tutor, 0x0020);
  Push(*tutor, 0x0021);
  Push(*tutor, 0x0022);
  // Saved before the library is unloaded, since unloading removes the hooks these rows name.
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  Mark();

  EXPECT_TRUE(sys().FreeLibrary(*tutor, hInst));

  // Three records are left, yet each hook is removed once: the hooks belong to the stack as a
  // whole, not to a record.
  EXPECT_TRUE(Recorded(sim::kExportCalls | sim::kWindowsCalls,
                       {"> WEP(0) from Windows", Unhook(mouse), Unhook(keyboard), "< WEP -> 1"}));
  EXPECT_EQ(LiveBlocks(), 0U);
  EXPECT_TRUE(sys().hooks().Chain(zev::WH_MOUSE).empty());
  EXPECT_TRUE(sys().hooks().Chain(zev::WH_KEYBOARD).empty());
}

TEST_F(PushPopTest, RecordsOutliveTheTaskThatPushedThem) {
  Push(*tutor, 0x0020, 0x0040, 0x0401);
  Push(*tutor, 0x0021, 0x0041, 0x0402);
  sys().EndTask(*tutor);

  EXPECT_EQ(Watched(), (std::vector<WORD>{0x21, 0x20}));
  // `perm` is the newest record, here the second push with its own notify window.
  EXPECT_EQ(zev::g_state.permissions.perm->hwndNotify, 0x0041);
  EXPECT_EQ(sys().hooks().Chain(zev::WH_MOUSE).size(), 1U) << "the library's hooks stay";
  // Another task pops what the ended one pushed. The second of these pops empties the stack and
  // takes the hooks out.
  EXPECT_EQ(Pop(*app), 1U);
  EXPECT_EQ(Pop(*app), 1U);
  EXPECT_EQ(LiveBlocks(), 0U);
  EXPECT_TRUE(sys().hooks().Chain(zev::WH_MOUSE).empty());
}

// Nothing on the way recurses: a million nested permissions go on and come off
// through the exports without a crash.
TEST_F(PushPopTest, MillionNestedPushesAndPops) {
  constexpr std::size_t kDepth = 1'000'000;
  // Without the pause the recorder would take in rows for two million export calls.
  sim::RecordingPaused quiet(sys().recorder());
  // The addresses are looked up once and called directly, which spares a lookup by name on each
  // call.
  const zev::FARPROC push = sys().GetProcAddress(hInst, "TUTOR_PUSHPERMISSION");
  const zev::FARPROC pop = sys().GetProcAddress(hInst, "TUTOR_POPPERMISSION");
  const std::array<sim::Arg, 5> args{Word{0x20}, Word{0x40}, Word{0x401}, Word{0}, Dword{0}};
  for (std::size_t i = 0; i < kDepth; ++i) {
    // An assertion rather than an expectation, so that a failing push ends the test instead of
    // reporting up to a million times.
    ASSERT_EQ(sim::CallFar(*tutor, push, args), 1U);
  }
  EXPECT_EQ(zev::g_state.permissions.Count(), kDepth);
  EXPECT_EQ(LiveBlocks(), 2 * kDepth - 1);
  std::size_t popped = 0;
  // The pop on the empty stack returns 0 and ends the loop, so `popped` counts only pops that
  // removed a record.
  while (sim::CallFar(*tutor, pop, {}) == 1) {
    ++popped;
  }
  EXPECT_EQ(popped, kDepth);
  EXPECT_EQ(LiveBlocks(), 0U);
  EXPECT_EQ(zev::g_state.hhkMouse, 0U);
}

}  // namespace
