// What the test flavour of ZEVEZERU.DLL (ZEV_TEST_FLAVOUR) shares with the
// program that loads it under the session runner: the report of each Windows
// service the library calls, and the plan of services made to fail.
//
// The library hands every call to a function the program exports under
// kSeamSinkName, twice: when it starts (its arguments and text) and when it
// returns (its result, and the text it produced). A process whose program
// exports none records nothing.
//
// The fail plan is one named mapping for every process of a run, so that a
// service fails in whichever process calls it, as the simulated Windows has
// one plan. Its name holds the runner's address, which tells runs apart.
// Everything in it is a 32-bit atomic: another process may be writing it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "simulated/services.h"

namespace zev::seams {

// One argument as the library passed it: its value and its width in bytes.
struct ReportArg {
  std::uint32_t value;
  std::uint32_t bytes;  // 2 or 4
};
constexpr ReportArg W(std::uint32_t value) { return ReportArg{value & 0xFFFFU, 2}; }
constexpr ReportArg D(std::uint32_t value) { return ReportArg{value, 4}; }
// An address (a far pointer, a procedure, a block) in a far pointer's double
// word: a 64-bit library reports its low 32 bits.
constexpr ReportArg Address(std::uint64_t value) {
  return ReportArg{static_cast<std::uint32_t>(value & 0xFFFFFFFFU), 4};
}

struct SeamReport {
  enum class Phase : std::uint32_t { Call, Return };
  Phase phase;
  sim::Service service;
  std::uint32_t argCount;
  ReportArg args[4];
  const char* text;    // Call: the call's text argument, or nullptr
  const char* output;  // Return: the text the call produced (wsprintf), or nullptr
  std::uint32_t result;
  std::uint32_t failed;  // the call was made to fail
};

using SeamSink = void (*)(const SeamReport* report);
inline constexpr const char* kSeamSinkName = "ZevSeamReport";

// ---- The fail plan ----------------------------------------------------------

enum class FailRule : std::uint32_t { None = 0, Once = 1, From = 2 };

// Per service: the calls counted in every process since the plan was made,
// and at most one rule, from call number `at` (1-based) on.
struct FailSlot {
  std::atomic<std::uint32_t> calls;
  std::atomic<std::uint32_t> rule;
  std::atomic<std::uint32_t> at;
};

struct FailPlan {
  FailSlot slots[sim::kServiceCount];
};

// "ZevFailPlan 127.0.0.1:PORT", from the runner's address (ZEV_RUNNER).
inline std::string FailPlanName(const char* runnerAddress) {
  return std::string("ZevFailPlan ").append(runnerAddress);
}

// Counts one call of `service` and says whether it fails.
inline bool CountCall(FailPlan& plan, sim::Service service) {
  FailSlot& slot = plan.slots[static_cast<std::size_t>(service)];
  const std::uint32_t call = slot.calls.fetch_add(1) + 1;
  switch (static_cast<FailRule>(slot.rule.load())) {
    case FailRule::Once: {
      auto once = static_cast<std::uint32_t>(FailRule::Once);
      return call == slot.at.load() &&
             slot.rule.compare_exchange_strong(once, static_cast<std::uint32_t>(FailRule::None));
    }
    case FailRule::From:
      return call >= slot.at.load();
    case FailRule::None:
      break;
  }
  return false;
}

// Fails the n-th call from now (Once) or it and every later one (From).
inline void SetRule(FailPlan& plan, sim::Service service, FailRule rule, std::uint32_t n) {
  FailSlot& slot = plan.slots[static_cast<std::size_t>(service)];
  slot.rule.store(static_cast<std::uint32_t>(FailRule::None));
  slot.at.store(slot.calls.load() + n);
  slot.rule.store(static_cast<std::uint32_t>(rule));
}

}  // namespace zev::seams
