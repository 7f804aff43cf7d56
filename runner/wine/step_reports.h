// What the reports of one step add up to: the records the timeline prints, in
// the order of the processes' common clock and nested under the export calls
// they happened in, and the observations the expectations and the comparison
// read. The windows and programs that came and went are read first, so that
// the names are right before anything is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runner/compare/observations.h"
#include "runner/report/name_book.h"
#include "runner/report/timeline.h"
#include "runner/script/script.h"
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

// The script's own call in a step, as the session made it.
struct CallMade {
  std::size_t process = 0;
  zev::WORD ordinal = 0;
  std::map<std::size_t, std::string> texts;  // the text of each text argument
  std::uint32_t result = 0;
  zev::WORD resultBytes = 0;
  bool seen = false;  // its enter report has been read
};

// Turns the reports of a top-level step into records, fed in turns: a step
// that runs lines while a tutor handles a lesson request feeds what came
// before each of them, and each feeds its own. The records go to the run's
// `records`, nested under the export calls they happened in, whichever
// process made them; the rows are what the expectations and the comparison
// read.
class StepAssembler {
 public:
  StepAssembler(const std::vector<Process>& processes, NameBook& names, const Timeline& timeline,
                std::vector<sim::Record>& records)
      : processes_(processes), names_(names), timeline_(timeline), records_(records) {}

  // `moves`: the step moves the mouse on purpose; other steps leave out the
  // moves the pointer makes on its way to a click. The first enter of
  // `call`'s export in its process is that call, whose text arguments the
  // timeline prints as texts (they go to `names`).
  void Feed(const std::vector<Report>& reports, bool moves, CallMade* call);

  // The rows from row `from` on, the result of `call` (if given) first and
  // the lessons last, those of older processes first.
  StepObservations Observe(int line, bool moves, std::size_t from, const CallMade* call) const;
  // The text the last call of `process` left, from row `from` on.
  std::optional<std::string> TextAfter(std::size_t from, std::size_t process) const;
  std::size_t rows() const { return rows_.size(); }

  // The depth of the next record, and, while a request runs the script's
  // lines, the depth their records start at.
  std::size_t Depth() const;
  void Nest(std::size_t depth);
  void Unnest();

 private:
  struct Row {
    Observation o;
    std::size_t process = 0;
    std::size_t record = 0;  // Call: its record in the run's records
    bool left = false;       // left out: a call in the hook of a move on the way
  };
  void Add(sim::Record record, Observation o, std::size_t process);
  sim::Record Event(sim::EventKind kind, const Process& p, const std::vector<std::uint32_t>& args,
                    std::string text) const;
  void Enter(const Report& report, const Process& p, CallMade* call);
  void Leave(const Report& report, const Process& p);
  void Delivery(const Report& report, const Process& p, bool moves);
  void Service(const Report& report, const Process& p);  // wine_calls.cpp
  void Served(const Report& report, const Process& p);

  const std::vector<Process>& processes_;
  NameBook& names_;
  const Timeline& timeline_;
  std::vector<sim::Record>& records_;  // the run's
  std::vector<Row> rows_;
  std::vector<std::size_t> open_;  // export and service calls entered and not yet left
  // By process: the rows of the calls it made outside any export call of its
  // own since its last report of something else, which a hook procedure
  // made if an input report follows.
  std::map<std::size_t, std::vector<std::size_t>> hookRows_;
  struct Floor {
    std::size_t depth;
    std::size_t open;  // calls open when it was laid
  };
  std::vector<Floor> floors_;
  // The script's call entered: its record, and the pointers its texts were
  // named by, which lose their names when it returns.
  std::optional<std::size_t> scripted_;
  std::vector<std::uint32_t> named_;
};

}  // namespace runner::wine
