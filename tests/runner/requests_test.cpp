// on request TASK ... end: lines that run while the tutor handles a lesson
// request sent to it. They run inside the send, in the tutor's task alone; a
// block that no request reaches fails; a request made inside the block runs
// the block armed inside it, never the same block again; a tutor that quits
// there replies first.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner/script/parser.h"
#include "runner/simulated/session.h"

namespace {

// Lines 1 to 6: a registered tutor and an application that asks it.
constexpr const char* kPreamble =
    "program DURIZUZ.EXE as tutor reply=7\n"
    "task app\n"
    "window app.main\n"
    "load app\n"
    "lesson app \"Start\"\n"
    "activate app.main\n";

runner::RunResult RunLines(const std::string& lines, std::string* timeline = nullptr) {
  const runner::ParseResult parsed = runner::ParseScript(std::string(kPreamble) + lines, "s.zs");
  EXPECT_TRUE(parsed.script.has_value()) << parsed.errors.front();
  std::ostringstream out;
  const runner::RunResult result = runner::RunScript(*parsed.script, out);
  if (timeline != nullptr) {
    *timeline = out.str();
  }
  return result;
}

TEST(Requests, TheBlockRunsInsideTheSendAndItsLinesCheckWhatHappenedThere) {
  std::string timeline;
  const runner::RunResult result = RunLines(
      "on request tutor\n"                            // 7
      "  expect received tutor.main WM_USER+256 1\n"  // 8: since the step began
      "  expect lesson \"Two\"\n"                     // 9
      "  call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0\n"
      "  expect result 1\n"     // 11: the push's result
      "  expect no received\n"  // 12: since the push
      "end\n"
      "lesson app \"Two\"\n"  // 14
      "expect result 7\n"     // 15: the reply, after the block
      "expect state permissions 1\n"
      "expect calls\n"  // the push's calls inside the send
      "  IsWindow tutor.main\n"
      "  SendMessage tutor.main WM_USER+256 1 \"Two\"\n"
      "  GetProcAddress\n"
      "  SetWindowsHookEx WH_MOUSE\n"
      "  GetProcAddress\n"
      "  SetWindowsHookEx WH_KEYBOARD\n"
      "end\n",
      &timeline);
  EXPECT_EQ(result.messages, std::vector<std::string>{}) << timeline;
  EXPECT_EQ(result.expectations, 7U);
  // The block's lines stand inside the request on the timeline.
  EXPECT_NE(timeline.find("    7  tutor         on request tutor\n"
                          "    8                ok      expect received"),
            std::string::npos)
      << timeline;
}

TEST(Requests, WhatGoesWrongInsideABlock) {
  struct Case {
    std::string lines;  // from line 7 on
    std::vector<std::string> messages;
    int exit;
  };
  const std::vector<Case> cases = {
      // No request reaches the tutor during the step the block waits for.
      {"on request tutor\n  call tutor TUTOR_POPPERMISSION\nend\ncall app TUTOR_LOCKKEYS 1\n",
       {"s.zs:7: expectation failed: on request tutor: no lesson request reached tutor during "
        "line 10"},
       1},
      // Two blocks for one request: the second waits in vain.
      {"on request tutor\nend\non request tutor\nend\nlesson app \"x\"\n",
       {"s.zs:9: expectation failed: on request tutor: no lesson request reached tutor during "
        "line 11"},
       1},
      // Keys go to the active window's task, which waits for the reply.
      {"on request tutor\n  key A\nend\nlesson app \"x\"\n",
       {"s.zs:8: error: the key would go to the active window app.main, whose task waits for "
        "tutor's reply"},
       2},
      // A tutor that quits in its request replies, and is gone once the request returns.
      {"on request tutor\n  end tutor\nend\nlesson app \"x\"\nexpect result 7\ncall tutor "
       "TUTOR_POPPERMISSION\n",
       {"s.zs:12: error: task tutor has ended"},
       2},
  };
  for (const Case& c : cases) {
    std::string timeline;
    const runner::RunResult result = RunLines(c.lines, &timeline);
    EXPECT_EQ(result.messages, c.messages) << c.lines << timeline;
    EXPECT_EQ(result.ExitCode(), c.exit) << c.lines;
  }
}

TEST(Requests, ARequestInsideTheBlockRunsOnlyTheBlockArmedInsideIt) {
  std::string timeline;
  const runner::RunResult result = RunLines(
      "on request tutor\n"
      "  on request tutor\n"
      "    call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+2 0 0\n"
      "  end\n"
      "  lesson tutor \"Inner\"\n"  // runs the inner block
      "  expect lesson \"Inner\"\n"
      "  expect state permissions 1\n"
      "  lesson tutor \"Plain\"\n"  // no block left: the tutor just replies
      "  expect result 7\n"
      "  expect state permissions 1\n"
      "end\n"
      "lesson app \"Outer\"\n"
      "expect result 7\n"
      "repeat 3\n"  // a block in a loop is armed each time
      "  on request tutor\n"
      "    call tutor TUTOR_POPPERMISSION\n"
      "  end\n"
      "  lesson app \"Again\"\n"
      "end\n"
      "expect state permissions 0\n"
      "expect state hhkMouse 0\n",
      &timeline);
  EXPECT_EQ(result.messages, std::vector<std::string>{}) << timeline;
  EXPECT_EQ(result.expectations, 7U);
}

}  // namespace
