#include "runner/script/suggest.h"

#include <algorithm>

namespace runner {
namespace {

constexpr std::size_t kMaxEdits = 2;
constexpr std::size_t kQuotedChars = 60;  // longer names are cut in the middle

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t BoundedDistance(std::string_view a, std::string_view b, std::size_t limit) {
  const std::size_t over = limit + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) {
    return over;
  }
  // Only the cells within `limit` of the diagonal can hold a distance of at
  // most `limit`; the rest count as `over`. Rows are indexed by the
  // diagonal's offset, k = j - i + limit.
  const std::size_t width = 2 * limit + 1;
  std::vector<std::size_t> previous(width, over);
  std::vector<std::size_t> row(width, over);
  for (std::size_t k = limit; k < width && k - limit <= b.size(); ++k) {
    previous[k] = k - limit;  // row 0: j insertions
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t best = over;
    std::fill(row.begin(), row.end(), over);
    for (std::size_t k = 0; k < width; ++k) {
      if (i + k < limit) {
        continue;
      }
      const std::size_t j = i + k - limit;
      if (j > b.size()) {
        break;
      }
      std::size_t d = i;  // (i, 0): i deletions
      if (j > 0) {
        d = previous[k] + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);  // (i-1, j-1)
        if (k + 1 < width) {
          d = std::min(d, previous[k + 1] + 1);  // (i-1, j): a deletion
        }
        if (k > 0) {
          d = std::min(d, row[k - 1] + 1);  // (i, j-1): an insertion
        }
      }
      row[k] = std::min(d, over);
      best = std::min(best, row[k]);
    }
    if (best > limit) {
      return over;
    }
    std::swap(previous, row);
  }
  const std::size_t k = b.size() + limit - a.size();
  return std::min(previous[k], over);
}

std::string Suggest(std::string_view word, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  std::size_t bestDistance = kMaxEdits + 1;
  for (const std::string_view name : candidates) {
    const std::size_t d = BoundedDistance(word, name, std::min(kMaxEdits, bestDistance - 1));
    if (d < bestDistance && d < name.size()) {
      bestDistance = d;
      best = name;
    }
  }
  return best.empty() ? std::string() : " (did you mean " + Quote(best) + "?)";
}

std::string Quote(std::string_view text) {
  std::string quoted(1, '\'');
  if (text.size() <= kQuotedChars) {
    quoted.append(text);
  } else {
    quoted.append(text.substr(0, kQuotedChars / 2))
        .append("...")
        .append(text.substr(text.size() - kQuotedChars / 2));
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace runner
