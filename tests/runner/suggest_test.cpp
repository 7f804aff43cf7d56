// "Did you mean": the bounded edit distance agrees with the full one
// wherever it is within its bound, and says "more" beyond it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runner/script/suggest.h"

namespace {

// The textbook distance, letters compared without regard to case.
std::size_t FullDistance(const std::string& a, const std::string& b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

TEST(Suggest, TheBoundedDistanceIsTheDistanceUpToItsBound) {
  std::mt19937 random(14);
  for (int round = 0; round < 20000; ++round) {
    std::string a;
    std::string b;
    for (std::size_t n = random() % 8; n > 0; --n) {
      a += "abC"[random() % 3];
    }
    for (std::size_t n = random() % 8; n > 0; --n) {
      b += "aBc"[random() % 3];
    }
    const std::size_t full = FullDistance(a, b);
    for (std::size_t limit = 0; limit <= 3; ++limit) {
      ASSERT_EQ(runner::BoundedDistance(a, b, limit), std::min(full, limit + 1))
          << "'" << a << "' and '" << b << "', bound " << limit;
    }
  }
}

TEST(Suggest, ProposesTheOneCloseNameOnly) {
  struct Case {
    std::string word;
    std::vector<std::string_view> names;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {"clik", {"click", "clear"}, " (did you mean 'click'?)"},
      {"CLICK", {"click"}, " (did you mean 'click'?)"},
      {"xyz", {"click", "clear"}, ""},  // three edits away
      {"ab", {"a"}, ""},                // as many edits as the name has letters
      {"app.mian", {"app.main", "app.edit"}, " (did you mean 'app.main'?)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runner::Suggest(c.word, c.names), c.hint) << c.word;
  }
}

}  // namespace
