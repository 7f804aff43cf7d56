// Running a session script on Wine: the real ZEVEZERU.DLL in real processes,
// with real windows and real X input. docs/session-scripts.md ("How a run on
// Wine works") says how each statement is carried out.
#pragma once

#include <span>
#include <string>

#include "runner/compare/observations.h"
#include "runner/report/timeline.h"
#include "runner/script/script.h"
#include "runner/simulated/session.h"
#include "runner/wine/desktop.h"

namespace runner::wine {

// What a run on Wine cost: where its time went, and how many times the
// runner asked the task programs.
struct WineCosts {
  double setup = 0;     // seconds: the X display, the prefix, the wineserver
  double steps = 0;     // the script's steps
  double end = 0;       // ending every process
  double starting = 0;  // of the steps: task programs starting (the first starts Wine's services)
  double waiting = 0;   // of the steps: waiting for answers and reports, starts included
  unsigned long actions = 0;   // steps that made something happen
  unsigned long commands = 0;  // sent to the task programs, syncs included
  unsigned long rounds = 0;    // rounds of syncs
  unsigned long syncs = 0;
};
// One paragraph a person can read, ending in a newline.
std::string CostsText(const WineCosts& costs);

// Runs `script` on Wine and sends its timeline to `sinks`; what each step
// showed goes to `observations` when given, and what the run cost to
// `costs`. `memory` is what the script's raw far pointers reached on the
// simulated Windows, call by call (RunOptions::memory). The script must have
// passed SimulatedOnly. A run that cannot start is an
// error result (exit 2) whose message says what is missing.
RunResult RunOnWine(const Script& script, std::span<RowSink* const> sinks, const WineSetup& setup,
                    const TaskMemory& memory = {}, Observations* observations = nullptr,
                    WineCosts* costs = nullptr);

}  // namespace runner::wine
