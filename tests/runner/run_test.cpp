// Running scripts: a failed expectation names its file and line and makes the
// run exit 1; a step that cannot be carried out stops the run with exit 2; a
// malformed script runs nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/script/parser.h"
#include "runner/simulated/session.h"
#include "tests/runner/preamble.h"

namespace {

// Lines 1 to 7: a watched application window and its tutor.
constexpr const char* kPreamble = runnertest::kWatchedApp;

runner::RunResult RunLines(const std::string& lines) {
  const runner::ParseResult parsed = runner::ParseScript(std::string(kPreamble) + lines, "s.zs");
  EXPECT_TRUE(parsed.script.has_value()) << parsed.errors.front();
  std::ostringstream timeline;
  return runner::RunScript(*parsed.script, timeline);
}

// The lines carry no closing newline, since the loop that runs them adds it. The message is
// compared whole, from the s.zs:LINE prefix on. The test of steps that stop the run uses the same
// pair, with the error in place of the failure.
struct Failing {
  std::string lines;    // from line 8 on
  std::string message;  // the one failure
};

// The expected values rest on what the preamble leaves behind: one permission pushed and both
// hooks set, so a pop returns 1 and makes two UnhookWindowsHookEx calls. The high-word cases
// differ in the high word alone: cut to 16 bits, 0x00010001 would match the result 0x00000001.
TEST(Expectations, AFailureNamesItsLineAndWhatWasSeenInstead) {
  // A message gives the place, the statement as written, what was expected and what was seen. The
  // list after "this step had" holds what the step did of the kind asked about: a missing passed
  // WM_LBUTTONDOWN lists the WM_LBUTTONUP that was passed on. With nothing of that kind, as when
  // no program started, the list is left out. A calls block fails at the line of its expect calls,
  // here 9, and cites the inner line that differed, 10 for its first call.
  const std::vector<Failing> cases = {
      {"click app.main\nexpect no posted",
       "s.zs:9: expectation failed: expect no posted: expected 0 notifications posted, saw 1; "
       "this step had: PostMessage(tutor.main 0x0024, WM_USER+1, 0x0007, 0x00000000) -> 1"},
      {"click app.main\nexpect received tutor.main WM_USER+2",
       "s.zs:9: expectation failed: expect received tutor.main WM_USER+2: expected 1 message "
       "received matching (tutor.main 0x0024, WM_USER+2), saw 0; this step had: app.main 0x0020 "
       "received WM_LBUTTONUP (0x0000, 0x00000000) [input]; tutor.main 0x0024 received "
       "WM_USER+1 (0x0007, 0x00000000) [posted]"},
      {"key A\nexpect swallowed app.main WM_KEYDOWN times=2",
       "s.zs:9: expectation failed: expect swallowed app.main WM_KEYDOWN times=2: expected 2 "
       "messages swallowed matching (app.main 0x0020, WM_KEYDOWN), saw 1; this step had: "
       "swallowed WM_KEYDOWN for app.main 0x0020; swallowed WM_KEYUP for app.main 0x0020"},
      {"click app.main\nexpect passed app.main WM_LBUTTONDOWN",
       "s.zs:9: expectation failed: expect passed app.main WM_LBUTTONDOWN: expected 1 message "
       "passed on matching (app.main 0x0020, WM_LBUTTONDOWN), saw 0; this step had: passed on "
       "WM_LBUTTONUP for app.main 0x0020"},
      {"lesson tutor \"Basics\"\nexpect started \"DURIZUZ.EXE \\\"Basics\\\"\"",
       "s.zs:9: expectation failed: expect started \"DURIZUZ.EXE \\\"Basics\\\"\": expected 1 "
       "program started matching (\"DURIZUZ.EXE \\\"Basics\\\"\"), saw 0"},
      {"call tutor TUTOR_POPPERMISSION\nexpect result 0",
       "s.zs:9: expectation failed: expect result 0: the result is 0x0001 (1), expected 0x0000 "
       "(0)"},
      {"lesson tutor \"Basics\"\nexpect result above 31",
       "s.zs:9: expectation failed: expect result above 31: the result is 0x0002 (2), expected "
       "above 0x001F (31)"},
      // At the boundary, below and above are strict; a 32-bit result and an
      // lParam are compared whole, their high word too.
      {"lesson tutor \"Basics\"\nexpect result below 2",
       "s.zs:9: expectation failed: expect result below 2: the result is 0x0002 (2), expected "
       "below 0x0002 (2)"},
      {"lesson tutor \"Basics\"\nexpect result above 2",
       "s.zs:9: expectation failed: expect result above 2: the result is 0x0002 (2), expected "
       "above 0x0002 (2)"},
      {"expect state permissions below 1",
       "s.zs:8: expectation failed: expect state permissions below 1: permissions is 1, expected "
       "below 1"},
      {"expect state permissions above 1",
       "s.zs:8: expectation failed: expect state permissions above 1: permissions is 1, expected "
       "above 1"},
      {"call tutor HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN mousehook(app.main)\n"
       "expect result 0x00010001",
       "s.zs:9: expectation failed: expect result 0x00010001: the result is 0x00000001 (1), "
       "expected 0x00010001 (65537)"},
      {"click app.main\nexpect posted tutor.main WM_USER+1 7 0x00010000",
       "s.zs:9: expectation failed: expect posted tutor.main WM_USER+1 7 0x00010000: expected 1 "
       "notification posted matching (tutor.main 0x0024, WM_USER+1, 0x0007, 0x00010000), saw 0; "
       "this step had: PostMessage(tutor.main 0x0024, WM_USER+1, 0x0007, 0x00000000) -> 1"},
      {"expect state permissions 2",
       "s.zs:8: expectation failed: expect state permissions 2: permissions is 1, expected 2"},
      {"expect state hwndTutor tutor.main",
       "s.zs:8: expectation failed: expect state hwndTutor tutor.main: hwndTutor is 0, "
       "expected tutor.main 0x0024"},
      {"expect state hhkMouse not 0x00010000",
       "s.zs:8: expectation failed: expect state hhkMouse not 0x00010000: hhkMouse is 65536, "
       "expected not 65536"},
      // The library's Windows calls: the first that differs, or how many more or fewer.
      {"click app.main\nexpect calls\n  PostMessage tutor.main WM_USER+2\nend",
       "s.zs:9: expectation failed: expect calls: call 1: expected PostMessage tutor.main "
       "WM_USER+2 (line 10), saw PostMessage(tutor.main 0x0024, WM_USER+1, 0x0007, 0x00000000) -> "
       "1"},
      {"click app.main\nexpect calls\n  PostMessage\nend",
       "s.zs:9: expectation failed: expect calls: saw more calls than the 1 expected; call 2: "
       "CallNextHookEx(mouse hook 0x00010000, HC_ACTION, WM_LBUTTONUP, 0x0037:0010) -> 0"},
      {"call tutor TUTOR_POPPERMISSION\nexpect calls\n  UnhookWindowsHookEx mouse\n  "
       "UnhookWindowsHookEx keyboard\n  UnhookWindowsHookEx\nend",
       "s.zs:9: expectation failed: expect calls: call 3: expected UnhookWindowsHookEx (line 12), "
       "saw no more calls (2 in all)"},
      {"call tutor TUTOR_POPPERMISSION\nexpect calls\n  UnhookWindowsHookEx keyboard\nend",
       "s.zs:9: expectation failed: expect calls: call 1: expected UnhookWindowsHookEx keyboard "
       "(line 10), saw UnhookWindowsHookEx(mouse hook 0x00010000) -> 1"},
      {"key A\nexpect call GetActiveWindow result=tutor.main",
       "s.zs:9: expectation failed: expect call GetActiveWindow result=tutor.main: expected 1 "
       "GetActiveWindow call, saw 0; this step had: GetActiveWindow() -> app.main 0x0020; "
       "GetActiveWindow() -> app.main 0x0020"},
      {"click app.main\nexpect no call PostMessage * WM_USER+1",
       "s.zs:9: expectation failed: expect no call PostMessage * WM_USER+1: expected 0 "
       "PostMessage calls, saw 1; this step had: PostMessage(tutor.main 0x0024, WM_USER+1, 0x0007, "
       "0x00000000) -> 1"},
      // The caller's text, and the library's uses.
      {"lesson app \"Hi! (x)\"\nexpect text \"Hi! (x)\"",
       "s.zs:9: expectation failed: expect text \"Hi! (x)\": the text is \"Hi' \\x00x)\""},
      {"expect loaded uses=2",
       "s.zs:8: expectation failed: expect loaded uses=2: the library is loaded, used 1"},
      {"unload tutor\nexpect loaded",
       "s.zs:9: expectation failed: expect loaded: the library is not loaded"},
      {"expect unloaded",
       "s.zs:8: expectation failed: expect unloaded: the library is loaded, used 1"},
  };
  // A fresh run for each case keeps hooks, permissions and the active window of one case out of
  // the next.
  for (const Failing& c : cases) {
    const runner::RunResult result = RunLines(c.lines + "\n");
    // Exit 1 also shows that the run reached its end, since a run stopped by an error exits 2.
    EXPECT_EQ(result.ExitCode(), 1) << c.lines;
    EXPECT_EQ(result.failed, 1U) << c.lines;
    // Comparing the whole vector catches a surplus message as well as a wrong one, and needs no
    // index into a list that may be empty.
    EXPECT_EQ(result.messages, std::vector<std::string>{c.message});
  }
}

// Just inside each boundary that the table above steps over.
TEST(Expectations, TheComparisonsHoldJustInsideTheirBoundaries) {
  // The lesson's result is 2 and the permission count 1, so below 3, above 1, below 2 and above 0
  // hold by one step each. The hook's result 0x00000001 and the posted lParam 0x00000000 are the
  // values that the table sets against numbers with a different high word.
  const runner::RunResult result = RunLines(
      "lesson tutor \"Basics\"\n"
      "expect result below 3\n"
      "expect result above 1\n"
      "expect state permissions below 2\n"
      "expect state permissions above 0\n"
      "call tutor HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN mousehook(app.main)\n"
      "expect result 0x00000001\n"
      "expect result below 0x00010000\n"
      "click app.main\n"
      "expect posted tutor.main WM_USER+1 7 0x00000000\n");
  // Counting the expectations shows that the seven were really evaluated; a run that skipped them
  // would also report no messages.
  EXPECT_EQ(result.expectations, 7U);
  EXPECT_EQ(result.messages, std::vector<std::string>{});
  EXPECT_EQ(result.ExitCode(), 0);
}

TEST(Expectations, EveryFailureIsReportedAndTheRunGoesOn) {
  const runner::RunResult result = RunLines(
      "click app.main\n"
      "expect no posted\n"  // 9: fails
      "expect received tutor.main WM_USER+1 7\n"
      "call tutor TUTOR_POPPERMISSION\n"
      "expect result 0\n"  // 12: fails
      "expect state permissions 0\n");
  EXPECT_EQ(result.expectations, 4U);
  EXPECT_EQ(result.failed, 2U);
  // The size is asserted because the next lines index into the messages, which stand in script
  // order.
  ASSERT_EQ(result.messages.size(), 2U);
  // The prefix is enough here, since the table above checks the full wording.
  EXPECT_TRUE(result.messages[0].starts_with("s.zs:9: expectation failed: expect no posted:"));
  EXPECT_TRUE(result.messages[1].starts_with("s.zs:12: expectation failed: expect result 0:"));
  EXPECT_EQ(result.ExitCode(), 1);
}

// An error outranks a failed expectation in the exit code, but the failure counted before it is
// kept.
TEST(Expectations, ARunThatStopsAfterAFailedExpectationExitsTwo) {
  const runner::RunResult result =
      RunLines("expect state permissions 2\nunload tutor\ncall tutor TUTOR_LOCKKEYS 0\n");
  EXPECT_EQ(result.failed, 1U);
  EXPECT_TRUE(result.error);
  EXPECT_EQ(result.ExitCode(), 2);
}

// These scripts parse without errors, so what is wrong with them comes to light while they run.
TEST(Expectations, AStepThatCannotBeCarriedOutStopsTheRun) {
  const std::vector<Failing> cases = {
      {"program DURIZUZ.EXE as t\ncall t TUTOR_LOCKKEYS 0",
       "s.zs:9: error: task t has not started: it is a program, which a lesson request starts "
       "(lesson TASK \"TEXT\")"},
      {"activate none\nkey A",
       "s.zs:9: error: no window is active: say which task takes the key "
       "with to=TASK"},
      {"unload tutor\ncall tutor TUTOR_LOCKKEYS 0", "s.zs:9: error: the library is not loaded"},
      {"unload tutor\nexpect state permissions 0",
       "s.zs:9: error: TutorState lives only while the library is loaded"},
      {"program DURIZUZ.EXE as t\nlesson app \"x\"\nend t\nclick t.main",
       "s.zs:11: error: window t.main is gone"},
  };
  for (const Failing& c : cases) {
    // The added expect no posted is a marker: a run that went on past the error would evaluate it
    // and raise the count from zero.
    const runner::RunResult result = RunLines(c.lines + "\nexpect no posted\n");
    EXPECT_TRUE(result.error) << c.lines;
    EXPECT_EQ(result.ExitCode(), 2) << c.lines;
    EXPECT_EQ(result.expectations, 0U) << "the run went on after the error";
    EXPECT_EQ(result.messages, std::vector<std::string>{c.message});
  }
}

}  // namespace

namespace {

// Binary mode keeps the bytes as they are, line endings included. A file that cannot be opened
// gives an empty string, which the caller notices when its search for a line finds nothing.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(ZEV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Examples, TheRefusedTextsWouldBeCaughtIfTheyReachedTheTutor) {
  // With the tutor still registered, the long text goes to it as a message:
  // the expectations of the refusal must then fail, not hold by chance.
  std::string script = ReadSource("examples/lesson-routes.zs");
  const std::string unregister = "call tutor TUTOR_INITIALIZE 0 0 0\n";
  // The search runs from the end, so the last such line is taken out and earlier ones stay.
  const std::size_t at = script.rfind(unregister);
  // Without this check, a script that no longer holds the line would make replace throw, as npos
  // lies past its end.
  ASSERT_NE(at, std::string::npos);
  script.replace(at, unregister.size(), "\n");  // the same line numbers
  const runner::ParseResult parsed = runner::ParseScript(script, "lesson-routes.zs");
  ASSERT_TRUE(parsed.script) << parsed.errors.front();
  std::ostringstream timeline;
  const runner::RunResult result = runner::RunScript(*parsed.script, timeline);
  EXPECT_EQ(result.ExitCode(), 1);
  // Two messages are needed for the indexing below; the timeline is printed if there are fewer, to
  // show what the run did.
  ASSERT_GE(result.messages.size(), 2U) << timeline.str();
  // The lesson expectation comes before the calls expectation in the messages, and parts of the
  // text are searched for, which leaves the line number and the rest of the long title open.
  EXPECT_NE(result.messages[0].find("expect no lesson: the tutor got 1 lesson(s) \"A lesson title"),
            std::string::npos)
      << result.messages[0];
  // The block expects 0 calls, so the first call seen, IsWindow, is already one too many.
  EXPECT_NE(
      result.messages[1].find("expect calls: saw more calls than the 0 expected; call 1: IsWindow"),
      std::string::npos)
      << result.messages[1];
}

}  // namespace
