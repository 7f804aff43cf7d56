// --on both: what the two platforms showed, step by step, and the first
// difference between them; rows that differ only in what one platform alone
// has (its own coordinates, addresses, activation) are no difference.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner/compare/observations.h"
#include "runner/script/parser.h"
#include "runner/simulated/session.h"

namespace {

using runner::Observation;
using runner::Observations;
using runner::StepObservations;
using Kind = Observation::Kind;

// `how` is the way the message came: "posted", "sent" or "input". It decides what is compared: the
// cases below let wParam and lParam differ for input but not for a posted message.
Observation Received(std::string window, zev::UINT msg, std::uint32_t wParam, std::uint32_t lParam,
                     std::string how) {
  Observation o;
  o.kind = Kind::Received;
  o.window = std::move(window);
  o.msg = msg;
  o.wParam = wParam;
  o.lParam = lParam;
  o.how = std::move(how);
  return o;
}

Observation Result(std::uint32_t value, bool start = false) {
  Observation o;
  o.kind = Kind::Result;
  o.value = value;
  // A result of two bytes is printed with four hexadecimal digits, as BothSidesArePrinted expects:
  // 1 as 0x0001.
  o.bytes = 2;
  o.start = start;
  return o;
}

// For the rows that are told apart by their text, a started program or a lesson. `show` is the
// same in all of them, so it never makes the difference.
Observation Text(Kind kind, std::string text) {
  Observation o;
  o.kind = kind;
  o.text = std::move(text);
  o.show = zev::SW_SHOW;
  return o;
}

// One of the library's Windows calls, as the comparison sees it.
Observation CallRow(sim::Service service, std::string compared) {
  Observation o;
  o.kind = Kind::Call;
  // The service is needed besides the text: by it the comparison can leave out a call that is each
  // platform's own, such as AllocShared.
  o.call.service = service;
  o.compared = std::move(compared);
  return o;
}

// A click on the application whose press was swallowed: the tutor's
// notification and the application's release.
// The click's notification, and the release its hook passes on.
Observation Post() {
  // The same notification that Click() has the tutor receive: WM_USER is 0x0400, so WM_USER+1 is
  // the message 0x0401, with wParam 1 and lParam 2.
  return CallRow(sim::Service::PostMessage,
                 "PostMessage(tutor.main, WM_USER+1, 0x0001, 0x00000002) -> 1");
}
Observation PassOn() {
  return CallRow(sim::Service::CallNextHookEx,
                 "CallNextHookEx(mouse hook, HC_ACTION, WM_LBUTTONUP, 0) -> 0");
}

StepObservations Click() {
  return StepObservations{12,
                          false,
                          {Post(), Received("tutor.main", 0x0401, 1, 2, "posted"), PassOn(),
                           Received("app.main", zev::WM_LBUTTONUP, 0, 0, "input")}};
}

struct Case {
  std::string what;
  StepObservations wine;   // the simulated side is Click()
  std::string difference;  // its first line; empty when they agree
};

TEST(Comparison, TheFirstDifferenceIsNamedWithItsLineAndBothSides) {
  runner::Script script;
  script.file = "s.zs";
  // A step at the same line as Click(), so that only its rows can make a difference.
  auto with = [](std::vector<Observation> rows) {
    return StepObservations{12, false, std::move(rows)};
  };
  const Observation up = Received("app.main", zev::WM_LBUTTONUP, 0, 0, "input");
  // Calls and messages are compared apart: in the second case both calls come before the
  // notification and the sides still agree, while the two calls swapped with each other differ.
  // When the release is swallowed, a call and a message are both missing, and the message is the
  // one named.
  const std::vector<Case> cases = {
      {"the same", Click(), ""},
      {"input with the platform's own wParam and lParam",
       with({Post(), PassOn(), Received("tutor.main", 0x0401, 1, 2, "posted"),
             Received("app.main", zev::WM_LBUTTONUP, 0x0001, 0x00500010, "input")}),
       ""},
      {"activation outside the hook, and a move on the way to the click",
       with({Received("app.main", zev::WM_MOUSEMOVE, 0, 0, "input"),
             Received("app.main", zev::WM_MOUSEACTIVATE, 0, 0, "sent"), Post(),
             Received("tutor.main", 0x0401, 1, 2, "posted"), PassOn(), up}),
       ""},
      {"another notification",
       with({Post(), Received("tutor.main", 0x0401, 1, 3, "posted"), PassOn(), up}),
       "s.zs:12: the simulated Windows and Wine differ: tutor.main received"},
      {"a notification missing", with({Post(), PassOn(), up}),
       "s.zs:12: the simulated Windows and Wine differ: tutor.main received"},
      {"the release swallowed", with({Post(), Received("tutor.main", 0x0401, 1, 2, "posted")}),
       "s.zs:12: the simulated Windows and Wine differ: app.main received"},
      {"a program started as well",
       with({Post(), Received("tutor.main", 0x0401, 1, 2, "posted"), PassOn(), up,
             Text(Kind::Started, "DURIZUZ.EXE \"x\"")}),
       "s.zs:12: the simulated Windows and Wine differ: programs started"},
      {"the calls in another order",
       with({PassOn(), Received("tutor.main", 0x0401, 1, 2, "posted"), Post(), up}),
       "s.zs:12: the simulated Windows and Wine differ: the library's Windows calls"},
      {"a call more",
       with({CallRow(sim::Service::GetParent, "GetParent(app.main) -> 0"), Post(),
             Received("tutor.main", 0x0401, 1, 2, "posted"), PassOn(), up}),
       "s.zs:12: the simulated Windows and Wine differ: the library's Windows calls"},
      {"an allocation is each platform's own",
       with({CallRow(sim::Service::AllocShared, "AllocShared(24) -> block 7"), Post(),
             Received("tutor.main", 0x0401, 1, 2, "posted"), PassOn(), up}),
       ""},
  };
  for (const Case& c : cases) {
    const auto difference = runner::FirstDifference(script, {Click()}, {c.wine});
    // Only the first line is checked here; the rows of both sides follow it. No difference gives
    // the empty string, which is what the agreeing cases expect.
    const std::string first = difference ? difference->substr(0, difference->find('\n')) : "";
    EXPECT_EQ(first, c.difference) << c.what;
  }
}

TEST(Comparison, BothSidesArePrinted) {
  runner::Script script;
  script.file = "s.zs";
  // The simulated run is the first argument and Wine's the second; swapped, the two values would
  // be printed under each other's names.
  const auto difference = runner::FirstDifference(script, {StepObservations{7, false, {Result(1)}}},
                                                  {StepObservations{7, false, {Result(0)}}});
  ASSERT_TRUE(difference);
  EXPECT_EQ(*difference,
            "s.zs:7: the simulated Windows and Wine differ: the result\n"
            "  simulated Windows: 0x0001\n"
            "  Wine:              0x0000\n"
            "  it is the first step compared");
}

TEST(Comparison, ResultsOfAStartAgreeWhateverInstanceTheyName) {
  runner::Script script;
  StepObservations simulated{9, false, {Result(0x00A6), Text(Kind::Started, "DURIZUZ.EXE \"x\"")}};
  StepObservations wine{9, false, {Result(33), Text(Kind::Started, "DURIZUZ.EXE \"x\"")}};
  // Marking comes before comparing and is done on each side by itself: it is what lets 0x00A6
  // (166) and 33 pass as equal, both being at least 32 in a step where a program started.
  runner::MarkStarts(simulated);
  runner::MarkStarts(wine);
  EXPECT_FALSE(runner::FirstDifference(script, {simulated}, {wine}));
  // A result of 2 with no program started is a refusal, so it must not pass for a start.
  const StepObservations failed{9, false, {Result(2)}};
  EXPECT_TRUE(runner::FirstDifference(script, {simulated}, {failed}));
}

// A result is a start, and agrees with any other start, only from 32 on and
// only in a step where a program started; otherwise two results differ by
// their values.
TEST(Comparison, TwoStartsAreToldApartByTheirResults) {
  struct Start {
    const char* what;
    std::uint32_t simulated;
    std::uint32_t wine;
    bool started;  // on both sides
    bool differ;
  };
  // 32 and 31 stand on either side of the limit. The third case has a program started on both
  // sides, so only the result of 31 can make it differ; the last has results that would pass as
  // starts, but no program.
  const std::vector<Start> cases = {
      {"two starts", 0x00A6, 33, true, false},
      {"the least instance and another", 32, 33, true, false},
      {"a start and a refusal just below 32", 0x00A6, 31, true, true},
      {"two results above 31 where nothing started", 0x00A6, 33, false, true},
  };
  runner::Script script;
  for (const Start& c : cases) {
    StepObservations simulated{9, false, {Result(c.simulated)}};
    StepObservations wine{9, false, {Result(c.wine)}};
    if (c.started) {
      // The started program is added after the result here, while the simulated run below lists it
      // before, so marking must not depend on the order of the rows.
      simulated.rows.push_back(Text(Kind::Started, "DURIZUZ.EXE \"x\""));
      wine.rows.push_back(Text(Kind::Started, "DURIZUZ.EXE \"x\""));
    }
    runner::MarkStarts(simulated);
    runner::MarkStarts(wine);
    EXPECT_EQ(runner::FirstDifference(script, {simulated}, {wine}).has_value(), c.differ) << c.what;
  }
}

TEST(Comparison, ARunThatStoppedEarlyDiffers) {
  runner::Script script;
  script.file = "s.zs";
  // The first steps agree and the second has no counterpart on Wine. The difference is placed at
  // the line of the step that is missing, 12, as both steps are Click().
  const auto difference = runner::FirstDifference(script, {Click(), Click()}, {Click()});
  ASSERT_TRUE(difference);
  EXPECT_EQ(*difference,
            "s.zs:12: the simulated Windows and Wine differ: one run stopped before this step\n"
            "  the one step before it agrees");
}

TEST(Comparison, RunsThatAgreeSayWhatWasComparedAndADifferenceHowMuchAgreedBeforeIt) {
  runner::Script script;
  script.file = "s.zs";
  // One result, one program and one lesson, with no message and no call, so its share of the
  // totals is easily told from that of Click().
  const StepObservations start{
      5,
      false,
      {Result(0x00A6), Text(Kind::Started, "DURIZUZ.EXE \"x\""), Text(Kind::Lesson, "x")}};
  const runner::Comparison agreed =
      runner::CompareRuns(script, {Click(), start, Click()}, {Click(), start, Click()});
  EXPECT_FALSE(agreed.difference);
  // Two clicks give 2 x 2 = 4 messages and 2 x 2 = 4 calls; the start between them gives the three
  // other counts. One run's rows are counted, not both runs' together.
  EXPECT_EQ(agreed.Agreement(),
            "the simulated Windows and Wine agree on all 3 steps: 1 result, 4 messages received, "
            "1 program started, 1 lesson, 4 Windows calls of the library");
  // A single step has its own wording, "the one step", and a count of zero is still listed.
  EXPECT_EQ(runner::CompareRuns(script, {start}, {start}).Agreement(),
            "the simulated Windows and Wine agree on the one step: 1 result, 0 messages "
            "received, 1 program started, 1 lesson, 0 Windows calls of the library");

  // The third step is empty on Wine. The fourth is alike on both sides but comes after the
  // difference, so it is not counted: `steps` is 2, the steps that agreed before it.
  const runner::Comparison differed =
      runner::CompareRuns(script, {Click(), start, Click(), Click()},
                          {Click(), start, StepObservations{12, false, {}}, Click()});
  ASSERT_TRUE(differed.difference);
  EXPECT_TRUE(differed.difference->ends_with("\n  the 2 steps before it agree"))
      << *differed.difference;
  EXPECT_EQ(differed.steps, 2U);
}

// What a run on the simulated Windows shows, step by step.
TEST(Comparison, TheSimulatedRunIsObservedStepByStep) {
  // Eight statements make eight steps, declarations included, so seen[4] is the lesson and seen[7]
  // the click. The permission pushed for app.main is what makes the click's press a notification
  // to the tutor, with the 7 and 0 given here.
  const runner::ParseResult parsed = runner::ParseScript(
      "program DURIZUZ.EXE as tutor\n"
      "task app\n"
      "window app.main\n"
      "load app\n"
      "lesson app \"Basics\"\n"
      "call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 7 0\n"
      "activate app.main\n"
      "click app.main\n",
      "s.zs");
  ASSERT_TRUE(parsed.script);
  Observations seen;
  runner::RunOptions options;
  // The run writes through this pointer, so `seen` must outlive it.
  options.observations = &seen;
  std::ostringstream timeline;
  ASSERT_EQ(runner::RunScript(*parsed.script, timeline, options).ExitCode(), 0);
  ASSERT_EQ(seen.size(), 8U);  // one for each step
  const StepObservations& lesson = seen[4];
  // An assertion that stops the test, since the rows are indexed below.
  ASSERT_EQ(lesson.rows.size(), 5U);
  // The calls without the platform's own values: the text's address, and an
  // instance handle for the start.
  EXPECT_EQ(lesson.rows[0].kind, Kind::Call);
  // 20 is the length of the formatted text: 11 for the program's name, 1 for the space and 8 for
  // the quoted "Basics". The 0 takes the place of the text's address.
  EXPECT_EQ(lesson.rows[0].compared,
            "wsprintf(\"DURIZUZ.EXE \\\"%s\\\"\", 0) -> 20 \"DURIZUZ.EXE \\\"Basics\\\"\"");
  EXPECT_EQ(lesson.rows[1].compared, "WinExec(\"DURIZUZ.EXE \\\"Basics\\\"\", SW_SHOW) -> a start");
  EXPECT_EQ(lesson.rows[2].kind, Kind::Started);
  EXPECT_EQ(lesson.rows[2].text, "DURIZUZ.EXE \"Basics\"");
  EXPECT_EQ(lesson.rows[3].kind, Kind::Result);
  // The run has marked its own start; MarkStarts is not called by this test.
  EXPECT_TRUE(lesson.rows[3].start);
  EXPECT_EQ(lesson.rows[4].kind, Kind::Lesson);
  EXPECT_EQ(lesson.rows[4].text, "Basics");
  std::vector<std::string> click;
  for (const Observation& o : seen[7].rows) {
    // Any kind not named here is written as "received", so a row of an unexpected kind still shows
    // in the list and fails the comparison.
    const char* kind = o.kind == Kind::Swallowed ? "swallowed"
                       : o.kind == Kind::Passed  ? "passed"
                       : o.kind == Kind::Call    ? "call"
                                                 : "received";
    // Messages appear as decimal numbers: 513 is WM_LBUTTONDOWN, 514 is WM_LBUTTONUP and 1025 is
    // WM_USER+1. The notification is posted during the press but received last, after the
    // application has had its release.
    click.push_back(std::string(kind) + " " +
                    (o.kind == Kind::Call ? o.compared : o.window + " " + std::to_string(o.msg)));
  }
  // The names of the hook and the windows, not their handles; the hook's
  // record is each platform's own.
  EXPECT_EQ(click,
            (std::vector<std::string>{
                "call PostMessage(tutor.main, WM_USER+1, 0x0007, 0x00000000) -> 1",
                "swallowed app.main 513",
                "call CallNextHookEx(mouse hook, HC_ACTION, WM_LBUTTONUP, 0) -> 0",
                "passed app.main 514", "received app.main 514", "received tutor.main 1025"}));
}

}  // namespace
