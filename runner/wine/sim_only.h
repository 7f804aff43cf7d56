// The statements that only the simulated Windows can carry out: on Wine there
// is no honest way to do them (a Windows service made to fail, a held queue,
// a chosen handle value, a raw far pointer, a task that peeks, one message
// through a hook with no input behind it, ...). A run on Wine refuses a
// script with any of them before anything runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/script.h"

namespace runner::wine {

// "FILE:LINE:COLUMN: error: ... runs only on the simulated Windows: WHY", one
// for each such statement (or option) of `script`, whose text is `text`.
// `comparing`: the run is on both platforms, so an expectation about what
// only the simulated Windows shows is checked there and refused nowhere.
std::vector<std::string> SimulatedOnly(const Script& script, std::string_view text, bool comparing);

}  // namespace runner::wine
