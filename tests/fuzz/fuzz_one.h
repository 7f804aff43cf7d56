// One fuzz input: decoded to operations and run step by step on the library
// in the simulated Windows and on the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/model/differential.h"

namespace differential {

struct FuzzOutcome {
  std::vector<Op> ops;
  std::vector<std::string> problems;  // empty when library and model agreed throughout
  Figures figures;
};

FuzzOutcome FuzzOne(std::span<const std::uint8_t> input);

// The operations up to the failing step and the problems, for a person.
std::string Report(const FuzzOutcome& outcome);

}  // namespace differential
