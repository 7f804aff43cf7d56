// The libFuzzer entry point: any difference between library and model, or a
// broken invariant, ends the run as a crash with the operations printed.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const differential::FuzzOutcome outcome = differential::FuzzOne({data, size});
  if (!outcome.problems.empty()) {
    std::fputs(differential::Report(outcome).c_str(), stderr);
    std::abort();
  }
  return 0;
}
