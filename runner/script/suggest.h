// "Did you mean": the one close name among the candidates, found in time that
// grows with the length of the names, however long they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// The edit distance between `a` and `b` (letters compared without regard to
// case) when it is at most `limit`; limit + 1 otherwise. Costs
// O(limit * length).
std::size_t BoundedDistance(std::string_view a, std::string_view b, std::size_t limit);

// " (did you mean 'click'?)" when a candidate is within two edits of `word`
// and shorter in edits than itself; empty otherwise.
std::string Suggest(std::string_view word, const std::vector<std::string_view>& candidates);

// `text` in single quotes, cut in the middle when it is long, so that a
// message about a 100 KB name stays one readable line.
std::string Quote(std::string_view text);

}  // namespace runner
