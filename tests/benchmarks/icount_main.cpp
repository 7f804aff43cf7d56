// Instruction counts of the measured cases under callgrind, and the table of
// them. Two steps (scripts/bench runs both):
//
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
//            --callgrind-out-file=DIR/icount.out zev_icount [TEXT]
//   zev_icount --report DIR/icount.out*
//
// The first counts, for each case whose row matches the regular expression
// TEXT (all when none is given), the instructions of its measured call alone: collection is
// switched on just before each run and off just after, and each case is dumped on its own. The
// second reads the dumps and prints the table.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/benchmarks/callgrind_dumps.h"
#include "tests/benchmarks/cases.h"

namespace {

constexpr const char* kDumpPrefix = "zev case ";

int Count(const std::regex& filter) {
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr,
                 "run me under valgrind --tool=callgrind --instr-atstart=no "
                 "--collect-atstart=no, or with --report FILES\n");
    return 2;
  }
  const std::vector<bench::Case>& cases = bench::AllCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const bench::Case& c = cases[i];
    const bool wanted = i == 0 || std::regex_search(c.row, filter);
    if (c.countedRuns == 0 || !wanted) {
      continue;
    }
    c.setUp();
    const std::string problem = bench::CheckOnce(c);
    if (!problem.empty()) {
      std::fprintf(stderr, "not measured, the case is wrong: %s\n", problem.c_str());
      return 1;
    }
    CALLGRIND_START_INSTRUMENTATION;
    for (int run = 0; run < c.countedRuns; ++run) {
      CALLGRIND_TOGGLE_COLLECT;
      c.run();
      CALLGRIND_TOGGLE_COLLECT;
      if (c.restore != nullptr) {
        c.restore();
      }
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    const std::string label = kDumpPrefix + std::to_string(i);
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    c.tearDown();
  }
  return 0;
}

int Report(const std::vector<std::string>& paths) {
  const std::vector<bench::Case>& cases = bench::AllCases();
  std::map<std::size_t, double> totals = bench::ReadDumps(paths, kDumpPrefix);
  std::erase_if(totals, [&cases](const auto& entry) { return entry.first >= cases.size(); });
  if (totals.empty()) {
    std::fprintf(stderr, "no case dumps among the files given\n");
    return 1;
  }
  std::vector<bench::Figure> figures;
  for (const auto& [index, total] : totals) {
    const bench::Case& c = cases[index];
    figures.push_back(bench::Figure{&c, total / c.countedRuns});
  }
  std::printf("%s", bench::Table(figures, "instructions", 1, false).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--report") {
    return Report({args.begin() + 1, args.end()});
  }
  return bench::OnLargeStack(
      [&args] { return Count(std::regex(args.empty() ? std::string() : args[0])); });
}
