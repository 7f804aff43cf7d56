// Timings of the measured cases with Google Benchmark, then the table of
// them. Takes Google Benchmark's own flags (--benchmark_filter and so on).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/benchmarks/cases.h"

namespace {

constexpr benchmark::IterationCount kColdIterations = 2000;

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

// A cold-cache case: the caches flushed before each run, only the run timed.
void MeasureCold(benchmark::State& state, const bench::Case& c) {
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    bench::FlushCaches();
    const Clock::time_point start = Clock::now();
    c.run();
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (c.restore != nullptr) {
      c.restore();
    }
  }
}

void Measure(benchmark::State& state, const bench::Case& c) {
  Enter(c);
  if (c.coldCache) {
    MeasureCold(state, c);
  } else if (c.restore == nullptr) {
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
      // A cold-cache case's run is named with its settings after the name.
      std::string name = run.benchmark_name();
      name.resize(name.rfind(']') + 1);
      const auto it = byName_.find(name);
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
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name.c_str(), [&c](benchmark::State& state) {
          Measure(state, c);
        })->Unit(benchmark::kNanosecond);
    if (c.coldCache) {
      // Timed is the run alone, under a microsecond, but a flush takes 10 us
      // to 4 ms (4096 records): a fixed count keeps such a case to seconds.
      b->UseManualTime()->Iterations(kColdIterations);
    }
  }
  return bench::OnLargeStack([&reporter] {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Leave();
    std::printf("\n%s", bench::Table(reporter.figures(), "ns", 1, true).c_str());
    benchmark::Shutdown();
    return 0;
  });
}
