// Timings of the measured cases with Google Benchmark, then the table of
// them. Takes Google Benchmark's own flags (--benchmark_filter and so on).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/benchmarks/cases.h"

namespace {

// The case whose world stands: Google Benchmark calls a benchmark several
// times while it settles on an iteration count, and a million-record stack is
// built once.
const bench::Case* g_live = nullptr;

void Leave() {
  if (g_live != nullptr) {
    g_live->tearDown();
    g_live = nullptr;
  }
}

void Enter(const bench::Case& c) {
  if (g_live == &c) {
    return;
  }
  Leave();
  c.setUp();
  const std::string problem = bench::CheckOnce(c);
  if (!problem.empty()) {
    std::fprintf(stderr, "not measured, the case is wrong: %s\n", problem.c_str());
    std::exit(1);
  }
  g_live = &c;
}

void Measure(benchmark::State& state, const bench::Case& c) {
  Enter(c);
  if (c.restore == nullptr) {
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
      c.run();
    }
  } else {
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
      c.run();
      c.restore();
    }
  }
}

std::string BenchmarkName(const bench::Case& c) {
  return (c.timedRow.empty() ? c.row : c.timedRow) + " [" + bench::ColumnName(c.column) + "]";
}

// The console output as usual, and each figure kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void Expect(const std::string& name, const bench::Case& c) { byName_[name] = &c; }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) {
        continue;
      }
      const auto it = byName_.find(run.benchmark_name());
      if (it != byName_.end()) {
        figures_.push_back(bench::Figure{it->second, run.GetAdjustedRealTime()});
      }
    }
  }

  const std::vector<bench::Figure>& figures() const { return figures_; }

 private:
  std::map<std::string, const bench::Case*> byName_;
  std::vector<bench::Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  TableReporter reporter;
  for (const bench::Case& c : bench::AllCases()) {
    if (!c.timed) {
      continue;
    }
    const std::string name = BenchmarkName(c);
    reporter.Expect(name, c);
    benchmark::RegisterBenchmark(name.c_str(), [&c](benchmark::State& state) {
      Measure(state, c);
    })->Unit(benchmark::kNanosecond);
  }
  return bench::OnLargeStack([&reporter] {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Leave();
    std::printf("\n%s", bench::Table(reporter.figures(), "ns", 1, true).c_str());
    benchmark::Shutdown();
    return 0;
  });
}
