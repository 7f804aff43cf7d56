// The timeline: script names beside handles, a call and the Windows calls it
// made one level deeper, its result on a closing row when anything happened
// meanwhile, and the input path under the step that caused it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner/parser.h"
#include "runner/session.h"
#include "tests/support/sequence.h"

namespace {

// The timeline's rows from the one that starts with `first` on, without the
// blank rows and the blanks that end a row.
zevtest::Rows RowsFrom(const std::string& timeline, const std::string& first) {
  zevtest::Rows rows;
  std::istringstream in(timeline);
  bool on = false;
  for (std::string row; std::getline(in, row);) {
    on = on || row.starts_with(first);
    row.erase(row.find_last_not_of(' ') + 1);
    if (on && !row.empty()) {
      rows.push_back(row);
    }
  }
  return rows;
}

TEST(Timeline, ShowsEachCallWithWhatItCausedAndNamesBesideHandles) {
  const runner::ParseResult parsed = runner::ParseScript(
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
      "expect result 0x0034\n",
      "story.zs");
  ASSERT_TRUE(parsed.script) << parsed.errors.front();
  std::ostringstream out;
  ASSERT_EQ(runner::RunScript(*parsed.script, out).ExitCode(), 0) << out.str();

  EXPECT_TRUE(zevtest::SequenceIs(
      RowsFrom(out.str(), "    7"),
      {
          "    7  tutor   TUTOR_PUSHPERMISSION(app.main 0x0020, tutor.main 0x0028, WM_USER+1, "
          "0x0000, 0x00000000)",
          "       tutor     GetProcAddress(ZEVEZERU *, \"HOOKMOUSEPROC\") -> *",
          "       tutor     SetWindowsHookEx(WH_MOUSE, HOOKMOUSEPROC *, ZEVEZERU *, 0x0000) -> "
          "mouse hook 0x00010000",
          "       tutor     GetProcAddress(ZEVEZERU *, \"HOOKKEYPROC\") -> *",
          "       tutor     SetWindowsHookEx(WH_KEYBOARD, HOOKKEYPROC *, ZEVEZERU *, 0x0000) -> "
          "keyboard hook 0x00020000",
          "       tutor   TUTOR_PUSHPERMISSION -> 1",
          "    8  tutor   TUTOR_INITIALIZE(tutor.main 0x0028, WM_USER+5, 0x0002) returns",
          "    9  user    activate app.main",
          "   10  user    press app.ok",
          "       app       mouse WM_LBUTTONDOWN for app.ok 0x0024",
          "       app         HOOKMOUSEPROC(HC_ACTION, WM_LBUTTONDOWN, *) from Windows",
          "       app           GetParent(app.ok 0x0024) -> app.main 0x0020",
          "       app           PostMessage(tutor.main 0x0028, WM_USER+1, 0x0000, 0x00000000) -> 1",
          "       app         HOOKMOUSEPROC -> 1",
          "       app       swallowed WM_LBUTTONDOWN",
          "       tutor     tutor.main 0x0028 received WM_USER+1 (0x0000, 0x00000000), posted",
          "   11          destroy app.ok",
          "   12  tutor   TUTOR_PUSHPERMISSION(app.ok (gone) 0x0024, 0x0000, 0x0000, 0x0000, "
          "0x00000000) -> 1",
          "   13  app     TUTOR_RUNLESSON(\"Hi(there)\")",
          "       app       IsWindow(tutor.main 0x0028) -> 1",
          "       app       SendMessage(tutor.main 0x0028, WM_USER+5, 0x0002, \"Hi\")",
          "       tutor       tutor.main 0x0028 received WM_USER+5 (0x0002, *), sent",
          "       app       SendMessage -> 0x00120034",
          "       app     TUTOR_RUNLESSON -> 0x0034",
          "   14          ok      expect result 0x0034",
          "== the expectation held",
      }));
}

TEST(Timeline, AProgramStartedByTheLibraryIsNamedAfterItsDeclaration) {
  const runner::ParseResult parsed = runner::ParseScript(
      "program DURIZUZ.EXE as tutor register=no\n"
      "task app\n"
      "load app\n"
      "lesson app \"One\"\n"
      "lesson app \"Two\"\n",
      "starts.zs");
  ASSERT_TRUE(parsed.script) << parsed.errors.front();
  std::ostringstream out;
  runner::RunScript(*parsed.script, out);

  EXPECT_TRUE(zevtest::SequenceIs(
      RowsFrom(out.str(), "    4"),
      {
          "    4  app     TUTOR_RUNLESSON(\"One\")",
          "       app       wsprintf(buffer, \"DURIZUZ.EXE \\\"%s\\\"\", *) -> \"DURIZUZ.EXE "
          "\\\"One\\\"\"",
          "       app       WinExec(\"DURIZUZ.EXE \\\"One\\\"\", SW_SHOW)",
          "       tutor       started tutor: DURIZUZ.EXE \"One\"",
          "       app       WinExec -> tutor *",
          "       app     TUTOR_RUNLESSON -> * (tutor)",
          "    5  app     TUTOR_RUNLESSON(\"Two\")",
          "       app       wsprintf(buffer, \"DURIZUZ.EXE \\\"%s\\\"\", *) -> \"DURIZUZ.EXE "
          "\\\"Two\\\"\"",
          "       app       WinExec(\"DURIZUZ.EXE \\\"Two\\\"\", SW_SHOW)",
          "       tutor#2     started tutor#2: DURIZUZ.EXE \"Two\"",
          "       app       WinExec -> tutor#2 *",
          "       app     TUTOR_RUNLESSON -> * (tutor#2)",
          "== no expectations",
      }));
}

}  // namespace
