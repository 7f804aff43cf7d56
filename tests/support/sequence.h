// The one helper that compares a table of expected rows with what happened.
//
// Rows are canonical texts (see simulated/recorder.h); in an expected row a
// '*' stands for any run of characters. The rows must appear in order and
// nothing else may appear in between: the failure message names each missing
// and each spurious row, in the order of the sequence.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "simulated/recorder.h"

namespace zevtest {

using Rows = std::vector<std::string>;

::testing::AssertionResult SequenceIs(const Rows& actual, const Rows& expected);

// The records of `channels` from `mark` on, against `expected`.
::testing::AssertionResult RecordedSince(std::size_t mark, sim::Channels channels,
                                         const Rows& expected);

// Whether `text` matches `pattern`, where '*' matches any run of characters.
bool RowMatches(const std::string& pattern, const std::string& text);

}  // namespace zevtest
