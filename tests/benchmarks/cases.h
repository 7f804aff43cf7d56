// The measured cases, shared by the timing benchmarks (bench_main.cpp) and the
// instruction counts (icount_main.cpp), and the table both print.
//
// A row is one situation (a mouse move, a click n records and d windows away,
// a push at depth d, a lesson request); its columns are the forms measured in
// it, all on the bare Windows of bare_windows.h:
//   library         the library's own export;
//   literal         the reference model (tests/model/model.h), the algorithms
//                   in their literal form, through bare::ModelWindows;
//   pass-on hook    a hook procedure that does nothing but pass on
//                   (passon_procs.h): the fair floor;
//   CallNextHookEx  the platform's CallNextHookEx alone, called from the
//                   driver;
//   services        exactly the Windows calls the library makes in that row,
//                   made directly, with nothing of the library around them
//                   (for the stack rows, the two heap blocks a push takes or a
//                   pop gives back).
// A case is checked once before it is measured: the form must make exactly
// the Windows calls the row states, and give its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/win_types.h"
#include "tests/benchmarks/bare_windows.h"

namespace bench {

enum class Column : std::uint8_t { Library, Literal, PassOnHook, CallNextHookEx, Services };

std::string ColumnName(Column column);

// The Windows calls one run makes (and the heap blocks it takes and gives),
// counted as the bare platform counts them.
using Calls = bare::Counts;

struct Case {
  std::string row{};
  std::string timedRow{};  // the row's name where a timing includes the restore
  Column column = Column::Library;
  std::function<void()> setUp{};       // builds the world the row needs
  void (*run)() = nullptr;             // the measured call
  void (*restore)() = nullptr;         // undoes what a run changed (a pop after a push)
  std::function<void()> tearDown{};    // gives back what setUp built
  Calls calls{};                       // what one run makes
  std::optional<zev::DWORD> result{};  // what one run returns, when it returns something
  std::size_t unitsPerRun = 1;         // figures are per unit (a cycle of 2n stack operations)
  int countedRuns = 10;                // runs under the instruction counter
  bool timed = true;                   // measured by the timing benchmarks too
  // Flushes from the caches, before each timed run and outside its time, what
  // the run reads: the library's state, its records and nodes, the window
  // table. Instruction counts cannot see caches, so such a case is timed
  // only.
  bool coldCache = false;
};

// The rows in table order, each with its columns. The first two rows are the
// drivers' own overhead (an empty call; an empty call timed after a flush of
// the caches), which the table subtracts.
const std::vector<Case>& AllCases();
extern const char* const kOverheadRow;
extern const char* const kColdOverheadRow;

// Evicts from every cache what a cold-cache case's run reads.
void FlushCaches();

// What the measured calls produce: a global, so that no call is optimised
// away, and what CheckOnce compares with a case's result.
extern zev::DWORD g_sink;

// The rows, in table order (rows.cpp); AllCases builds them once.
std::vector<Case> BuildCases();

// Runs `c` once from its set-up world; empty when it made exactly its calls
// and gave its result, else what differed. Leaves the world restored.
std::string CheckOnce(const Case& c);

struct Figure {
  const Case* c;
  double value;  // per run, with the driver's overhead
};

// The table of figures, net of the overhead row and per unit: one line per
// row with its columns, then the library's cost beyond the pass-on hook and
// beyond the bare services, and how many times the literal form costs the
// library's. `timing` names rows by their timedRow where they have one.
std::string Table(const std::vector<Figure>& figures, const std::string& unit, int decimals,
                  bool timing);

// Runs `body` on a thread whose stack holds the literal recursion a million
// records deep. Returns its result.
int OnLargeStack(const std::function<int()>& body);

}  // namespace bench
