// What the reports of one step add up to: the records the timeline prints, in
// the order of the processes' common clock and nested under the export calls
// they happened in, and the observations the expectations and the comparison
// read. The windows and programs that came and went are read first, so that
// the names are right before anything is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runner/name_book.h"
#include "runner/observations.h"
#include "runner/script.h"
#include "runner/timeline.h"
#include "runner/wine/processes.h"

namespace runner::wine {

// The changes to windows and processes the reports tell of.
struct StepChanges {
  struct ProgramWindow {
    std::size_t process;
    zev::HWND window;
  };
  std::vector<ProgramWindow> programWindows;  // a started program showed its window
  std::vector<zev::HWND> gone;                // windows destroyed
  std::vector<std::size_t> ended;             // processes that ended
};
StepChanges ChangesOf(const std::vector<Report>& reports);

// The script's own call in the step, as the session made it.
struct CallMade {
  std::size_t process = 0;
  std::map<std::size_t, std::string> texts;  // the text of each text argument
  std::uint32_t result = 0;
  zev::WORD resultBytes = 0;
};

// Adds the step's records to the run's `records` and returns what the step
// showed. `moves`: the step moves the mouse on purpose; other steps leave out
// the moves the pointer makes on its way to a click. The texts of the call's
// arguments go to `names`, where the timeline finds them.
StepObservations Assemble(const Step& step, bool moves, const std::vector<Report>& reports,
                          const std::vector<Process>& processes, const CallMade* call,
                          NameBook& names, const Timeline& timeline,
                          std::vector<sim::Record>& records);

}  // namespace runner::wine
