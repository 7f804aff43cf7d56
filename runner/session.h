// Running a parsed session script on a fresh simulated Windows: each step in
// order, the timeline sent to its sinks as it goes, every expectation checked
// against what the step caused.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "runner/script.h"
#include "runner/timeline.h"

namespace runner {

struct RunOptions {
  bool heapCalls = false;  // show AllocShared and FreeShared on the timeline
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

// Resets the simulated Windows and runs `script` on it, sending the timeline
// to `sinks` (none: nothing is formatted).
RunResult RunScript(const Script& script, std::span<RowSink* const> sinks, RunOptions options = {});
// The same with the text timeline written to `out`.
RunResult RunScript(const Script& script, std::ostream& out, RunOptions options = {});

}  // namespace runner
