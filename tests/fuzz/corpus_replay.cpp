// Runs every input of the given folders through the differential run, as
// the fuzzer would, and fails when one of them differs: the committed corpus
// and the regression inputs stay agreed in every build. Prints how far the
// inputs reach: stack depth, loads, what tutors did during a request, and the
// lesson lengths that took each route.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_one.h"

namespace {

std::string Reached(const char* route, const std::set<std::size_t>& lengths) {
  std::string missing;
  std::size_t reached = 0;
  for (const std::size_t n : differential::kTextLengthClasses) {
    if (lengths.count(n) != 0) {
      ++reached;
    } else {
      missing += " " + std::to_string(n);
    }
  }
  return std::string(route) + ": " + std::to_string(reached) + " of " +
         std::to_string(differential::kTextLengthClasses.size()) + " classes" +
         (missing.empty() ? "" : " (missing" + missing + ")") + ", longest " +
         std::to_string(lengths.empty() ? 0 : *lengths.rbegin());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t inputs = 0;
  std::size_t failed = 0;
  differential::Figures total;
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
      total.Add(outcome.figures);
      if (!outcome.problems.empty()) {
        ++failed;
        std::fprintf(stderr, "%s:\n%s", entry.path().c_str(),
                     differential::Report(outcome).c_str());
      }
    }
  }
  std::printf("%zu inputs, %zu steps, %zu differing\n", inputs, total.steps, failed);
  std::printf("deepest stack: %zu records\n", total.deepestStack);
  std::printf(
      "loads: at most %zu uses at once, held by %zu tasks; %zu frees left it loaded, %zu "
      "ran WEP\n",
      total.mostUses, total.mostTasksHoldingUses, total.freesLeavingItLoaded, total.lastFrees);
  std::string during;
  for (const auto& [kind, count] : total.reentrant) {
    during += " " + kind + " " + std::to_string(count);
  }
  std::printf("during a request the tutor did:%s\n", during.c_str());
  std::printf("lesson lengths, %s; %s\n", Reached("message route", total.messageLengths).c_str(),
              Reached("start route", total.startLengths).c_str());
  return failed == 0 && inputs > 0 ? 0 : 1;
}
