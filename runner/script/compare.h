// The comparisons of `expect result` and `expect state`: equal, not, below or
// above a value, as unsigned numbers; and the one text of a counting
// expectation that failed, on every platform.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runner/script/script.h"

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

// A count and what it counts, in the plural unless it is one: "1 message
// received", "0 messages received", "2 PostMessage calls". The noun is its
// first word that starts with a small letter (a service's name does not).
inline std::string Counted(std::size_t n, std::string_view noun) {
  std::size_t start = 0;
  while (start < noun.size() && !(noun[start] >= 'a' && noun[start] <= 'z')) {
    start = std::min(noun.find(' ', start), noun.size() - 1) + 1;
  }
  const std::size_t end = std::min(noun.find(' ', start), noun.size());
  std::string out = std::to_string(n) + " ";
  out.append(noun.substr(0, end));
  if (n != 1 && start < noun.size()) {
    out.append("s");
  }
  return out.append(noun.substr(end));
}

// How many of the rows of an expectation's kind its failure shows.
inline constexpr std::size_t kShownRows = 4;

// Why a counting expectation failed: "expected 1 message received matching
// (WHAT), saw 0; this step had: ROW; ROW". Of the `seen` rows of the kind,
// `matched` matched; the first kShownRows (in `shown`) are listed when they
// say more than the count: when some did not match, or when there were too
// many.
inline std::string CountDetail(std::size_t times, std::string_view noun, std::string_view what,
                               std::size_t matched, std::size_t seen,
                               std::span<const std::string> shown) {
  std::string detail = "expected " + Counted(times, noun);
  if (!what.empty()) {
    detail.append(" matching (").append(what).append(")");
  }
  detail += ", saw " + std::to_string(matched);
  if (matched != seen || times < matched) {
    detail += "; this step had:";
    for (std::size_t k = 0; k < shown.size(); ++k) {
      detail.append(k == 0 ? " " : "; ").append(shown[k]);
    }
    if (seen > shown.size()) {
      detail.append("; ...");
    }
  }
  return detail;
}

}  // namespace runner
