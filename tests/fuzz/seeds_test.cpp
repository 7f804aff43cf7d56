// The seed stories survive the input format both ways, so the committed
// corpus holds what the stories say, and library and model agree on them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>

#include "tests/fuzz/fuzz_one.h"
#include "tests/fuzz/seeds.h"

namespace differential {

void PrintTo(const Op& o, std::ostream* out) { *out << Describe(o); }

namespace {

// The committed seed inputs are what the stories encode to (scripts/fuzz
// --seeds writes them).
TEST(Seeds, CommittedInputsAreTheStories) {
  for (const auto& [name, ops] : SeedStories()) {
    std::ifstream in(std::string(ZEV_FUZZ_CORPUS_DIR) + "/seed_" + name, std::ios::binary);
    const std::vector<std::uint8_t> committed((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, Encode(ops)) << "tests/fuzz/corpus/seed_" << name << " is out of date";
  }
}

TEST(Seeds, DecodeToTheirStoriesAndAgree) {
  for (const auto& [name, ops] : SeedStories()) {
    const std::vector<std::uint8_t> bytes = Encode(ops);
    EXPECT_EQ(Decode(bytes), ops) << name;
    const FuzzOutcome outcome = FuzzOne(bytes);
    EXPECT_TRUE(outcome.problems.empty()) << name << "\n" << Report(outcome);
  }
}

}  // namespace
}  // namespace differential
