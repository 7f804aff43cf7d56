// The hook procedures in every measured situation, on the bare Windows of the
// benchmarks: no allocation on the host heap (every operator new of this
// program is counted) or the shared heap, and exactly the Windows calls of
// the situation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/benchmarks/bare_windows.h"
#include "tests/benchmarks/cases.h"

namespace {

std::atomic<std::uint64_t> g_hostAllocations{0};

void* Allocate(std::size_t bytes) {
  ++g_hostAllocations;
  if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {  // NOLINT(cppcoreguidelines-no-malloc)
    return block;
  }
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }                           // NOLINT
void operator delete[](void* block) noexcept { std::free(block); }                         // NOLINT
void operator delete(void* block, std::size_t /*bytes*/) noexcept { std::free(block); }    // NOLINT
void operator delete[](void* block, std::size_t /*bytes*/) noexcept { std::free(block); }  // NOLINT

namespace {

TEST(BareInputPath, HookProceduresAllocateNothingAndMakeOnlyTheirCalls) {
  std::size_t checked = 0;
  for (const bench::Case& c : bench::AllCases()) {
    if (c.column != bench::Column::Library || c.row.rfind("HOOK", 0) != 0) {
      continue;
    }
    SCOPED_TRACE(c.row);
    c.setUp();
    const std::uint64_t hostBefore = g_hostAllocations;
    const bare::Counts before = bare::TheWorld().counts;
    c.run();
    EXPECT_EQ(g_hostAllocations, hostBefore) << "the host heap was used";
    EXPECT_EQ(bare::TheWorld().counts.allocs, before.allocs) << "the shared heap was used";
    EXPECT_EQ(bare::TheWorld().counts.frees, before.frees);
    EXPECT_EQ(bench::CheckOnce(c), "");
    c.tearDown();
    ++checked;
  }
  EXPECT_GE(checked, 20U) << "the hook rows of the benchmarks are gone";
}

}  // namespace
