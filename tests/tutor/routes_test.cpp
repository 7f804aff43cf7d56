// The three ways a lesson request goes: to a registered tutor window that
// still exists, past a registered window that is gone, and with no tutor
// registered. Each with its exact Windows calls.
#include <gtest/gtest.h>

#include "frame/tutor_state.h"
#include "tests/tutor/tutor_link_fixture.h"

namespace {

using durizuz::kRequestMessage;
using durizuz::kRequestWParam;
using durizuz::Request;
using zevtest::Hex4;
using zevtest::Hex8;
using zevtest::Rows;
using zevtest::TutorProgramTest;

// Drives lesson requests down each route and compares the recorded calls in order. A live
// registered window gets a message and its reply is returned; a gone one is forgotten with its
// permissions before the tutor is started; with none registered the tutor is started at once. The
// tests also check what each route leaves in the shared state, in the permission stack and among
// the running tutors.
TEST_F(TutorProgramTest, RegisteredTutorGetsTheRequestAsAMessageAndItsReplyCutTo16Bits) {
  durizuz::Tutor& tutorProgram = StartTutor();
  tutorProgram.Push(0x0100, 0x0401);
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  // The reply has a nonzero high word so that the cut is visible: SendMessage is recorded with
  // 0x12345678, while the request returns 0x5678.
  tutorProgram.SetReply(0x12345678);
  const struct {
    const char* text;
    const char* received;  // the text at the request's far pointer
  } cases[] = {
      {"Next! (details)", "Next' "},
      {"", ""},
      {"(details only)", ""},
  };
  // "Next! (details)" loses everything from the parenthesis on but keeps the space before it. The
  // other two texts arrive empty, and an empty lesson is still sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Mark();
    EXPECT_EQ(RunLesson(c.text), 0x5678U);

    const zev::HWND hwnd = tutorProgram.window();
    Rows expected = RequestRows(hwnd, kRequestMessage, kRequestWParam, c.received, "0x12345678");
    expected.push_back(Hex4(hwnd) + " received WM_USER+256 (0x0001, " + Hex8(lesson) + ") [sent]");
    EXPECT_TRUE(Recorded(sim::kWindowsCalls | sim::kEvents, expected));
    ASSERT_FALSE(tutorProgram.requests().empty());
    EXPECT_EQ(tutorProgram.requests().back(), (Request{kRequestWParam, c.received}));
  }
  EXPECT_EQ(tutorProgram.requests().size(), std::size(cases));
  EXPECT_EQ(program->instances().size(), 1U) << "a second tutor was started";
  EXPECT_EQ(zev::g_state.permissions.Count(), 1U) << "a request touched the stack";
  EXPECT_EQ(zev::g_state.hhkMouse, mouse);
}

TEST_F(TutorProgramTest, GoneTutorIsForgottenItsPermissionsPoppedAndTheTutorStartedAgain) {
  durizuz::Tutor& first = StartTutor();
  first.Push(0x0100, 0x0401);
  first.Push(0x0104, 0x0402);
  const zev::HWND gone = first.window();
  // Window and hooks are copied while they are set, because the request clears them and the
  // expected rows need the old values.
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  // Ending the task takes the window away but leaves the registration and both permissions behind
  // for the next request to find.
  sys().EndTask(first.task());  // without TUTOR_TERMINATE
  Mark();

  const zev::DWORD result = RunLesson("Again");

  ASSERT_EQ(program->instances().size(), 2U);
  durizuz::Tutor& second = program->Latest();
  EXPECT_EQ(result, second.task().instance()) << "the start's result, unchanged";
  const Rows start = StartRows("Again", result);
  // The order matters: the old hooks go before the new tutor starts, and its TUTOR_INITIALIZE
  // falls inside the running request, so the cleanup cannot wipe out the new registration.
  EXPECT_TRUE(Recorded(
      sim::kWindowsCalls | sim::kExportCalls,
      {"> TUTOR_RUNLESSON(" + zevtest::Far(lesson) + ")", "IsWindow(" + Hex4(gone) + ") -> 0",
       "UnhookWindowsHookEx(" + Hex8(mouse) + ") -> 1",
       "UnhookWindowsHookEx(" + Hex8(keyboard) + ") -> 1", start[0], start[1],
       "> TUTOR_INITIALIZE(" + Hex4(second.window()) + ", WM_USER+256, 0x0001)",
       "< TUTOR_INITIALIZE", "< TUTOR_RUNLESSON -> " + Hex4(result)}));
  EXPECT_EQ(LiveBlocks(), 0U) << "every record and node freed";
  EXPECT_EQ(second.lesson(), "Again");
}

TEST_F(TutorProgramTest, FailedStartAfterAGoneTutorLeavesTheLinkForgottenAndTheStackEmpty) {
  durizuz::Tutor& first = StartTutor();
  first.Push(0x0100, 0x0401);
  sys().DestroyWindow(first.window());
  // The failure is armed for the next WinExec, which is the one made by the request below.
  sys().faults().FailNext(sim::Service::WinExec);

  EXPECT_EQ(RunLesson("Again"), sim::kWinExecFailure);

  // Forgetting happens before the start and is not rolled back when the start fails, so a later
  // request finds no tutor registered.
  EXPECT_EQ(zev::g_state.hwndTutor, 0);
  EXPECT_EQ(zev::g_state.permissions.Count(), 0U);
  EXPECT_EQ(zev::g_state.hhkMouse, 0U);
  EXPECT_EQ(zev::g_state.hhkKeyboard, 0U);
  EXPECT_EQ(program->instances().size(), 1U);
}

TEST_F(TutorProgramTest, WithoutRegistrationEveryRequestStartsTheTutorAndLeavesTheStackAlone) {
  // Without this the first started tutor would register itself, and the second request would go to
  // it as a message.
  program->options().registerAtStart = false;
  // No tutor program is running yet, so the export is called directly on the fixture's tutor task.
  Call(*tutor, "TUTOR_PUSHPERMISSION", sim::Word{0x0100}, sim::Word{0x0040}, sim::Word{0x0401},
       sim::Word{0}, sim::Dword{0});
  Mark();

  const zev::DWORD first = RunLesson("One");
  const Rows firstRows = StartRows("One", first);
  const zev::DWORD second = RunLesson("Two");
  const Rows secondRows = StartRows("Two", second);

  // Neither request asks IsWindow or unhooks anything: having no registration is not treated as a
  // tutor that is gone, so the permission stays.
  EXPECT_TRUE(
      Recorded(sim::kWindowsCalls, {firstRows[0], firstRows[1], secondRows[0], secondRows[1]}));
  ASSERT_EQ(program->instances().size(), 2U);
  EXPECT_EQ(program->instances()[0]->lesson(), "One");
  EXPECT_EQ(program->instances()[1]->lesson(), "Two");
  EXPECT_NE(first, second);
  EXPECT_EQ(zev::g_state.permissions.Count(), 1U);
  EXPECT_EQ(zev::g_state.hwndTutor, 0);
}

}  // namespace
