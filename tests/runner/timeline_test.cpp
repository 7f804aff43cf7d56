// The timeline: script names beside handles, as they were when each row
// happened; a call and the Windows calls it made one level deeper, its result
// on a closing row when anything happened meanwhile; the input path under the
// step that caused it; a started program's instance named apart from its
// task; a runaway nesting cut short.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner/report/timeline.h"
#include "runner/script/parser.h"
#include "runner/simulated/session.h"
#include "tests/support/sequence.h"

namespace {

// The timeline's rows from the one that starts with `first` on, without the
// blank rows and the blanks that end a row.
zevtest::Rows RowsFrom(const std::string& timeline, const std::string& first) {
  // Once the first row matches, `on` stays set, so later rows are kept whatever they begin with.
  // An empty `first` matches the very first row and so keeps all the rows that are not blank.
  zevtest::Rows rows;
  std::istringstream in(timeline);
  bool on = false;
  for (std::string row; std::getline(in, row);) {
    on = on || row.starts_with(first);
    // For a row of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0: the whole
    // row is erased and the check below drops it.
    row.erase(row.find_last_not_of(' ') + 1);
    if (on && !row.empty()) {
      rows.push_back(row);
    }
  }
  return rows;
}

// Parses the script, runs it on the simulated Windows and returns the timeline's text. A script
// that does not parse fails the test here and gives an empty text, so the caller's comparison then
// lists each expected row as missing. errors.front() is evaluated only when the expectation fails.
std::string RunStory(const std::string& script) {
  const runner::ParseResult parsed = runner::ParseScript(script, "story.zs");
  EXPECT_TRUE(parsed.script) << parsed.errors.front();
  std::ostringstream out;
  if (parsed.script) {
    runner::RunScript(*parsed.script, out);
  }
  return out.str();
}

TEST(Timeline, ShowsEachCallWithWhatItCausedAndNamesBesideHandles) {
  const std::string out = RunStory(
      "task app\n"
      "window app.main\n"
      "window app.ok parent=app.main\n"
      "task tutor\n"
      "window tutor.main reply=0x00120034\n"
      "load tutor\n"
      "call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0\n"
      "call tutor TUTOR_INITIALIZE tutor.main WM_USER+5 2\n"
      "activate app.main\n"
      "press app.ok\n"
      "destroy app.ok\n"
      "call tutor TUTOR_PUSHPERMISSION app.ok 0 0 0 0\n"
      "lesson app \"Hi(there)\"\n"
      "expect result 0x0034\n");
  EXPECT_TRUE(zevtest::SequenceIs(
      RowsFrom(out, "    7"),
      {
          "    7  tutor   TUTOR_PUSHPERMISSION(app.main 0x0020, tutor.main 0x0028, WM_USER+1, "
          "0x0000, 0x00000000)",
          "       tutor     GetProcAddress(ZEVEZERU *, \"HOOKMOUSEPROC\") -> HOOKMOUSEPROC *",
          "       tutor     SetWindowsHookEx(WH_MOUSE, HOOKMOUSEPROC *, ZEVEZERU *, 0) -> "
          "mouse hook 0x00010000",
          "       tutor     GetProcAddress(ZEVEZERU *, \"HOOKKEYPROC\") -> HOOKKEYPROC *",
          "       tutor     SetWindowsHookEx(WH_KEYBOARD, HOOKKEYPROC *, ZEVEZERU *, 0) -> "
          "keyboard hook 0x00020000",
          "       tutor   TUTOR_PUSHPERMISSION -> 1",
          "    8  tutor   TUTOR_INITIALIZE(tutor.main 0x0028, WM_USER+5, 0x0002) returns",
          "    9  user    activate app.main",
          "   10  user    press app.ok",
          "       app       input mouse WM_LBUTTONDOWN (0x0000, 0x00000000) for app.ok 0x0024",
          "       app         HOOKMOUSEPROC(HC_ACTION, WM_LBUTTONDOWN, 0x0037:0010) from Windows",
          "       app           GetParent(app.ok 0x0024) -> app.main 0x0020",
          "       app           PostMessage(tutor.main 0x0028, WM_USER+1, 0x0000, 0x00000000) -> 1",
          "       app         HOOKMOUSEPROC -> 1",
          "       app       swallowed WM_LBUTTONDOWN for app.ok 0x0024",
          "       tutor     tutor.main 0x0028 received WM_USER+1 (0x0000, 0x00000000) [posted]",
          "   11          destroy app.ok",
          "   12  tutor   TUTOR_PUSHPERMISSION(app.ok (gone) 0x0024, 0, 0x0000, 0x0000, "
          "0x00000000) -> 1",
          "   13  app     TUTOR_RUNLESSON(\"Hi(there)\" 0x0037:0010)",
          "       app       IsWindow(tutor.main 0x0028) -> 1",
          "       app       SendMessage(tutor.main 0x0028, WM_USER+5, 0x0002, 0x0037:0010 \"Hi\")",
          "       tutor       tutor.main 0x0028 received WM_USER+5 (0x0002, 0x00370010) [sent]",
          "       app       SendMessage -> 0x00120034",
          "       app     TUTOR_RUNLESSON -> 0x0034",
          "   14          ok      expect result 0x0034",
          "== the expectation held",
      }));
}

TEST(Timeline, ARowShowsTheNameItsHandleHadWhenItHappened) {
  // The first tutor ends; the next request finds its window gone and starts a
  // second one, whose window gets the same value in the same step. Handle 0
  // is written 0: no hook is installed when the keyboard procedure passes on.
  const std::string out = RunStory(
      "program DURIZUZ.EXE as tutor\n"
      "task app\n"
      "window app.main\n"
      "load app\n"
      "lesson app \"One\"\n"
      "end tutor\n"
      "lesson app \"Two\"\n"
      "call app HOOKKEYPROC HC_ACTION VK_RETURN 0\n");
  // Both tutor windows have the value 0x0024, so only the name tells them apart: tutor.main while
  // the first lives, tutor.main (gone) once it has ended, tutor#2.main after the second start.
  // What a started program does stands inside WinExec, before its closing row. The 17 is the
  // length of the formatted command: 11 for DURIZUZ.EXE, a blank, two quotes and the three letters
  // of the lesson.
  EXPECT_TRUE(zevtest::SequenceIs(
      RowsFrom(out, "    5"),
      {
          "    5  app     TUTOR_RUNLESSON(\"One\" 0x0037:0010)",
          "       app       wsprintf(\"DURIZUZ.EXE \\\"%s\\\"\", 0x0037:0010) -> 17 \"DURIZUZ.EXE "
          "\\\"One\\\"\"",
          "       app       WinExec(\"DURIZUZ.EXE \\\"One\\\"\", SW_SHOW)",
          "       tutor       started \"DURIZUZ.EXE \\\"One\\\"\" show SW_SHOW as task tutor *",
          "       tutor         TUTOR_INITIALIZE(tutor.main 0x0024, WM_USER+256, 0x0001) returns",
          "       app       WinExec -> tutor instance *",
          "       app     TUTOR_RUNLESSON -> tutor instance *",
          "    6          end tutor",
          "       tutor     task tutor * ended",
          "    7  app     TUTOR_RUNLESSON(\"Two\" 0x0037:0010)",
          "       app       IsWindow(tutor.main (gone) 0x0024) -> 0",
          "       app       wsprintf(\"DURIZUZ.EXE \\\"%s\\\"\", 0x0037:0010) -> 17 \"DURIZUZ.EXE "
          "\\\"Two\\\"\"",
          "       app       WinExec(\"DURIZUZ.EXE \\\"Two\\\"\", SW_SHOW)",
          "       tutor#2     started \"DURIZUZ.EXE \\\"Two\\\"\" show SW_SHOW as task tutor#2 *",
          "       tutor#2       TUTOR_INITIALIZE(tutor#2.main 0x0024, WM_USER+256, 0x0001) returns",
          "       app       WinExec -> tutor#2 instance *",
          "       app     TUTOR_RUNLESSON -> tutor#2 instance *",
          "    8  app     HOOKKEYPROC(HC_ACTION, VK_RETURN, 0x00000000)",
          "       app       GetActiveWindow() -> tutor#2.main 0x0024",
          "       app       GetParent(tutor#2.main 0x0024) -> 0",
          "       app       CallNextHookEx(0, HC_ACTION, 0x000D, 0x00000000) -> 0",
          "       app     HOOKKEYPROC -> 0",
          "== no expectations",
      }));
}

TEST(Timeline, ARunawayNestingIsCutAfterADepthWithTheCountLeftOut) {
  // The records are made by hand and flushed straight into a timeline, with no script run. The
  // name book stays empty, so the task is written by its value, 0x0027.
  runner::NameBook names;
  runner::Timeline timeline(names, {});
  std::ostringstream out;
  runner::TextTimeline text(out);
  timeline.AddSink(text);
  std::vector<sim::Record> records;
  // Six levels past the limit: with a limit of 24 the depths run from 0 to 30, and 25 to 30 are
  // the six rows left out.
  const std::size_t deepest = runner::Timeline::kMaxDepth + 6;
  for (std::size_t depth = 0; depth <= deepest; ++depth) {
    sim::Record r;
    r.kind = sim::RecordKind::Event;
    r.event = sim::EventKind::TaskEnded;
    r.task = 0x27;
    r.depth = static_cast<std::uint16_t>(depth);
    records.push_back(r);
  }
  // A shallow record after the deep ones checks that the cut ends with the nesting: the count is
  // written first, then this row appears as usual.
  records.push_back(records.front());  // back at the top
  timeline.Flush(records);

  // Each row: the task column, two blanks for each level, the text.
  const std::string deepest_shown =
      "       0x0027  " + std::string(2 * runner::Timeline::kMaxDepth, ' ') + "task 0x0027 ended";
  // The 15 blanks stand for the task column, which this row leaves empty: seven blanks, the six
  // characters of 0x0027 and two more. The text then starts at the indent of the deepest level
  // shown. The 6 and the 24 are written out, so a change of kMaxDepth needs a change here too.
  const std::string cut = std::string(15 + 2 * runner::Timeline::kMaxDepth, ' ') +
                          "... 6 rows nested deeper than 24 levels left out";
  const zevtest::Rows rows = RowsFrom(out.str(), "");
  // Depths 0 to 24 give 25 rows, the cut one and the return to the top another: 27, or kMaxDepth +
  // 3. The assertion stops the test on fewer rows, which keeps the indexes below in range.
  ASSERT_EQ(rows.size(), runner::Timeline::kMaxDepth + 3);
  EXPECT_EQ(rows[runner::Timeline::kMaxDepth], deepest_shown);
  EXPECT_EQ(rows[runner::Timeline::kMaxDepth + 1], cut);
  EXPECT_EQ(rows.back(), "       0x0027  task 0x0027 ended");
}

}  // namespace
