/*
 * Turns a rule given relative to now into an absolute call number, which CountCall compares with
 * the running count of that service. Clearing a rule leaves both counts as they were.
 */
#include "simulated/faults.h"

#include <stdexcept>
#include <string>

namespace sim {

void Faults::Set(Service s, Rule rule, std::uint64_t n) {
  if (!CanFail(s)) {
    throw std::invalid_argument(std::string(ServiceName(s)) + " cannot be made to fail");
  }
  if (n == 0) {
    throw std::invalid_argument("calls are counted from 1");
  }
  Slot& slot = slots_[Index(s)];
  slot.rule = rule;
  // With 5 calls already counted, n = 1 gives 6, the number CountCall reaches on its next
  // increment.
  slot.at = slot.calls + n;
}

void Faults::FailNth(Service s, std::uint64_t n) { Set(s, Rule::Once, n); }
void Faults::FailFrom(Service s, std::uint64_t n) { Set(s, Rule::From, n); }
void Faults::Clear(Service s) { slots_[Index(s)].rule = Rule::None; }

void Faults::ClearAll() {
  for (Slot& slot : slots_) {
    slot.rule = Rule::None;
  }
}

bool Faults::CountCall(Service s) {
  Slot& slot = slots_[Index(s)];
  ++slot.calls;
  bool fails = false;
  switch (slot.rule) {
    case Rule::None:
      break;
    case Rule::Once:
      fails = slot.calls == slot.at;
      if (fails) {
        // A spent rule is dropped, so the slot reads as having none.
        slot.rule = Rule::None;
      }
      break;
    case Rule::From:
      fails = slot.calls >= slot.at;
      break;
  }
  slot.failures += fails ? 1 : 0;
  return fails;
}

}  // namespace sim
