// The reclaimer on its own: when a retired block is released, who holds it
// back, how an ended process stops holding it back, and which reader slot a
// process gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

#include "win32/platform/reclaimer.h"

namespace {

using zev::win32::ProcessTag;
using zev::win32::ReaderSlot;
using zev::win32::Reclaimer;
using zev::win32::RecordStore;

// Which processes have ended, and how often the reclaimer asked.
std::array<bool, 256> g_ended{};
int g_asked = 0;

// Stands in for the system's answer when Claim and Reclaim ask after a process. It looks at the id
// alone, not at the start time, and ids must stay below 256: `at` would throw out of a noexcept
// function and end the run.
bool Alive(const ProcessTag& process) noexcept {
  ++g_asked;
  return !g_ended.at(process.id);
}

class ReclaimerTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture, and so a new store and reclaimer, for each test; these two
  // globals outlive it and would carry ended processes and counts into the next one.
  void SetUp() override {
    g_ended.fill(false);
    g_asked = 0;
  }

  // A block in use, holding `value` in every byte.
  void* Filled(std::byte value) {
    auto* block = static_cast<std::byte*>(store->Allocate(RecordStore::kBlockBytes));
    std::fill(block, block + RecordStore::kBlockBytes, value);
    return block;
  }
  // Also asked about blocks already handed back, where the poison is what it looks for.
  static bool Holds(const void* block, std::byte value) {
    const auto* bytes = static_cast<const std::byte*>(block);
    return std::all_of(bytes, bytes + RecordStore::kBlockBytes,
                       [value](std::byte b) { return b == value; });
  }

  std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>();
  std::unique_ptr<Reclaimer> reclaimer = std::make_unique<Reclaimer>();
};

TEST_F(ReclaimerTest, ReleasesAtTheNextTurnWhenNoLookupIsUnderWayPoisonedFirst) {
  ReaderSlot& slot = reclaimer->Claim(ProcessTag{1, 0, 0}, Alive);
  void* block = Filled(std::byte{0x11});
  reclaimer->Retire(*store, block);
  reclaimer->Retire(*store, block);  // once only
  EXPECT_EQ(reclaimer->RetiredCount(), 1U);
  EXPECT_EQ(store->Count(), 0U) << "a retired block is out of the count";
  EXPECT_TRUE(Holds(block, std::byte{0x11})) << "and keeps what it held";

  // A lookup that has come and gone leaves its slot claimed but without a reader, so the slot
  // holds nothing back.
  Reclaimer::Enter(slot);
  Reclaimer::Leave(slot);
  EXPECT_TRUE(reclaimer->Reclaim(*store, Alive));
  EXPECT_EQ(reclaimer->RetiredCount(), 0U);
  EXPECT_EQ(store->IndexOf(block), RecordStore::kBlocks) << "handed back";
  EXPECT_TRUE(Holds(block, RecordStore::kPoison));
  EXPECT_EQ(g_asked, 0) << "nobody was asked whether a process lives";
}

TEST_F(ReclaimerTest, ALookupUnderWayAtTheSealHoldsBackOnlyThatSet) {
  ReaderSlot& early = reclaimer->Claim(ProcessTag{1, 0, 0}, Alive);
  ReaderSlot& late = reclaimer->Claim(ProcessTag{2, 0, 0}, Alive);
  void* first = Filled(std::byte{0x11});
  Reclaimer::Enter(early);
  reclaimer->Retire(*store, first);
  // This turn seals the set with `first` in it; from here on only readers already inside, here
  // `early`, count against that set.
  EXPECT_FALSE(reclaimer->Reclaim(*store, Alive)) << "sealed, but a lookup began before";
  EXPECT_TRUE(Holds(first, std::byte{0x11}));

  // A lookup that begins after the seal cannot hold `first`: it is not waited for.
  Reclaimer::Enter(late);
  void* second = Filled(std::byte{0x22});
  reclaimer->Retire(*store, second);
  // `first` still waits for `early`, so `second` stays out of the sealed set and has to wait for a
  // later one.
  EXPECT_FALSE(reclaimer->Reclaim(*store, Alive));
  Reclaimer::Leave(early);
  // True says that a set was released, not that nothing is left: `second` is still retired, as the
  // count of 1 below shows.
  EXPECT_TRUE(reclaimer->Reclaim(*store, Alive));
  EXPECT_TRUE(Holds(first, RecordStore::kPoison));
  EXPECT_TRUE(Holds(second, std::byte{0x22})) << "retired after the seal, while `late` looks";
  EXPECT_EQ(reclaimer->RetiredCount(), 1U);

  Reclaimer::Leave(late);
  EXPECT_TRUE(reclaimer->Reclaim(*store, Alive));
  EXPECT_EQ(reclaimer->RetiredCount(), 0U);
}

TEST_F(ReclaimerTest, AProcessThatEndedInALookupIsAskedAfterOnlyOncePatienceRunsOut) {
  ReaderSlot& dying = reclaimer->Claim(ProcessTag{7, 0, 0}, Alive);
  Reclaimer::Enter(dying);
  void* block = Filled(std::byte{0x11});
  reclaimer->Retire(*store, block);
  // The first kPatience turns fail without a question; the turn after them asks once and hears
  // that the process lives.
  for (std::uint32_t turn = 0; turn < Reclaimer::kPatience; ++turn) {
    EXPECT_FALSE(reclaimer->Reclaim(*store, Alive));
  }
  EXPECT_EQ(g_asked, 0) << "asked before patience ran out";
  EXPECT_FALSE(reclaimer->Reclaim(*store, Alive)) << "alive: a slow lookup is waited for";
  EXPECT_EQ(g_asked, 1);

  // The answer "alive" does not start the patience anew: the very next turn must ask again and
  // release the block.
  g_ended[7] = true;
  EXPECT_TRUE(reclaimer->Reclaim(*store, Alive));
  EXPECT_TRUE(Holds(block, RecordStore::kPoison));
  EXPECT_EQ(dying.owner.load(), 0U) << "its slot is free again";
  // A count left over from the dead reader would make the slot's next owner look as if it were
  // inside a lookup for ever.
  EXPECT_EQ(dying.readers.load(), 0U);
}

TEST_F(ReclaimerTest, AProcessGetsAFreeSlotAnEndedOnesOrTheSpare) {
  ReaderSlot& first = reclaimer->Claim(ProcessTag{1, 10, 0}, Alive);
  Reclaimer::Enter(first);  // and then process 1 ended
  // Process 1 is not marked in g_ended, so Alive would still call it living; only the start time,
  // 20 against 10, tells the two apart. The reader count of 1 left by Enter must go with the old
  // owner.
  ReaderSlot& again = reclaimer->Claim(ProcessTag{1, 20, 0}, Alive);
  EXPECT_EQ(&again, &first) << "a new process with the id of an ended one takes its slot";
  EXPECT_EQ(again.readers.load(), 0U);
  EXPECT_EQ(again.startedLow.load(), 20U);

  // With process 1 in the first slot, ids 2 to kSlots fill the remaining kSlots - 1, and as none
  // has ended, the next process finds neither a free slot nor one to take over.
  for (std::uint32_t id = 2; id <= Reclaimer::kSlots; ++id) {
    reclaimer->Claim(ProcessTag{id, 0, 0}, Alive);
  }
  ReaderSlot& spare = reclaimer->Claim(ProcessTag{200, 0, 0}, Alive);
  EXPECT_EQ(&reclaimer->Claim(ProcessTag{201, 0, 0}, Alive), &spare)
      << "beyond the slots, every process shares the spare";
  reclaimer->Unclaim(spare);  // the spare is never freed

  // Process 5 ended outside any lookup; its slot is taken over by a claim alone, without a turn of
  // Reclaim.
  g_ended[5] = true;
  ReaderSlot& reused = reclaimer->Claim(ProcessTag{202, 0, 0}, Alive);
  EXPECT_NE(&reused, &spare);
  EXPECT_EQ(reused.owner.load(), 202U);
  reclaimer->Unclaim(reused);
  // Process 202 is not marked as ended, so 203 can get this slot only because Unclaim freed it.
  EXPECT_EQ(&reclaimer->Claim(ProcessTag{203, 0, 0}, Alive), &reused) << "freed at unload";
}

}  // namespace
