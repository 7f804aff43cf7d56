/*
 * Compares recorded rows with a table of patterns and explains a mismatch row by row.
 * RecordedSince fetches the recorder's texts and hands them to SequenceIs, which aligns both lists
 * using RowMatches as its test of equality.
 */
#include "tests/support/sequence.h"

#include <algorithm>

#include "simulated/system.h"

namespace zevtest {

// On a mismatch the latest '*' takes one more character and matching resumes behind it. With "a*c"
// and "abcc", the star first takes "b", then "bc", so that the last c ends the text.
bool RowMatches(const std::string& pattern, const std::string& text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

::testing::AssertionResult SequenceIs(const Rows& actual, const Rows& expected) {
  // Longest common subsequence: what it leaves out of `expected` is missing,
  // what it leaves out of `actual` is spurious.
  const std::size_t n = expected.size();
  const std::size_t m = actual.size();
  std::vector<std::vector<std::size_t>> lcs(n + 1, std::vector<std::size_t>(m + 1, 0));
  // Filled from the end, because each cell needs its neighbours at i + 1 and j + 1.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      lcs[i][j] = RowMatches(expected[i], actual[j]) ? lcs[i + 1][j + 1] + 1
                                                     : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  // Both lengths must agree: a full match of `expected` alone would let spurious rows pass.
  if (lcs[0][0] == n && n == m) {
    return ::testing::AssertionSuccess();
  }
  std::string report;
  std::size_t missing = 0;
  std::size_t spurious = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && RowMatches(expected[i], actual[j]) &&
        lcs[i][j] == lcs[i + 1][j + 1] + 1) {
      report += "      " + actual[j] + "\n";
      ++i;
      ++j;
    } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      report += "  spurious: " + actual[j] + "\n";
      ++spurious;
      ++j;
    } else {
      report += "  missing:  " + expected[i] + "\n";
      ++missing;
      ++i;
    }
  }
  return ::testing::AssertionFailure()
         << "the sequence differs (" << missing << " missing, " << spurious << " spurious):\n"
         << report;
}

::testing::AssertionResult RecordedSince(std::size_t mark, sim::Channels channels,
                                         const Rows& expected) {
  return SequenceIs(sim::System::Get().recorder().Texts(mark, channels), expected);
}

}  // namespace zevtest
