// A process killed inside the writer lock, at each point where the Windows
// build can stop one (win32/platform/checks.h), or inside a lookup: the next
// writer takes the lock over, mends the state, and goes on; what the killed
// writer did is either undone or finished, never half there; a killed reader
// holds back the release of retired blocks until its process is found ended,
// and no longer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "frame/exports.h"
#include "tests/concurrency/concurrency_fixture.h"

namespace {

using zev::LPARAM;
using zev::win32::Checkpoint;

constexpr zev::HWND kWatchedA = 0x21;
constexpr zev::HWND kWatchedB = 0x22;
constexpr zev::HWND kNotify = 0x30;
constexpr std::uint32_t kTutor = 1;
constexpr std::uint32_t kVictim = 2;

void Push(LPARAM id) {
  zev::TUTOR_PUSHPERMISSION(id % 2 == 0 ? kWatchedA : kWatchedB, kNotify, 0x0600, 0, id);
}

enum class Op : std::uint8_t { Push, Pop, Terminate };

struct Kill {
  const char* what;
  std::size_t depth;  // records 1, 2, ... pushed before
  Op op;              // the killed writer's call (a push pushes 99)
  Checkpoint point;
  std::uint32_t skip;
  std::vector<LPARAM> after;  // the stack once mended, newest first
};

// Named in messages by what it stands for.
void PrintTo(const Kill& row, std::ostream* out) { *out << row.what; }

class KilledWriterTest : public zevtest::ConcurrencyTest,
                         public ::testing::WithParamInterface<Kill> {};

TEST_P(KilledWriterTest, TheNextWriterMendsAndGoesOn) {
  const Kill& kill = GetParam();
  for (std::size_t id = 1; id <= kill.depth; ++id) {
    Push(static_cast<LPARAM>(id));
  }
  zev::TUTOR_INITIALIZE(kNotify, 0x0500, 0);
  threads::StopAt(kill.point, kill.skip);
  std::thread victim([&kill] {
    threads::BecomeProcess(kVictim);
    switch (kill.op) {
      case Op::Push:
        Push(99);
        break;
      case Op::Pop:
        zev::TUTOR_POPPERMISSION();
        break;
      case Op::Terminate:
        zev::TUTOR_TERMINATE();
        break;
    }
    ADD_FAILURE() << "the writer was not stopped";
  });
  victim.detach();
  threads::EndProcess(kVictim);

  // The next writer: a push from another process, which must not wait for
  // the dead one.
  WithinSeconds(kTutor, [] { Push(100); });
  std::vector<LPARAM> want = {100};
  want.insert(want.end(), kill.after.begin(), kill.after.end());
  EXPECT_EQ(WholeStack(), want);
  EXPECT_EQ(threads::Shared().writer.mended.load(), 1U);
  EXPECT_EQ(zev::g_state.hwndTutor, kill.op == Op::Terminate ? 0 : kNotify);
  EXPECT_NE(zev::g_state.hhkMouse, 0U);

  while (zev::TUTOR_POPPERMISSION() == 1) {
  }
  EXPECT_TRUE(WholeStack().empty());
  EXPECT_EQ(zev::g_state.hhkMouse, 0U);
  EXPECT_EQ(threads::Shared().records.Count(), 0U);
  EXPECT_EQ(threads::Shared().reclaimer.RetiredCount(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Points, KilledWriterTest,
    ::testing::Values(
        Kill{"PushWithTheLockJustTaken", 3, Op::Push, Checkpoint::LockHeld, 0, {3, 2, 1}},
        Kill{"PushWithItsRecordClaimed", 3, Op::Push, Checkpoint::Allocated, 0, {3, 2, 1}},
        Kill{"PushWithItsRecordFilledAndItsNodeClaimed",
             3,
             Op::Push,
             Checkpoint::Allocated,
             1,
             {3, 2, 1}},
        Kill{"PushThatInstalledTheHooksWithItsRecordClaimed",
             0,
             Op::Push,
             Checkpoint::Allocated,
             0,
             {}},
        Kill{"PopWithItsNodeRetired", 3, Op::Pop, Checkpoint::Retired, 0, {2, 1}},
        Kill{"PopWithItsRecordRetired", 3, Op::Pop, Checkpoint::Retired, 1, {2, 1}},
        Kill{"PopOfTheLastRecordBeforeTheHooksGo", 1, Op::Pop, Checkpoint::Retired, 0, {}},
        Kill{"TerminateHalfWay", 3, Op::Terminate, Checkpoint::Retired, 3, {1}}),
    [](const ::testing::TestParamInfo<Kill>& p) { return std::string(p.param.what); });

class KilledReaderTest : public zevtest::ConcurrencyTest {};

// A lookup stopped for good inside its reader section (its process killed
// as it climbed), while a tutor pops the record the lookup could have read.
TEST_F(KilledReaderTest, HoldsBackReleasesUntilItsProcessIsFoundEnded) {
  const zev::HWND top = threads::NewWindow(0);
  const zev::HWND child = threads::NewWindow(top);
  zev::TUTOR_PUSHPERMISSION(top, kNotify, 0x0600, 0, 7);
  const auto* record = zev::g_state.watched.Newest(top);
  const zev::Permission kept = *record;

  threads::SetTrap(child);
  std::thread reader([child] {
    threads::BecomeProcess(kVictim);
    zev::HOOKMOUSEPROC(zev::HC_ACTION, zev::WM_LBUTTONDOWN, child);
    ADD_FAILURE() << "the lookup was not stopped";
  });
  reader.detach();
  while (threads::StoppedProcess() != kVictim) {
    std::this_thread::yield();
  }

  // Writer turns enough to ask after the process, while it lives: nothing
  // retired is released, the popped record still reads as pushed.
  zev::TUTOR_POPPERMISSION();
  for (std::uint32_t turn = 0; turn < 2 * zev::win32::Reclaimer::kPatience; ++turn) {
    Push(1);
    zev::TUTOR_POPPERMISSION();
  }
  EXPECT_EQ(threads::Shared().reclaimer.RetiredCount(), 1 + 2 * zev::win32::Reclaimer::kPatience);
  EXPECT_EQ(record->lParam, kept.lParam);
  EXPECT_EQ(record->hwndNotify, kept.hwndNotify);

  // Ended: within kPatience turns the slot is emptied and all is released.
  threads::EndProcess(kVictim);
  for (std::uint32_t turn = 0; turn <= zev::win32::Reclaimer::kPatience; ++turn) {
    Push(1);
    zev::TUTOR_POPPERMISSION();
  }
  EXPECT_EQ(threads::Shared().reclaimer.RetiredCount(), 0U);
  EXPECT_EQ(record->lParam, static_cast<LPARAM>(0xDDDDDDDD)) << "released blocks are poisoned";
  EXPECT_TRUE(WholeStack().empty());
}

}  // namespace
