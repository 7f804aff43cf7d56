// Running a session script on Wine: the real ZEVEZERU.DLL in real processes,
// with real windows and real X input. docs/session-scripts.md ("On Wine")
// says how each statement is carried out.
#pragma once

#include <span>

#include "runner/observations.h"
#include "runner/script.h"
#include "runner/session.h"
#include "runner/timeline.h"
#include "runner/wine/desktop.h"

namespace runner::wine {

// Runs `script` on Wine and sends its timeline to `sinks`; what each step
// showed goes to `observations` when given. The script must have passed
// SimulatedOnly. A run that cannot start is an error result (exit 2) whose
// message says what is missing.
RunResult RunOnWine(const Script& script, std::span<RowSink* const> sinks, const WineSetup& setup,
                    Observations* observations = nullptr);

}  // namespace runner::wine
