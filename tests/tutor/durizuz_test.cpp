// DURIZUZ.EXE as the other programs see it: its command line, its start, its
// window.
#include <gtest/gtest.h>

#include "frame/tutor_state.h"
#include "tests/tutor/tutor_link_fixture.h"

namespace {

using zevtest::TutorProgramTest;

// Checks the tutor program in two steps: the parser that takes a lesson out of a command line,
// then a started tutor, which must register its window with the library and collect posted
// notifications when pumped.
TEST(DurizuzCommandLine, LessonIsEverythingBetweenTheFirstAndTheLastQuote) {
  const struct {
    const char* line;
    const char* lesson;
  } cases[] = {
      {R"(DURIZUZ.EXE "Intro")", "Intro"},
      {R"(DURIZUZ.EXE "say "hi" now")", R"(say "hi" now)"},
      {R"(DURIZUZ.EXE "")", ""},
      {R"(DURIZUZ.EXE "unclosed)", ""},
      {"DURIZUZ.EXE", ""},
  };
  // Quotes inside the lesson survive, as in say "hi" now. With a single quote, first and last
  // coincide, so the lesson is empty.
  for (const auto& c : cases) {
    EXPECT_EQ(durizuz::LessonFromCommandLine(c.line), c.lesson) << c.line;
  }
}

TEST_F(TutorProgramTest, StartedTutorShowsItsWindowRegistersItAndRecordsOnlyNotifications) {
  durizuz::Tutor& t = StartTutor("Intro");

  EXPECT_EQ(t.show(), zev::SW_SHOW);
  EXPECT_EQ(sys().GetActiveWindow(), t.window());
  EXPECT_EQ(zev::g_state.hwndTutor, t.window());
  EXPECT_EQ(zev::g_state.msgTutor, durizuz::kRequestMessage);
  EXPECT_EQ(zev::g_state.wParamTutor, durizuz::kRequestWParam);

  sys().PostMessage(t.window(), 0x0401, 7, 0x00010002);
  sys().PostMessage(t.window(), 0x0010, 0, 0);  // a system message, not a notification
  // Two messages were posted, but the count covers just the one recorded.
  EXPECT_EQ(t.Pump(), 1U);
  EXPECT_EQ(t.notifications(), (std::vector<durizuz::Notification>{{0x0401, 7, 0x00010002}}));
}

}  // namespace
