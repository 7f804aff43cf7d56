// Runs every input of the given folders through the differential run, as
// the fuzzer would, and fails when one of them differs: the committed corpus
// and the regression inputs stay agreed in every build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/fuzz_one.h"

int main(int argc, char** argv) {
  std::size_t inputs = 0;
  std::size_t failed = 0;
  std::size_t steps = 0;
  for (int a = 1; a < argc; ++a) {
    if (!std::filesystem::is_directory(argv[a])) {
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(argv[a])) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
      const differential::FuzzOutcome outcome = differential::FuzzOne(bytes);
      ++inputs;
      steps += outcome.figures.steps;
      if (!outcome.problems.empty()) {
        ++failed;
        std::fprintf(stderr, "%s:\n%s", entry.path().c_str(),
                     differential::Report(outcome).c_str());
      }
    }
  }
  std::printf("%zu inputs, %zu steps, %zu differing\n", inputs, steps, failed);
  return failed == 0 && inputs > 0 ? 0 : 1;
}
