// What a run shows from outside the library, step by step: the results of the
// script's calls, the messages each window received, the input the hooks
// swallowed or passed on, the programs started and the lessons the tutor got.
// and the library's own Windows calls. The simulated Windows and Wine (with
// the test flavour of the library) each give one list for a run; the
// comparison of `--on both` reads the two side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/win_types.h"
#include "runner/report/name_book.h"
#include "runner/script/script.h"
#include "simulated/recorder.h"

namespace runner {

// A move of the pointer, over the client area or the rest of a window.
constexpr bool IsMove(zev::UINT msg) {
  return msg == zev::WM_MOUSEMOVE || msg == zev::WM_NCMOUSEMOVE;
}

struct Observation {
  enum class Kind : std::uint8_t {
    Result,
    Received,
    Swallowed,
    Passed,
    Started,
    Lesson,
    Text,
    Call,  // a Windows call the library made (`call`), heap calls included
  };
  Kind kind = Kind::Result;
  // Received, Swallowed, Passed: the window by its name on the timeline, and
  // the message as the platform delivered it.
  std::string window;
  zev::HWND hwnd = 0;
  zev::UINT msg = 0;
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  std::string how;  // Received: posted, sent or input
  // Result: the value at its width; `start` when the call started a program,
  // whose result is an instance handle on Windows 3.1 and 33 on Win32.
  std::uint32_t value = 0;
  unsigned bytes = 0;
  bool start = false;
  std::string text;   // Started: the command line; Lesson: the text; Text: the caller's text
  unsigned show = 0;  // Started
  std::string shown;  // the row as the timeline printed it, where there was one
  // Call: the record, and the call as the comparison sees it (the names of
  // its handles, without their values).
  sim::Record call;
  std::string compared;
};

struct StepObservations {
  int line = 0;
  bool moves = false;  // the step moved the mouse on purpose
  std::vector<Observation> rows;
};

using Observations = std::vector<StepObservations>;

// The rows of one step of a run on the simulated Windows, from what it
// recorded from `from` on and the lessons its tutor got, with each window's
// name as it was at its record.
StepObservations ObserveSimulatedStep(const Step& step, const std::vector<sim::Record>& records,
                                      std::size_t from, const std::vector<std::string>& lessons,
                                      const NameBook& names);

// A Windows call of the library as `--on both` compares it: each handle and
// pointer by its name on the timeline at record `at` ("a window" for one
// without), without the values that are each platform's own, and a start's
// result as a start.
std::string ComparedCall(const sim::Record& call, const NameBook& names, std::size_t at);

// Marks results that came from a start (see Observation::start).
void MarkStarts(StepObservations& step);

// What --on both found: how much of the two runs agreed, step by step, and
// the first step at which they differ, as
//   FILE:LINE: the simulated Windows and Wine differ: WHAT
//     simulated Windows: ...
//     Wine:              ...
//     the 11 steps before it agree
// or nothing when they agree on everything they both can show.
struct Comparison {
  std::size_t steps = 0;  // the steps that agree, before the difference if there is one
  // What those steps showed alike.
  std::size_t results = 0;
  std::size_t messages = 0;
  std::size_t starts = 0;
  std::size_t lessons = 0;
  std::size_t calls = 0;  // the library's Windows calls
  std::optional<std::string> difference;

  // The closing line of runs that agree: "the simulated Windows and Wine
  // agree on all 42 steps: 12 results, 30 messages received, 1 program
  // started, 2 lessons, 57 Windows calls of the library".
  std::string Agreement() const;
};
Comparison CompareRuns(const Script& script, const Observations& simulated,
                       const Observations& wine);

// CompareRuns' difference alone.
std::optional<std::string> FirstDifference(const Script& script, const Observations& simulated,
                                           const Observations& wine);

}  // namespace runner
