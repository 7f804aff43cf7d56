// Fixtures: a fresh simulated Windows, and one with the library loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "frame/tutor_state.h"
#include "simulated/system.h"
#include "tests/support/sequence.h"

namespace zevtest {

// A fresh machine for each test. Fails the test if the shared heap saw a
// free of a block that was not live.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  sim::System& sys() { return *sys_; }

 private:
  sim::System* sys_ = nullptr;
};

// Two tasks, TUTOR (which loads the library) and APP, and the library loaded.
// The recorder mark is set after the load, so Recorded() sees what the test
// itself caused.
class LibraryTest : public SimTest {
 protected:
  void SetUp() override;

  // Calls an export the way a 16-bit program does and checks that the
  // caller's SP and DS are exactly as before the pushes.
  template <typename... A>
  zev::DWORD Call(sim::Task& task, std::string_view name, A... args) {
    const sim::Registers before = task.regs;
    const zev::DWORD result = sim::CallExport(task, name, args...);
    EXPECT_EQ(task.regs.sp, before.sp) << name << " left the caller's stack unbalanced";
    EXPECT_EQ(task.regs.ds, before.ds) << name << " did not restore the caller's DS";
    return result;
  }

  // The records of `channels` since the mark, against a table.
  ::testing::AssertionResult Recorded(sim::Channels channels, const Rows& expected) const {
    return RecordedSince(mark_, channels, expected);
  }
  void Mark() { mark_ = sys().recorder().Mark(); }

  // Shared-heap blocks the permission stack holds: records plus nodes.
  std::size_t LiveBlocks() { return sys().heap().LiveBlocks(); }

  sim::Task* tutor = nullptr;
  sim::Task* app = nullptr;
  zev::HINSTANCE hInst = 0;

 private:
  std::size_t mark_ = 0;
};

// "0x001E" and the like, for building rows from a test's own values.
std::string Hex4(unsigned value);
std::string Hex8(unsigned long value);
// A handle or a far pointer as the rows write it: 0 as "0".
std::string Handle(unsigned value);         // "0x0024"
std::string HookHandle(unsigned long hhk);  // "0x00010000"
std::string Far(zev::FARPTR pointer);       // "0x0037:0010"

}  // namespace zevtest
