// The comparisons of `expect result` and `expect state`: equal, not, below or
// above a value, as unsigned numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "runner/script.h"

namespace runner {

constexpr bool Compared(Compare c, std::uint32_t actual, std::uint32_t expected) {
  switch (c) {
    case Compare::Eq:
      return actual == expected;
    case Compare::Ne:
      return actual != expected;
    case Compare::Lt:
      return actual < expected;
    case Compare::Gt:
      return actual > expected;
  }
  return false;
}

// The word a script writes before the value: "", "not ", "below ", "above ".
constexpr std::string_view CompareWord(Compare c) {
  switch (c) {
    case Compare::Eq:
      return "";
    case Compare::Ne:
      return "not ";
    case Compare::Lt:
      return "below ";
    case Compare::Gt:
      return "above ";
  }
  return "";
}

}  // namespace runner
