// Running a parsed session script on a fresh simulated Windows: each step in
// order, the timeline printed as it goes, every expectation checked against
// what the step caused.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/observations.h"
#include "runner/script.h"

namespace runner {

struct RunOptions {
  bool heapCalls = false;                // show AllocShared and FreeShared on the timeline
  Observations* observations = nullptr;  // when given, what each step showed is added here
};

struct RunResult {
  unsigned expectations = 0;
  unsigned failed = 0;
  // "file:line: expectation failed: ..." or "file:line: error: ...", in order.
  std::vector<std::string> messages;
  bool error = false;  // the run stopped at a step that could not be carried out

  // 0 when everything held, 1 when an expectation failed, 2 after an error.
  int ExitCode() const { return error ? 2 : failed != 0 ? 1 : 0; }
};

// What every platform's run reports alike: a message "FILE:LINE: KIND: TEXT"
// (no line when it is 0), the timeline's closing heading ("all 12
// expectations held"), and what an expectation about messages or programs
// counts ("message received").
void AddMessage(RunResult& result, const std::string& file, int line, std::string_view kind,
                const std::string& text);
std::string Summary(const RunResult& result);
std::string_view CountedNoun(Expect::What what);

// Resets the simulated Windows and runs `script` on it, writing the timeline
// to `out`.
RunResult RunScript(const Script& script, std::ostream& out, RunOptions options = {});

}  // namespace runner
