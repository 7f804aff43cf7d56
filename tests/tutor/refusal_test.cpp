// Lesson texts the library refuses, and texts it passes on unchanged.
#include <gtest/gtest.h>

#include <string>

#include "frame/exports.h"
#include "frame/tutor_state.h"
#include "tests/tutor/tutor_link_fixture.h"

namespace {

using zevtest::Hex4;
using zevtest::Rows;
using zevtest::TutorProgramTest;

// A registered window that is gone and a permission on the stack: a text that
// is read at all would make the library forget the tutor and pop.
TEST_F(TutorProgramTest, TextThatCannotBeReadIsRefusedBeforeAnythingHappens) {
  durizuz::Tutor& t = StartTutor();
  t.Push(0x0100, 0x0401);
  const zev::HWND registered = zev::g_state.hwndTutor;
  sys().DestroyWindow(t.window());

  // The string is placed in a task that then ends, which leaves a far pointer into a freed
  // segment.
  sim::Task& ended = sys().CreateTask("ENDED");
  const zev::FARPTR stale = ended.PutString("lesson");
  sys().EndTask(ended);
  // Four exclamation marks that end the application's data segment, no NUL.
  const zev::FARPTR unterminated = zev::MakeFarPtr(app->dataSelector(), sim::Task::kDataBytes - 4);
  // Each byte 0x21 is an exclamation mark, so a rewrite begun before the missing NUL was noticed
  // would show up in the final read as 0x27, the apostrophe.
  sys().memory().WriteDword(unterminated, 0x21212121);

  const struct {
    const char* what;
    zev::FARPTR text;
  } cases[] = {
      {"null", 0},
      {"freed segment", stale},
      {"past the end of its segment", zev::MakeFarPtr(app->dataSelector(), 0xFFF0)},
      {"no NUL before the end of its segment", unterminated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mark();
    EXPECT_EQ(RunLessonAt(c.text), zev::kLessonRefused);
    // The empty list means that not even IsWindow was called, so the refusal comes before the
    // library looks at the registration.
    EXPECT_TRUE(Recorded(sim::kWindowsCalls | sim::kHeapCalls, {}));
    EXPECT_EQ(zev::g_state.hwndTutor, registered);
    EXPECT_EQ(zev::g_state.permissions.Count(), 1U);
  }
  EXPECT_EQ(sys().memory().ReadDword(unterminated), 0x21212121U) << "the text was rewritten";
  EXPECT_EQ(program->instances().size(), 1U);
}

// The text has 150 + 1 + 49 + 5 = 205 characters. The mark becomes an apostrophe and the
// parenthesis cuts off "(tail", leaving 200: acceptable in a message, too long for the command
// line.
TEST_F(TutorProgramTest, LongTextGoesWholeAsAMessageButIsRefusedOnTheStartPath) {
  const std::string text = std::string(150, 'x') + "!" + std::string(49, 'y') + "(tail";
  const std::string rewritten = std::string(150, 'x') + "'" + std::string(49, 'y');
  durizuz::Tutor& t = StartTutor();

  EXPECT_EQ(RunLesson(text), durizuz::kDefaultReply);
  ASSERT_EQ(t.requests().size(), 1U);
  EXPECT_EQ(t.requests()[0].text, rewritten);

  // The permission gives the second request something to pop, which makes the forgetting visible
  // as two unhook calls.
  t.Push(0x0100, 0x0401);
  sys().DestroyWindow(t.window());
  Mark();
  EXPECT_EQ(RunLesson(text), zev::kLessonRefused);

  EXPECT_TRUE(
      Recorded(sim::kWindowsCalls, {"IsWindow(" + Hex4(t.window()) + ") -> 0",
                                    "UnhookWindowsHookEx(*) -> 1", "UnhookWindowsHookEx(*) -> 1"}))
      << "the gone tutor is forgotten, then nothing is formatted or started";
  // The refused request has still rewritten the caller's buffer; the extra byte compared is the
  // NUL written over the parenthesis.
  EXPECT_EQ(LessonBytes(rewritten.size() + 1), rewritten + '\0');
  EXPECT_EQ(zev::g_state.hwndTutor, 0);
  EXPECT_EQ(program->instances().size(), 1U);
}

TEST_F(TutorProgramTest, PercentSignsAndQuotesReachTheCommandLineAndTheTutorUnchanged) {
  // The percent sequences would be altered if the lesson were used as a format instead of as its
  // argument. The inner quotes survive because the lesson runs to the last quote.
  const std::string text = R"(50% "off" %s %d %%)";

  const zev::DWORD result = RunLesson(text);

  EXPECT_TRUE(Recorded(sim::kWindowsCalls, StartRows(text, result)));
  EXPECT_EQ(program->Latest().lesson(), text);
}

}  // namespace
