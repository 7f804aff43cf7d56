// Making seam services fail on demand.
//
// Each service has a counter of the calls the library made to it and at most
// one rule: fail only the n-th call from now, or the n-th from now and every
// later one. A sweep runs a scenario once to count the calls, then again with
// each call failing in turn.
#pragma once

#include <array>
#include <cstdint>

#include "simulated/services.h"

namespace sim {

class Faults {
 public:
  void FailNext(Service s) { FailNth(s, 1); }
  void FailNth(Service s, std::uint64_t n);   // only the n-th call from now (n >= 1)
  void FailFrom(Service s, std::uint64_t n);  // the n-th call from now and every later one
  void FailAlways(Service s) { FailFrom(s, 1); }
  void Clear(Service s);
  void ClearAll();

  std::uint64_t Calls(Service s) const { return slots_[Index(s)].calls; }
  std::uint64_t Failures(Service s) const { return slots_[Index(s)].failures; }

  // For the platform: counts one call of `s` and says whether it fails.
  bool CountCall(Service s);

 private:
  enum class Rule : std::uint8_t { None, Once, From };
  struct Slot {
    std::uint64_t calls = 0;
    std::uint64_t failures = 0;
    Rule rule = Rule::None;
    std::uint64_t at = 0;  // the call number (1-based) the rule starts at
  };
  static std::size_t Index(Service s) { return static_cast<std::size_t>(s); }
  void Set(Service s, Rule rule, std::uint64_t n);

  std::array<Slot, kServiceCount> slots_{};
};

}  // namespace sim
