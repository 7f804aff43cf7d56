// Running scripts: a failed expectation names its file and line and makes the
// run exit 1; a step that cannot be carried out stops the run with exit 2; a
// malformed script runs nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/parser.h"
#include "runner/session.h"

namespace {

// Lines 1 to 7: a watched application window and its tutor.
constexpr const char* kPreamble =
    "task app\n"
    "task tutor\n"
    "window app.main\n"
    "window tutor.main\n"
    "load tutor\n"
    "call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 7 0\n"
    "activate app.main\n";

runner::RunResult RunLines(const std::string& lines) {
  const runner::ParseResult parsed = runner::ParseScript(std::string(kPreamble) + lines, "s.zs");
  EXPECT_TRUE(parsed.script.has_value()) << parsed.errors.front();
  std::ostringstream timeline;
  return runner::RunScript(*parsed.script, timeline);
}

struct Failing {
  std::string lines;    // from line 8 on
  std::string message;  // the one failure
};

TEST(Expectations, AFailureNamesItsLineAndWhatWasSeenInstead) {
  const std::vector<Failing> cases = {
      {"click app.main\nexpect no posted",
       "s.zs:9: expectation failed: expect no posted: expected 0 notification posted, saw 1; "
       "this step had: PostMessage(tutor.main 0x0024, 0x0401, 0x0007, 0x00000000) -> 1"},
      {"click app.main\nexpect received tutor.main WM_USER+2",
       "s.zs:9: expectation failed: expect received tutor.main WM_USER+2: expected 1 message "
       "received matching (tutor.main 0x0024, 0x0402), saw 0; this step had: app.main 0x0020 "
       "received WM_LBUTTONUP (0x0000, 0x00000000) [input]; tutor.main 0x0024 received 0x0401 "
       "(0x0007, 0x00000000) [posted]"},
      {"key A\nexpect swallowed app.main WM_KEYDOWN times=2",
       "s.zs:9: expectation failed: expect swallowed app.main WM_KEYDOWN times=2: expected 2 "
       "message swallowed matching (app.main 0x0020, WM_KEYDOWN), saw 1; this step had: "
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
      {"expect state permissions 2",
       "s.zs:8: expectation failed: expect state permissions 2: permissions is 1, expected 2"},
      {"expect state hwndTutor tutor.main",
       "s.zs:8: expectation failed: expect state hwndTutor tutor.main: hwndTutor is 0, "
       "expected tutor.main 0x0024"},
      {"expect state hhkMouse not 0x00010000",
       "s.zs:8: expectation failed: expect state hhkMouse not 0x00010000: hhkMouse is 65536, "
       "expected not 65536"},
  };
  for (const Failing& c : cases) {
    const runner::RunResult result = RunLines(c.lines + "\n");
    EXPECT_EQ(result.ExitCode(), 1) << c.lines;
    EXPECT_EQ(result.failed, 1U) << c.lines;
    EXPECT_EQ(result.messages, std::vector<std::string>{c.message});
  }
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
  ASSERT_EQ(result.messages.size(), 2U);
  EXPECT_TRUE(result.messages[0].starts_with("s.zs:9: expectation failed: expect no posted:"));
  EXPECT_TRUE(result.messages[1].starts_with("s.zs:12: expectation failed: expect result 0:"));
  EXPECT_EQ(result.ExitCode(), 1);
}

TEST(Expectations, AStepThatCannotBeCarriedOutStopsTheRun) {
  const std::vector<Failing> cases = {
      {"program DURIZUZ.EXE as t\ncall t TUTOR_LOCKKEYS 0",
       "s.zs:9: error: task t has not started"},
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
    const runner::RunResult result = RunLines(c.lines + "\nexpect no posted\n");
    EXPECT_TRUE(result.error) << c.lines;
    EXPECT_EQ(result.ExitCode(), 2) << c.lines;
    EXPECT_EQ(result.expectations, 0U) << "the run went on after the error";
    EXPECT_EQ(result.messages, std::vector<std::string>{c.message});
  }
}

// ---- The program -----------------------------------------------------------------

struct Exit {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Exit RunProgram(const std::string& name, const std::string& script) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + name;
  std::ofstream(path) << script;
  const std::string command =
      std::string(ZEV_RUNNER) + " " + path + " >" + path + ".out 2>" + path + ".err";
  const int status = std::system(command.c_str());
  return Exit{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(path + ".out"),
              Slurp(path + ".err")};
}

TEST(Program, AFailedExpectationExitsOneAndNamesFileAndLine) {
  const Exit run =
      RunProgram("failing.zs", std::string(kPreamble) + "expect state permissions 0\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("failing.zs:8: expectation failed: expect state permissions 0: "
                         "permissions is 1, expected 0\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("FAILED  expect state permissions 0"), std::string::npos) << run.out;
}

TEST(Program, AMalformedScriptRunsNothing) {
  const Exit run = RunProgram("malformed.zs", std::string(kPreamble) + "clik app.main\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "") << "nothing may run before the whole script is read";
  EXPECT_NE(run.err.find("malformed.zs:8:1: error: unknown statement 'clik'"), std::string::npos)
      << run.err;
}

TEST(Program, AScriptWhoseExpectationsHoldExitsZero) {
  const Exit run =
      RunProgram("holding.zs", std::string(kPreamble) + "expect state permissions 1\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
