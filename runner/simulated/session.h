// Running a parsed session script on a fresh simulated Windows: each step in
// order, the timeline sent to its sinks as it goes, every expectation checked
// against what the step caused.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/compare/observations.h"
#include "runner/compare/task_memory.h"
#include "runner/report/timeline.h"
#include "runner/script/script.h"

namespace runner {

struct RunOptions {
  bool heapCalls = false;  // show AllocShared and FreeShared on the timeline
  // When given, what each step of the script's top level showed is added here.
  Observations* observations = nullptr;
  // When given, what each raw far pointer of a text reached, call by call.
  TaskMemory* memory = nullptr;
};

struct RunResult {
  unsigned expectations = 0;
  unsigned failed = 0;
  // "file:line: expectation failed: ..." or "file:line: error: ...", in order.
  std::vector<std::string> messages;
  bool error = false;  // the run stopped at a step that could not be carried out

  // 2 after an error (even when an expectation failed before it), 1 when an
  // expectation failed, 0 when everything held.
  int ExitCode() const { return error ? 2 : failed != 0 ? 1 : 0; }
};

// What every platform's run reports alike: a message "FILE:LINE: KIND: TEXT"
// (no line when it is 0), and the timeline's closing heading ("all 12
// expectations held").
void AddMessage(RunResult& result, const std::string& file, int line, std::string_view kind,
                const std::string& text);
std::string Summary(const RunResult& result);

// Resets the simulated Windows and runs `script` on it, sending the timeline
// to `sinks` (none: nothing is formatted).
RunResult RunScript(const Script& script, std::span<RowSink* const> sinks, RunOptions options = {});
// The same with the text timeline written to `out`.
RunResult RunScript(const Script& script, std::ostream& out, RunOptions options = {});

}  // namespace runner
