// The lock switch, TUTOR_LOCKKEYS.
#include <gtest/gtest.h>

#include "frame/tutor_state.h"
#include "tests/support/fixtures.h"

namespace {

using zev::DWORD;
using zev::LPARAM;
using zev::WORD;
using zev::WPARAM;

using sim::Dword;
using sim::Word;

class LockTest : public zevtest::LibraryTest {};

TEST_F(LockTest, ReturnsTheStateBeforeAndSetsTheFlagFromTheArgument) {
  struct Step {
    WORD fLock;
    zev::DWORD result;   // 1: interception was active
    zev::BOOL unlocked;  // fUnlocked after the call
  };
  // From the state at load (locked): unlock twice, lock twice, then every
  // kind of non-zero argument locks from the unlocked state.
  const Step steps[] = {
      {0, 1, 1}, {0, 0, 1},      {1, 0, 0}, {1, 1, 0},      {0, 1, 1}, {2, 0, 0},
      {0, 1, 1}, {0xFFFF, 0, 0}, {0, 1, 1}, {0x8000, 0, 0}, {0, 1, 1}, {0x0100, 0, 0},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(Call(*tutor, "TUTOR_LOCKKEYS", Word{steps[i].fLock}), steps[i].result)
        << "step " << i;
    EXPECT_EQ(zev::g_state.fUnlocked, steps[i].unlocked) << "step " << i;
  }
  EXPECT_TRUE(Recorded(sim::kWindowsCalls | sim::kHeapCalls, {}))
      << "the lock switch installs or removes a hook";
}

TEST_F(LockTest, KeepsItsStateAcrossPushesPopsAndTheTutorLink) {
  Call(*tutor, "TUTOR_LOCKKEYS", Word{0});
  Call(*tutor, "TUTOR_PUSHPERMISSION", Word{0x20}, Word{0x30}, Word{0x401}, Word{0}, Dword{0});
  Call(*tutor, "TUTOR_INITIALIZE", Word{0x30}, Word{0x402}, Word{0});
  Call(*tutor, "TUTOR_POPPERMISSION");
  Call(*tutor, "TUTOR_TERMINATE");
  EXPECT_EQ(zev::g_state.fUnlocked, 1);
  EXPECT_EQ(Call(*tutor, "TUTOR_LOCKKEYS", Word{1}), 0U) << "interception came back by itself";
}

}  // namespace
