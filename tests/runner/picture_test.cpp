// The picture of a session: lanes for the user, each task and Windows; the
// marks a reader looks for (a swallowed press, a notification drawn to where
// it arrived, a heading's band, a failed expectation and the summary of a run
// that failed in red), a document whose text is escaped, and a long run cut
// to what a renderer draws.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runner/report/svg.h"
#include "runner/script/parser.h"
#include "runner/simulated/session.h"

namespace {

std::string Picture(const std::string& script) {
  const runner::ParseResult parsed = runner::ParseScript(script, "a<b>&.zs");
  EXPECT_TRUE(parsed.script) << parsed.errors.front();
  runner::SvgTimeline picture;
  runner::RowSink* const sinks[] = {&picture};
  runner::RunScript(*parsed.script, sinks);
  std::ostringstream out;
  picture.Write(out);
  return out.str();
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(Picture, DrawsTheLanesAndWhatAReaderLooksFor) {
  const std::string svg = Picture(
      "heading A click\n"
      "task app\n"
      "task tutor\n"
      "window app.main\n"
      "window tutor.main\n"
      "load tutor\n"
      "call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0\n"
      "activate app.main\n"
      "click app.main\n"
      "expect swallowed app.main WM_LBUTTONDOWN\n"
      "expect passed app.main WM_LBUTTONDOWN\n");
  // The heads of the four lanes, left to right.
  const std::size_t user = svg.find(">user</text>");
  const std::size_t app = svg.find(">app</text>");
  const std::size_t tutor = svg.find(">tutor</text>");
  const std::size_t windows = svg.find(">Windows</text>");
  ASSERT_NE(user, std::string::npos);
  ASSERT_NE(app, std::string::npos);
  ASSERT_NE(tutor, std::string::npos);
  ASSERT_NE(windows, std::string::npos);
  // The heading as a band, the user's click, the swallowed press as a red
  // cross, the notification drawn as an orange dashed arrow to the tutor.
  EXPECT_EQ(Count(svg, "fill=\"#e8f0fe\""), 1) << "the heading's band";
  EXPECT_EQ(Count(svg, "fill=\"#fce8e6\""), 1) << "the summary's band, red: one failed";
  EXPECT_NE(svg.find(">click app.main</text>"), std::string::npos);
  EXPECT_NE(svg.find("stroke=\"#d93025\" stroke-width=\"2.5\"/><text class=\"h\" x=\"190\""),
            std::string::npos)
      << "a cross on app's lane";
  EXPECT_NE(svg.find("stroke=\"#e37400\" stroke-width=\"1.3\" stroke-dasharray=\"5 3\""),
            std::string::npos);
  EXPECT_NE(svg.find(">tutor.main gets WM_USER+1 (posted)</text>"), std::string::npos);
  // One expectation held, one failed: green and red.
  EXPECT_NE(svg.find("fill=\"#188038\">ok: expect swallowed app.main WM_LBUTTONDOWN</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("fill=\"#d93025\">FAILED: expect passed app.main WM_LBUTTONDOWN: expected 1"),
            std::string::npos);
  // The file name is text, escaped.
  EXPECT_NE(svg.find("<title>Session a&lt;b&gt;&amp;.zs</title>"), std::string::npos);
}

TEST(Picture, AStartedProgramsLaneBeginsAtItsStartAndAnEndedOneEnds) {
  const std::string svg = Picture(
      "program DURIZUZ.EXE as tutor\n"
      "task app\n"
      "load app\n"
      "lesson app \"Basics\"\n"
      "end tutor\n");
  // The tutor's head is drawn where it starts, not among the heads at the top.
  const std::size_t head = svg.find(">tutor</text>");
  ASSERT_NE(head, std::string::npos);
  EXPECT_GT(head, svg.find(">Windows</text>"));
  EXPECT_NE(svg.find(">started DURIZUZ.EXE &quot;Basics&quot;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">tutor ended</text>"), std::string::npos);
}

TEST(Picture, ALongRunIsCutToWhatARendererCanDrawAndKeepsItsSummary) {
  const std::string svg = Picture(
      "task app\nwindow app.main\nload app\n"
      "repeat 2000\n  call app TUTOR_POPPERMISSION\nend\n"
      "expect result 0\n");
  const std::size_t at = svg.find("height=\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stoi(svg.substr(at + 8)), 32767) << "librsvg draws nothing taller";
  EXPECT_NE(svg.find("more rows left out: the text timeline has them all</text>"),
            std::string::npos);
  EXPECT_NE(svg.find(">the expectation held</text>"), std::string::npos);
}

}  // namespace
