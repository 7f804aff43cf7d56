// Expectations that the library and the model agree, for gtest programs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace differential {

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += l + "\n";
  }
  return out;
}

}  // namespace differential

// Runs `ops` on both, then expects no difference at any step and the stack's
// invariants to hold, naming every problem found.
#define EXPECT_AGREE(run, ops)                                           \
  do {                                                                   \
    const auto problems_ = (run).Steps(ops);                             \
    EXPECT_TRUE(problems_.empty()) << ::differential::Joined(problems_); \
    const auto broken_ = (run).Invariants();                             \
    EXPECT_TRUE(broken_.empty()) << ::differential::Joined(broken_);     \
  } while (false)
