// A run on Wine refuses, before anything runs, every statement that only the
// simulated Windows can carry out, naming its line and column; it accepts
// everything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/parser.h"
#include "runner/wine/sim_only.h"

namespace {

// Lines 1 to 6 of every case below.
constexpr const char* kPreamble =
    "task app\n"
    "window app.main\n"
    "window app.ok parent=app.main\n"
    "task tutor\n"
    "window tutor.main\n"
    "load tutor\n";

// `comparing`: for a run on both platforms.
std::vector<std::string> Refusals(const std::string& lines, bool comparing = false) {
  const std::string text = std::string(kPreamble) + lines;
  const runner::ParseResult parsed = runner::ParseScript(text, "s.zs");
  // A script that does not parse fails the test at this line, even where the caller expects the
  // empty list returned for it below.
  EXPECT_TRUE(parsed.script) << (parsed.errors.empty() ? "" : parsed.errors.front());
  return parsed.script ? runner::wine::SimulatedOnly(*parsed.script, text, comparing)
                       : std::vector<std::string>{};
}

// The text stops before the words shared by the refusals, which the loop appends; the reason that
// follows them is not compared.
struct Refused {
  std::string lines;  // from line 7 on
  std::string where;  // "line:column: error: WHAT runs only on the simulated Windows"
};

// Nothing is run here: a script is parsed and then checked, and a case must yield a single
// refusal, so its other lines and the preamble have to be accepted.
TEST(SimulatedOnly, EachStatementWineCannotCarryOutIsRefusedWhereItStands) {
  // The column is that of the word at fault: in "task small queue=2" the q is the 12th character.
  // Where the whole statement is refused, the column is 1, as for a second press while the first
  // button is still down; a button put down by a mouse line counts as well. For WM_MOUSEACTIVATE
  // the column is that of the message, not of expect.
  const std::vector<Refused> cases = {
      {"task small queue=2", "7:12: error: 'queue='"},
      {"window app.fixed handle=0x0100", "7:18: error: 'handle='"},
      {"call tutor HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN 0x00270010", "7:51: error: '0x00270010'"},
      {"call tutor HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN 0x0027:0010",
       "7:51: error: '0x0027:0010'"},
      {"call tutor TUTOR_INITIALIZE 0x0100 0 0", "7:29: error: '0x0100'"},
      {"call tutor HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN mousehook(0x0020)",
       "7:51: error: 'mousehook(0x0020)'"},
      {"mouse app.main WM_LBUTTONDBLCLK", "7:16: error: 'WM_LBUTTONDBLCLK'"},
      {"mouse app.main WM_MOUSEACTIVATE", "7:16: error: 'WM_MOUSEACTIVATE'"},
      {"mouse app.main WM_USER", "7:16: error: 'WM_USER'"},
      {"activate none\nkey A to=app", "8:7: error: 'to='"},
      {"press app.main\npress app.ok", "8:1: error: 'press'"},
      {"mouse app.main WM_RBUTTONDOWN\nclick app.ok button=right", "8:1: error: 'click'"},
      {"click app.main\nexpect no swallowed app.main WM_MOUSEACTIVATE",
       "8:30: error: 'expect swallowed' of WM_MOUSEACTIVATE"},
      {"click app.main\nexpect received app.main WM_MOUSEACTIVATE",
       "8:26: error: 'expect received' of WM_MOUSEACTIVATE"},
      {"click app.main\nexpect no received app.main WM_MOUSEACTIVATE",
       "8:29: error: 'expect received' of WM_MOUSEACTIVATE"},
  };
  for (const Refused& c : cases) {
    const std::vector<std::string> refusals = Refusals(c.lines + "\n");
    // The size is asserted before the first refusal is read, and a second refusal in a case fails
    // it too.
    ASSERT_EQ(refusals.size(), 1U) << c.lines;
    EXPECT_TRUE(
        refusals[0].starts_with("s.zs:" + c.where + " runs only on the simulated Windows: "))
        << refusals[0];
  }
}

// Many lines are near relatives of refused ones: mousehook(app.ok) names a declared window where
// mousehook(0x0020) gives a bare handle, and TUTOR_INITIALIZE takes 0 but not 0x0100. An address
// such as 0x00370010 is accepted as a lesson text though not as a mouse hook's argument. Keys
// differ from buttons: a second keydown without a keyup passes.
TEST(SimulatedOnly, EverythingElseRunsOnWine) {
  // Comparing with an empty list, not just its size, makes a failure print the refusals
  // themselves.
  EXPECT_EQ(Refusals("program DURIZUZ.EXE as durizuz reply=7 register=no\n"
                     "task peeker peeks=yes\n"
                     "hold tutor\n"
                     "pump tutor\n"
                     "load app\n"
                     "lesson app \"Basics(1)\"\n"
                     "lesson app null\n"
                     "lesson app 0x0037:0010\n"
                     "lesson app 0x99990000\n"
                     "call tutor TUTOR_PUSHPERMISSION app.ok tutor.main WM_USER+1 0 0\n"
                     "call tutor HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN mousehook(app.ok)\n"
                     "call tutor HOOKMOUSEPROC HC_ACTION WM_LBUTTONDOWN 0\n"
                     "call tutor LIBMAIN 0x0100 0 0 \"command line\"\n"
                     "call tutor TUTOR_RUNLESSON 0x00370010\n"
                     "call tutor LIBMAIN 0x0100 0 0 0x0037:0010\n"
                     "call tutor TUTOR_INITIALIZE 0 0 0\n"
                     "activate app.main\n"
                     "click app.ok button=right area=nc\n"
                     "dblclick app.main\n"
                     "press app.ok\n"
                     "release app.ok\n"
                     "release app.ok area=nc\n"
                     "mouse app.main WM_NCMBUTTONUP\n"
                     "mouse app.main WM_LBUTTONDOWN\n"
                     "mouse app.main WM_LBUTTONUP\n"
                     "mouse app.main WM_NCMOUSEMOVE\n"
                     "move app.main area=nc\n"
                     "key VK_RETURN\n"
                     "key B repeat=3\n"
                     "keydown A\n"
                     "keydown A\n"
                     "keyup A\n"
                     "keyup A\n"
                     "expect posted tutor.main WM_USER+1\n"
                     "fail PostMessage nth=2\n"
                     "fail AllocShared always\n"
                     "clear all\n"
                     "expect call GetParent\n"
                     "expect no call PostMessage\n"
                     "expect calls\n"
                     "end\n"
                     "on request durizuz\n"
                     "  call durizuz TUTOR_PUSHPERMISSION app.ok durizuz.main WM_USER+1 0 0\n"
                     "  destroy app.ok\n"
                     "  end durizuz\n"
                     "end\n"
                     "lesson app \"x\"\n"
                     "expect posted app.ok WM_USER+1\n"
                     "end tutor\n"
                     "expect no posted tutor.main\n"
                     "unload app\n"),
            std::vector<std::string>{});
}

// The same lines are checked twice, and the comparing flag alone decides whether they are refused.
TEST(SimulatedOnly, WhatOnlyTheSimulatedWindowsShowsIsCheckedThereInARunOnBoth) {
  const std::string lines =
      "call tutor TUTOR_POPPERMISSION\n"
      "expect loaded uses=1\n"
      "unload tutor\n"
      "expect unloaded\n"
      "click app.main\n"
      "expect passed app.main WM_MOUSEACTIVATE\n";
  const std::vector<std::string> alone = Refusals(lines);
  ASSERT_EQ(alone.size(), 3U);
  // Deduction turns the literals, which differ in length, into const char*, so the three pairs
  // have one type and can stand in one list.
  for (const auto& [refusal, where] :
       {std::pair(alone[0], "8:8: error: 'expect loaded'"),
        std::pair(alone[1], "10:8: error: 'expect unloaded'"),
        std::pair(alone[2], "12:24: error: 'expect passed' of WM_MOUSEACTIVATE")}) {
    EXPECT_TRUE(refusal.starts_with(std::string("s.zs:") + where)) << refusal;
  }
  EXPECT_EQ(Refusals(lines, true), std::vector<std::string>{});
}

TEST(SimulatedOnly, EveryRefusalOfAScriptIsNamed) {
  const std::vector<std::string> refusals = Refusals(
      "window app.fixed handle=0x0100\n"
      "lesson app \"x\"\n"
      "window app.other handle=0x0200\n");
  ASSERT_EQ(refusals.size(), 2U);
  EXPECT_TRUE(refusals[0].starts_with("s.zs:7:18: "));
  EXPECT_TRUE(refusals[1].starts_with("s.zs:9:18: "));
}

}  // namespace
