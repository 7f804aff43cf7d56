// The fault sweep: every scenario runs once cleanly to count its Windows calls
// and its allocations, then once more for each of them with that call failing,
// once failing just that call and once failing every call from there on,
// until a run in which nothing failed. Every step of every run is compared
// with the model, and after every step the invariants must hold: the chain of
// the stack is well formed, no record or node is leaked, an empty stack keeps
// no hook, BOOL results are 0 or 1, and nothing outside the caller's text is
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fuzz/seeds.h"
#include "tests/model/differential.h"

namespace differential {
namespace {

struct Scenario {
  std::string name;
  std::vector<Op> ops;  // after the load
};

// How a test names its scenario: by the story's name, not its bytes.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// The seed stories without their own faults: the sweep brings its own.
std::vector<Scenario> Scenarios() {
  std::vector<Scenario> out;
  for (auto& [name, ops] : SeedStories()) {
    Scenario s{name, {}};
    for (const Op& o : ops) {
      if (o.kind != Kind::Fail && o.kind != Kind::ClearFaults) {
        s.ops.push_back(o);
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

enum class Target : std::uint8_t { WindowsCall, Allocation };

bool Counts(Target target, sim::Service s) {
  return target == Target::Allocation ? s == sim::Service::AllocShared : !sim::IsHeapService(s);
}

struct Outcome {
  std::vector<sim::Service> calls;  // the target's calls, in order
  std::uint64_t failures = 0;
  std::vector<std::string> problems;
};

// Runs the load and the scenario. With `k` set, the k-th of the target's
// calls (numbered as in `clean`) fails, and with `fromThereOn` every later
// one of them as well.
Outcome RunScenario(const Scenario& scenario, Target target, const std::vector<sim::Service>& clean,
                    std::size_t k, bool fromThereOn) {
  Session run(false);
  sim::Faults& faults = run.sys().faults();
  if (k >= 1 && k <= clean.size()) {
    auto before = [&](sim::Service s) {
      return static_cast<std::uint64_t>(std::count(clean.begin(), clean.begin() + (k - 1), s));
    };
    if (fromThereOn) {
      for (std::size_t i = 0; i < sim::kServiceCount; ++i) {
        const auto s = static_cast<sim::Service>(i);
        if (Counts(target, s) && sim::CanFail(s)) {
          faults.FailFrom(s, before(s) + 1);
        }
      }
    } else {
      faults.FailNth(clean[k - 1], before(clean[k - 1]) + 1);
    }
  }
  Outcome out;
  std::vector<Op> ops = {op::Reload()};
  ops.insert(ops.end(), scenario.ops.begin(), scenario.ops.end());
  const std::size_t mark = run.sys().recorder().Mark();
  for (std::size_t i = 0; i < ops.size() && out.problems.empty(); ++i) {
    std::vector<std::string> problems = run.Step(ops[i]);
    for (std::string& p : run.Invariants()) {
      problems.push_back("invariant: " + p);
    }
    for (const std::string& p : run.badBools()) {
      problems.push_back("result: " + p);
    }
    for (const std::string& p : problems) {
      out.problems.push_back("step " + std::to_string(i + 1) + ", " + Describe(ops[i]) + ": " + p);
    }
  }
  for (const sim::Record* r :
       run.sys().recorder().Since(mark, sim::kWindowsCalls | sim::kHeapCalls)) {
    if (r->kind == sim::RecordKind::Service && Counts(target, r->service)) {
      out.calls.push_back(r->service);
    }
  }
  out.failures = run.figures().faultsInjected;
  return out;
}

struct Totals {
  std::size_t runs = 0;
  std::uint64_t faults = 0;
};
Totals& GrandTotals() {
  static Totals totals;
  return totals;
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryCallAndEveryAllocationFailingInTurn) {
  const Scenario& scenario = GetParam();
  Totals totals;
  for (Target target : {Target::WindowsCall, Target::Allocation}) {
    const char* what = target == Target::WindowsCall ? "Windows call" : "allocation";
    const Outcome clean = RunScenario(scenario, target, {}, 0, false);
    ASSERT_TRUE(clean.problems.empty()) << clean.problems.front();
    for (bool fromThereOn : {false, true}) {
      for (std::size_t k = 1;; ++k) {
        const Outcome o = RunScenario(scenario, target, clean.calls, k, fromThereOn);
        ++totals.runs;
        totals.faults += o.failures;
        const std::string label =
            std::string(what) + " " + std::to_string(k) + " (" +
            std::string(sim::ServiceName(k <= clean.calls.size() ? clean.calls[k - 1]
                                                                 : sim::Service::FreeShared)) +
            (fromThereOn ? ") and every one after it" : ") alone") + " failing";
        EXPECT_TRUE(o.problems.empty()) << label << ":\n" << o.problems.front();
        if (k > clean.calls.size()) {
          EXPECT_EQ(o.failures, 0U) << "the run past the last " << what << " failed something";
          break;
        }
        EXPECT_GE(o.failures, 1U) << label << ": nothing failed, so the run is not the clean one";
      }
    }
  }
  GrandTotals().runs += totals.runs;
  GrandTotals().faults += totals.faults;
  std::printf("fault sweep %s: %zu runs, %llu faults injected\n", scenario.name.c_str(),
              totals.runs, static_cast<unsigned long long>(totals.faults));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.name; });

}  // namespace
}  // namespace differential
