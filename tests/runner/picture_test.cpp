// The picture of a session: lanes for the user, each task and Windows; the
// marks a reader looks for (a swallowed press, a notification drawn to where
// it arrived, a heading's band, a failed expectation and the summary of a run
// that failed in red), a document whose text is escaped, every label whole
// and between its lanes, and a long run cut to what a renderer draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  EXPECT_NE(svg.find("stroke=\"#d93025\" stroke-width=\"2.5\"/><text x=\"190\""), std::string::npos)
      << "a cross on app's lane";
  EXPECT_NE(svg.find("stroke=\"#e37400\" stroke-width=\"1.3\" stroke-dasharray=\"5 3\""),
            std::string::npos);
  EXPECT_NE(svg.find(">tutor.main gets WM_USER+1 (posted)</text>"), std::string::npos);
  // One expectation held, one failed: green and red.
  EXPECT_NE(
      svg.find("class=\"h\" fill=\"#188038\">ok: expect swallowed app.main WM_LBUTTONDOWN</text>"),
      std::string::npos);
  EXPECT_NE(
      svg.find(
          "class=\"h\" fill=\"#d93025\">FAILED: expect passed app.main WM_LBUTTONDOWN: expected 1"),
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

// Every text element: where it starts, and its text as drawn (unescaped).
struct Drawn {
  int x;
  std::string text;
};
std::vector<Drawn> Texts(const std::string& svg) {
  static const std::regex element("<text x=\"(\\d+)\"[^>]*>([^<]*)</text>");
  std::vector<Drawn> texts;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
       it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[2];
    for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"},
                                    std::pair{"&quot;", "\""}, std::pair{"&amp;", "&"}}) {
      for (std::size_t at = text.find(entity); at != std::string::npos;
           at = text.find(entity, at + 1)) {
        text.replace(at, std::string_view(entity).size(), c);
      }
    }
    texts.push_back(Drawn{std::stoi((*it)[1]), text});
  }
  return texts;
}

TEST(Picture, EveryLabelIsWholeAndStaysLeftOfWindowsLane) {
  const std::string svg = Picture(
      "heading A heading long enough to need a second line in a picture of two tasks, which is "
      "what this one is, and then some more words to be sure\n"
      "task app\n"
      "task tutor\n"
      "window app.main\n"
      "window tutor.main\n"
      "load tutor\n"
      "call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0x1234 0x56789ABC\n"
      "activate app.main\n"
      "click app.main\n");
  const std::vector<Drawn> texts = Texts(svg);
  const auto windows =
      std::find_if(texts.begin(), texts.end(), [](const Drawn& d) { return d.text == "Windows"; });
  ASSERT_NE(windows, texts.end());
  std::string all;
  for (const Drawn& d : texts) {
    all += d.text.substr(d.text.find_first_not_of(' ')) + " ";
    EXPECT_EQ(d.text.find("..."), std::string::npos) << d.text;
    // A label of a lane (the user's lane is at 64) ends before Windows' lane;
    // the rows across the picture start left of the user's lane.
    if (d.x > 64 && d.x < windows->x) {
      EXPECT_LE(d.x + static_cast<double>(d.text.size()) * 6.7, windows->x) << d.text;
    }
  }
  for (const char* whole : {
           "SetWindowsHookEx(WH_MOUSE, HOOKMOUSEPROC, ZEVEZERU, 0) -> mouse hook ",
           "TUTOR_PUSHPERMISSION(app.main, tutor.main, WM_USER+1, 0x1234, 0x56789ABC) ",
           "CallNextHookEx(mouse hook, HC_ACTION, WM_LBUTTONUP, 0x0037:0010) -> 0 ",
           "and then some more words to be sure ",
       }) {
    EXPECT_NE(all.find(whole), std::string::npos) << whole << " in " << all;
  }
}

TEST(Picture, ASecondRunFollowsTheFirstUnderABandThatNamesIt) {
  runner::SvgTimeline picture;
  for (const char* title : {"s.zs", "s.zs on Wine"}) {
    runner::TimelineRow row;
    row.kind = runner::TimelineRow::Kind::Title;
    row.text = title;
    picture.Row(row);
  }
  std::ostringstream out;
  picture.Write(out);
  EXPECT_NE(out.str().find("<title>Session s.zs</title>"), std::string::npos);
  EXPECT_NE(out.str().find(">Session s.zs on Wine</text>"), std::string::npos);
}

TEST(Picture, ALongRunIsCutToWhatARendererCanDrawAndKeepsItsSummary) {
  // More rows of one line each than are kept, and fewer rows of many lines
  // each, which would be too tall.
  std::string longNote = "note";
  for (int i = 0; i < 60; ++i) {
    longNote += " word";  // three lines across the picture
  }
  longNote += "\n";
  for (const std::string& loop :
       {std::string("repeat 2000\n  call app TUTOR_POPPERMISSION\n"), "repeat 1000\n" + longNote}) {
    const std::string svg = Picture("task app\nwindow app.main\nload app\n" + loop +
                                    "end\ncall app TUTOR_POPPERMISSION\nexpect result 0\n");
    const std::size_t at = svg.find("height=\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::stoi(svg.substr(at + 8)), 32767) << "librsvg draws nothing taller";
    EXPECT_NE(svg.find("more rows left out: the text timeline has them all</text>"),
              std::string::npos);
    EXPECT_NE(svg.find(">the expectation held</text>"), std::string::npos);
  }
}

}  // namespace
