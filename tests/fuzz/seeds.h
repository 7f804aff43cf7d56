// The stories the committed seed corpus is made from, one per feature, so the
// fuzzer starts from inputs that reach every path.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/model/ops.h"

namespace differential {

std::vector<std::pair<std::string, std::vector<Op>>> SeedStories();

}  // namespace differential
