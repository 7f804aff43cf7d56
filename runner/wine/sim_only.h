// The statements that only the simulated Windows can carry out: on Wine there
// is no honest way to do them (a chosen handle value, a 16-bit record behind
// a far pointer, a mouse message no real mouse makes, ...). A run on Wine
// refuses a script with any of them before anything runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/script/script.h"

namespace runner::wine {

// "FILE:LINE:COLUMN: error: ... runs only on the simulated Windows: WHY", one
// for each such statement (or option) of `script`, whose text is `text`.
// `comparing`: the run is on both platforms, so an expectation about what
// only the simulated Windows shows is checked there and refused nowhere.
std::vector<std::string> SimulatedOnly(const Script& script, std::string_view text, bool comparing);

// What of an expectation only the simulated Windows shows: its kind (the
// library's one count of uses), or an activation through the mouse hook,
// which Win32 sends outside the hook chain. A run on Wine alone refuses it;
// a run on both checks it there.
enum class ShownOnlySimulated : std::uint8_t { No, Kind, Activation };
ShownOnlySimulated OnlySimulatedShows(const Expect& e);

}  // namespace runner::wine
