// What the reports of a step on Wine add up to: records nested under the
// export calls they happened in, whichever process made them, and the
// observations its expectations read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/wine/protocol.h"
#include "runner/wine/step_reports.h"

namespace {

using runner::Observation;
using runner::wine::Process;
using runner::wine::Report;
using Kind = Observation::Kind;

// The name book below is filled with these same handles; with others, a record's task would not be
// found under its name.
constexpr zev::HTASK kApp = 0x0020;
constexpr zev::HTASK kTutor = 0x00FC;

// The order matters, because reports and calls name their process by its index here: 0 is the
// application, 1 the tutor.
std::vector<Process> Processes() {
  Process app;
  app.name = "app";
  app.handle = kApp;
  Process tutor;
  tutor.name = "tutor";
  tutor.handle = kTutor;
  tutor.program = true;
  return {app, tutor};
}

// The first word says what kind of report it is and the rest are its values, numbers as text and
// strings as x with their bytes in hex. The ticks rise through the lists below, which stand in the
// order things happened.
Report Said(std::int64_t ticks, std::size_t process, std::vector<std::string> words) {
  return Report{ticks, process, std::move(words)};
}

// Both parts are taken while the Assembly is alive, since AssembleOf builds it locally and it is
// gone on return.
struct Assembled {
  runner::StepObservations step;
  std::vector<std::string> rows;  // "depth task text" of each record
};

// A step's reports fed in turns, each with the call it may hold; between two
// turns, `between` runs (a request's lines nest there).
class Assembly {
 public:
  Assembly() : timeline_(names_, runner::TimelineOptions{}) {
    // Addresses are then shown as one number, such as 0x0067FAFC, and not as a segment and an
    // offset.
    names_.flatPointers = true;
    // These are the window handles that the reports carry as 0x54 and 0x68, so the rows show
    // app.main and tutor.main.
    names_.windows.Set(0x0054, 0, "app.main");
    names_.windows.Set(0x0068, 0, "tutor.main");
    names_.tasks.Set(kApp, 0, "app");
    names_.tasks.Set(kTutor, 0, "tutor");
  }

  runner::wine::StepAssembler& assembler() { return assembler_; }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    // Each with the names as they were at its record, as the timeline shows
    // it: a call's texts are named only while it runs.
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const sim::Record& r = records_[i];
      // The depth stands first, so a comparison of rows checks the nesting together with the text.
      rows.push_back(std::to_string(r.depth) + " " + names_.TaskColumn(r.task, 0) + " " +
                     sim::Text(r, runner::NamesAt(names_, i)));
    }
    return rows;
  }

 private:
  // The order of these members matters: they are constructed as declared, and the assembler comes
  // last because it is built from the four above it. It adds to records_ on each feed, which is
  // where Rows reads from.
  std::vector<Process> processes_ = Processes();
  runner::NameBook names_;
  runner::Timeline timeline_;
  std::vector<sim::Record> records_;
  runner::wine::StepAssembler assembler_{processes_, names_, timeline_, records_};
};

// The whole step is fed in one turn and observed from row 0, so nothing is cut off. The moves flag
// goes to both calls, and the call is null for a step that made none.
Assembled AssembleOf(bool moves, const std::vector<Report>& reports, runner::wine::CallMade* call) {
  Assembly a;
  a.assembler().Feed(reports, moves, call);
  return Assembled{a.assembler().Observe(7, moves, 0, call), a.Rows()};
}

// The tutor's reports at ticks 100 to 130 fall between the application's enter and leave, so they
// land at depth 1 although another process made them.
TEST(StepReports, AProgramStartedDuringACallIsNestedUnderIt) {
  runner::wine::CallMade call;
  // Process and ordinal tie this call to the application's enter and leave reports with ordinal 5;
  // the tutor's own call in between has ordinal 6.
  call.process = 0;
  call.ordinal = 5;
  // The text belongs to argument 0 and is shown in front of its pointer.
  call.texts = {{0, "\"Basics\""}};
  call.result = 33;
  // Two bytes make the result show as four digits, 0x0021 for 33.
  call.resultBytes = 2;
  const Assembled a =
      AssembleOf(false,
                 {Said(100, 0, {"enter", "5", "0x00B80640"}),
                  Said(100, 1,
                       {"started",
                        "x445552495A555A2E45584520224261736963732"
                        "2",
                        "5"}),
                  Said(110, 1, {"lesson", "x426173696373"}),
                  Said(120, 1, {"enter", "6", "0x68", "0x500", "0x1"}),
                  Said(130, 1, {"leave", "6", "0x0"}), Said(140, 0, {"leave", "5", "0x21"})},
                 &call);
  // Six reports give five rows: the lesson report makes no row and appears among the observations
  // instead.
  EXPECT_EQ(a.rows,
            (std::vector<std::string>{
                "0 app > TUTOR_RUNLESSON(\"Basics\" 0x00B80640)",
                "1 tutor started \"DURIZUZ.EXE \\\"Basics\\\"\" show SW_SHOW as task tutor 0x00FC",
                "1 tutor > TUTOR_INITIALIZE(tutor.main 0x0068, WM_USER+256, 0x0001)",
                "1 tutor < TUTOR_INITIALIZE",
                "0 app < TUTOR_RUNLESSON -> 0x0021",
            }));
  const std::vector<Observation>& rows = a.step.rows;
  // The result comes first although its report came last, and the tutor's own TUTOR_INITIALIZE
  // adds no result.
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].kind, Kind::Result);
  EXPECT_TRUE(rows[0].start) << "33 after a start is a start";
  EXPECT_EQ(rows[1].kind, Kind::Started);
  EXPECT_EQ(rows[1].show, 5U);
  EXPECT_EQ(rows[2].kind, Kind::Lesson);
  EXPECT_EQ(rows[2].text, "Basics");
}

// The library's Windows calls, as the test flavour reports them: nested
// under the export call they happened in, naming what they returned, and
// those of a hook procedure left out with the move it decided.
TEST(StepReports, TheLibrarysCallsAreNestedAndNameWhatTheyReturn) {
  // Names are learnt on the way, so the order counts. GetProcAddress returns 0x6A5E1620 for
  // HOOKMOUSEPROC, which lets SetWindowsHookEx show that address by name; the handle it returns,
  // 0x20072, is then shown as the mouse hook in CallNextHookEx. A hook's calls are reported before
  // the input they decided, so whether they belong to a move is known only when that input report
  // arrives.
  const std::vector<Report> reports = {
      Said(10, 1, {"enter", "1", "0x54", "0x68", "0x401", "0x0", "0x0"}),
      Said(11, 1, {"service", "GetProcAddress", "0", "w:0x6A5E", "x484F4F4B4D4F55534550524F43"}),
      Said(12, 1, {"served", "GetProcAddress", "0x6A5E1620", "-"}),
      Said(13, 1,
           {"service", "SetWindowsHookEx", "0", "w:0x7", "l:0x6A5E1620", "w:0x6A5E", "w:0x0", "-"}),
      Said(14, 1, {"served", "SetWindowsHookEx", "0x20072", "-"}),
      Said(15, 1, {"leave", "1", "0x1"}),
      // The hook of a move on the way to the press, then the press's.
      Said(20, 0,
           {"service", "CallNextHookEx", "0", "l:0x20072", "w:0x0", "w:0x200", "l:0x67FAFC", "-"}),
      Said(21, 0, {"served", "CallNextHookEx", "0x0", "-"}),
      Said(22, 0, {"input", "mouse", "0x54", "0x200", "0x1", "0x0", "passed"}),
      Said(23, 0, {"service", "PostMessage", "1", "w:0x68", "w:0x401", "w:0x0", "l:0x0", "-"}),
      Said(24, 0, {"served", "PostMessage", "0x0", "-"}),
      Said(25, 0, {"input", "mouse", "0x54", "0x201", "0x1", "0x0", "swallowed"}),
  };
  const Assembled a = AssembleOf(false, reports, nullptr);
  // The move's input makes no row, but its CallNextHookEx does: four rows for the push, one for
  // that call, one for PostMessage and two for the press.
  ASSERT_EQ(a.rows.size(), 8U);
  EXPECT_EQ(a.rows[1],
            "1 tutor GetProcAddress(0x6A5E, \"HOOKMOUSEPROC\") -> HOOKMOUSEPROC 0x6A5E1620");
  EXPECT_EQ(a.rows[2],
            "1 tutor SetWindowsHookEx(WH_MOUSE, HOOKMOUSEPROC 0x6A5E1620, 0x6A5E, 0) -> mouse hook "
            "0x00020072");
  EXPECT_EQ(a.rows[3], "0 tutor < TUTOR_PUSHPERMISSION -> 1");
  EXPECT_EQ(
      a.rows[4],
      "0 app CallNextHookEx(mouse hook 0x00020072, HC_ACTION, WM_MOUSEMOVE, 0x0067FAFC) -> 0");
  EXPECT_EQ(a.rows[5],
            "0 app PostMessage(tutor.main 0x0068, WM_USER+1, 0x0000, 0x00000000) -> 0 [failed]");
  EXPECT_EQ(a.rows[6], "0 app input mouse WM_LBUTTONDOWN (0x0001, 0x00000000) for app.main 0x0054");
  std::vector<std::string> calls;
  // The compared form leaves out handles and addresses, which differ from run to run, and keeps
  // the names: 0x6A5E becomes "an instance".
  for (const Observation& o : a.step.rows) {
    if (o.kind == Kind::Call) {
      calls.push_back(o.compared);
    }
  }
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "GetProcAddress(an instance, \"HOOKMOUSEPROC\") -> HOOKMOUSEPROC",
                       "SetWindowsHookEx(WH_MOUSE, HOOKMOUSEPROC, an instance, 0) -> mouse hook",
                       "PostMessage(tutor.main, WM_USER+1, 0x0000, 0x00000000) -> 0 [failed]",
                   }))
      << "the move's CallNextHookEx is left out";
}

TEST(StepReports, InputIsJudgedAndDeliveredAndTheMovesOnTheWayAreLeftOut) {
  // The first two reports are a move and its delivery, the third a press that was swallowed and so
  // is not delivered, the last a posted message that reached the tutor.
  const std::vector<Report> reports = {
      Said(10, 0, {"input", "mouse", "0x54", "0x200", "0x1", "0x0", "passed"}),
      Said(11, 0, {"recv", "0x54", "0x200", "0x0", "0x5001F", "input"}),
      Said(12, 0, {"input", "mouse", "0x54", "0x201", "0x1", "0x0", "swallowed"}),
      Said(13, 1, {"recv", "0x68", "0x401", "0x1", "0x2", "posted"}),
  };
  const Assembled a = AssembleOf(false, reports, nullptr);
  EXPECT_EQ(a.rows,
            (std::vector<std::string>{
                "0 app input mouse WM_LBUTTONDOWN (0x0001, 0x00000000) for app.main 0x0054",
                "0 app swallowed WM_LBUTTONDOWN for app.main 0x0054",
                "0 tutor tutor.main 0x0068 received WM_USER+1 (0x0001, 0x00000002) [posted]",
            }));
  // The press makes two rows but one observation, its verdict; the posted message is the second.
  ASSERT_EQ(a.step.rows.size(), 2U);
  EXPECT_EQ(a.step.rows[0].kind, Kind::Swallowed);
  EXPECT_EQ(a.step.rows[0].shown, "swallowed WM_LBUTTONDOWN for app.main 0x0054");
  EXPECT_EQ(a.step.rows[1].kind, Kind::Received);
  EXPECT_EQ(a.step.rows[1].window, "tutor.main");
  EXPECT_EQ(a.step.rows[1].how, "posted");

  // With moves kept, the move's verdict and its delivery add two observations to the two above.
  EXPECT_EQ(AssembleOf(true, reports, nullptr).step.rows.size(), 4U)
      << "a move step keeps its moves";
}

// The application's call stays open while the block runs, so it is fed in two turns with the push
// between them.
TEST(StepReports, TheLinesATutorRunsInsideARequestStandInsideItAndCheckOnlyWhatTheyDid) {
  runner::wine::CallMade request;
  request.process = 0;
  request.ordinal = 5;
  request.result = 7;
  request.resultBytes = 2;
  Assembly a;
  runner::wine::StepAssembler& s = a.assembler();
  // Up to the request: the application's call and what the tutor got.
  s.Feed({Said(100, 0, {"enter", "5", "0x00B80640"}),
          Said(110, 1, {"recv", "0x68", "0x500", "0x1", "0x6A61C020", "sent"}),
          Said(111, 1, {"request", "0x1", "x54776F"})},
         false, &request);
  // The application's call is still open and what the tutor received stands at depth 1, so the
  // block's rows go to depth 2.
  s.Nest(s.Depth() + 1);
  // A line of the block: a push by the tutor, fed with its own call.
  runner::wine::CallMade push;
  push.process = 1;
  push.ordinal = 1;
  push.result = 1;
  push.resultBytes = 2;
  // This is read before the push is fed: taken afterwards, it would lie past the push's own rows
  // and its result would be missed.
  const std::size_t pushFrom = s.rows();
  s.Feed({Said(120, 1, {"enter", "1", "0x54", "0x68", "0x401", "0x0", "0x0"}),
          Said(121, 1, {"leave", "1", "0x1"})},
         false, &push);
  const runner::StepObservations inBlock = s.Observe(20, false, pushFrom, &push);
  // Without this, the rest of the application's call would be placed as part of the block, and its
  // leave would not return to depth 0.
  s.Unnest();
  // The reply, then the rest of the application's call.
  s.Feed({Said(130, 0, {"leave", "5", "0x7"}), Said(131, 0, {"text", "x54776F"})}, false, &request);
  EXPECT_EQ(a.Rows(),
            (std::vector<std::string>{
                "0 app > TUTOR_RUNLESSON(0x00B80640)",
                "1 tutor tutor.main 0x0068 received WM_USER+256 (0x0001, 0x6A61C020) [sent]",
                "2 tutor > TUTOR_PUSHPERMISSION(app.main 0x0054, tutor.main 0x0068, WM_USER+1, "
                "0x0000, 0x00000000)",
                "2 tutor < TUTOR_PUSHPERMISSION -> 1",
                "0 app < TUTOR_RUNLESSON -> 7",
            }));
  ASSERT_EQ(inBlock.rows.size(), 1U) << "the push's line sees its result and nothing before it";
  EXPECT_EQ(inBlock.rows[0].kind, Kind::Result);
  EXPECT_EQ(inBlock.rows[0].value, 1U);
  const runner::StepObservations whole = s.Observe(23, false, 0, &request);
  // The same records seen from row 0 with the outer call give its own result, 7, and not the
  // push's 1. The text comes before the lesson here although the request was reported first.
  ASSERT_EQ(whole.rows.size(), 4U);
  EXPECT_EQ(whole.rows[0].kind, Kind::Result);
  EXPECT_EQ(whole.rows[0].value, 7U);
  EXPECT_EQ(whole.rows[1].kind, Kind::Received);
  EXPECT_EQ(whole.rows[2].kind, Kind::Text);
  EXPECT_EQ(whole.rows[3].kind, Kind::Lesson);
  EXPECT_EQ(whole.rows[3].text, "Two");
  EXPECT_EQ(s.TextAfter(0, 0), "Two");
  // The second argument picks the process, so the text reported by the application is not taken
  // for the tutor's.
  EXPECT_EQ(s.TextAfter(0, 1), std::nullopt) << "the tutor's call had no text";
}

TEST(StepReports, WindowsAndProcessesThatCameAndWentAreReadFirst) {
  // This needs the reports alone, with no assembler or name book, so it can be done before the
  // step is put together.
  const runner::wine::StepChanges changes =
      runner::wine::ChangesOf({Said(1, 1, {"window", "0x68", "0x1000001"}),
                               Said(2, 0, {"gone", "0x54"}), Said(3, 1, {"ended"})});
  ASSERT_EQ(changes.programWindows.size(), 1U);
  EXPECT_EQ(changes.programWindows[0].process, 1U);
  EXPECT_EQ(changes.programWindows[0].window, 0x0068);
  // A window that went is listed by its handle, while an ended process is listed by its index.
  EXPECT_EQ(changes.gone, std::vector<zev::HWND>{0x0054});
  EXPECT_EQ(changes.ended, std::vector<std::size_t>{1});
}

}  // namespace
