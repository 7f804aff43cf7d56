// The expectations of a script, checked against what a step showed on Wine.
// `expect posted` is a notification that its window received as a posted
// message; `expect call` and `expect calls` read the library's own Windows
// calls, which the test flavour of the library reports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runner/compare/observations.h"
#include "runner/report/name_book.h"
#include "runner/script/script.h"

namespace runner::wine {

// The fields of TutorState in the order of StateField.
using StateFields = std::array<std::uint32_t, 8>;

struct WineFacts {
  const StepObservations& step;  // the last step that made something happen
  std::uint32_t result = 0;      // of the last call
  unsigned resultBytes = 0;
  const std::optional<std::string>& text;  // the last call's text after the call
  const NameBook& names;
  std::function<zev::HWND(WindowId)> handle;  // a window's handle: its last one once gone
  std::function<StateFields()> state;         // read in a task's process
  std::function<std::string(const sim::Record&)> callText;  // a call's row on the timeline
};

// Whether the expectation holds; when it does not, `detail` says what was
// seen instead.
bool HoldsOnWine(const Expect& e, const WineFacts& facts, std::string& detail);

}  // namespace runner::wine
