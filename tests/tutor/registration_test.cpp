// TUTOR_INITIALIZE and TUTOR_TERMINATE: what the registration holds, and what
// forgetting the tutor pops.
#include <gtest/gtest.h>

#include "frame/tutor_state.h"
#include "tests/tutor/tutor_link_fixture.h"

namespace {

using durizuz::Request;
using zevtest::Hex4;
using zevtest::Hex8;
using zevtest::Rows;
using zevtest::TutorProgramTest;

// Follows the registration through the library's shared state: a later TUTOR_INITIALIZE replaces
// window, message and wParam, window 0 unregisters, and TUTOR_TERMINATE clears the window and
// empties the permission stack. The tests change the registration first, then compare the recorded
// calls and the remaining state.
TEST_F(TutorProgramTest, SecondInitializeDecidesWhereAndHowTheNextRequestGoes) {
  durizuz::Tutor& first = StartTutor();
  // WinExec reports success with a value above 31; smaller ones are error codes.
  ASSERT_GE(sys().WinExec("DURIZUZ.EXE \"Second\"", zev::SW_SHOW), 32U);
  durizuz::Tutor& second = program->Latest();
  // Message and wParam differ from the defaults, so the request rows show which registration was
  // used.
  second.Register(second.window(), 0x0601, 0x0007);
  Mark();

  EXPECT_EQ(RunLesson("Lesson"), durizuz::kDefaultReply);

  EXPECT_TRUE(
      Recorded(sim::kWindowsCalls, RequestRows(second.window(), 0x0601, 0x0007, "Lesson", "1")));
  EXPECT_TRUE(first.requests().empty());
  EXPECT_EQ(second.requests(), (std::vector<Request>{{0x0007, "Lesson"}}));
}

TEST_F(TutorProgramTest, InitializeWithWindowZeroUnregistersButKeepsThePermissions) {
  durizuz::Tutor& first = StartTutor();
  first.Push(0x0100, 0x0401);
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  first.Register(0, 0x0601, 0x0007);
  Mark();

  const zev::DWORD result = RunLesson("Lesson");

  // Only the start's rows are expected: no IsWindow, and no unhooking, since unregistering this
  // way leaves the stack and hooks in place.
  EXPECT_TRUE(Recorded(sim::kWindowsCalls, StartRows("Lesson", result)))
      << "window 0 is not asked about";
  EXPECT_EQ(program->instances().size(), 2U);
  EXPECT_EQ(zev::g_state.permissions.Count(), 1U);
  EXPECT_EQ(zev::g_state.hhkMouse, mouse);
}

TEST_F(TutorProgramTest, TerminatePopsEveryPermissionRemovingTheHooksWithTheLast) {
  durizuz::Tutor& t = StartTutor();
  t.Push(0x0100, 0x0401);
  t.Push(0x0104, 0x0402);
  t.Push(0x0108, 0x0403);
  // The handles are saved now because the rows expected after Terminate name them.
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  Mark();

  t.Terminate();

  // Blocks 1, 2 and 4 are the records, 3 and 5 the nodes behind the first.
  EXPECT_TRUE(Recorded(sim::kExportCalls | sim::kWindowsCalls | sim::kHeapCalls,
                       {"> TUTOR_TERMINATE()", "FreeShared(block 5)", "FreeShared(block 4)",
                        "FreeShared(block 3)", "FreeShared(block 2)", "FreeShared(block 1)",
                        "UnhookWindowsHookEx(" + Hex8(mouse) + ") -> 1",
                        "UnhookWindowsHookEx(" + Hex8(keyboard) + ") -> 1", "< TUTOR_TERMINATE"}));
  EXPECT_EQ(zev::g_state.hwndTutor, 0);
  // Only the window decides whether a tutor is registered, so message and wParam may keep their
  // old values.
  EXPECT_EQ(zev::g_state.msgTutor, durizuz::kRequestMessage) << "the request message was cleared";
  EXPECT_EQ(zev::g_state.wParamTutor, durizuz::kRequestWParam);
  EXPECT_EQ(LiveBlocks(), 0U);
}

TEST_F(TutorProgramTest, TerminateWithNoPermissionsOnlyForgetsTheWindow) {
  durizuz::Tutor& t = StartTutor();
  t.Terminate();

  // With an empty stack there is nothing to free or unhook, so the call's own two rows are the
  // whole record.
  EXPECT_TRUE(Recorded(sim::kExportCalls | sim::kWindowsCalls | sim::kHeapCalls,
                       {"> TUTOR_TERMINATE()", "< TUTOR_TERMINATE"}));
  EXPECT_EQ(zev::g_state.hwndTutor, 0);
  EXPECT_EQ(zev::g_state.msgTutor, durizuz::kRequestMessage);
  EXPECT_EQ(zev::g_state.wParamTutor, durizuz::kRequestWParam);
}

}  // namespace
