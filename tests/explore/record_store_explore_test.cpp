// The record store's allocations and frees at once, over every schedule of
// two or three threads: each block handed out to one thread only, its
// contents never overwritten by a poisoning it did not follow, the count and
// the full marks right once all have run.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

#include "tests/explore/explore_test.h"
#include "win32/platform/record_store.h"

namespace {

using zev::win32::RecordStore;
using zevtest::ExpectEverySchedulePasses;

struct StoreRun {
  RecordStore* store;
  void* got[3]{};
  std::size_t blocksBefore = 0;  // claimed, before the threads
  std::size_t countBefore = 0;
};

// A fresh run, its store at the same address every time.
std::shared_ptr<StoreRun> FreshRun() {
  static auto* store = new RecordStore;
  std::destroy_at(store);
  std::construct_at(store);
  return std::make_shared<StoreRun>(StoreRun{store});
}

// A block given back at once: retired, then released, as a writer does once
// no lookup holds it.
void FreeNow(RecordStore& store, const void* block) {
  const std::size_t index = store.IndexOf(block);
  store.Retire(index);
  store.Release(index / RecordStore::kWordBits,
                RecordStore::Word{1} << (index % RecordStore::kWordBits));
}

// An allocation of thread `t`, which fills what it gets with t + 1.
std::function<void()> Allocates(const std::shared_ptr<StoreRun>& run, std::size_t t) {
  return [run, t] {
    void* block = run->store->Allocate(RecordStore::kBlockBytes);
    if (block != nullptr) {
      explore::Wrote(block, RecordStore::kBlockBytes);
      std::memset(block, static_cast<int>(t + 1), RecordStore::kBlockBytes);
      run->got[t] = block;
    }
  };
}

std::size_t Claimed(const RecordStore& store) {
  std::size_t claimed = 0;
  for (std::size_t w = 0; w < RecordStore::kWords; ++w) {
    claimed += static_cast<std::size_t>(std::popcount(store.UsedWord(w)));
  }
  return claimed;
}

// After the threads: every block got is distinct, claimed and holds what its
// thread wrote; the count is what was there, less `freed`, plus those got.
std::function<void()> Holds(const std::shared_ptr<StoreRun>& run, std::size_t freed) {
  return [run, freed] {
    std::size_t got = 0;
    for (std::size_t t = 0; t < 3; ++t) {
      const auto* bytes = static_cast<const unsigned char*>(run->got[t]);
      if (bytes == nullptr) {
        continue;
      }
      ++got;
      explore::Expect(run->store->IndexOf(bytes) != RecordStore::kBlocks, "a block got is free");
      for (std::size_t u = t + 1; u < 3; ++u) {
        explore::Expect(run->got[u] != run->got[t], "one block handed to two threads");
      }
      for (std::size_t i = 0; i < RecordStore::kBlockBytes; ++i) {
        explore::Expect(bytes[i] == t + 1, "a block got lost what its thread wrote");
      }
    }
    explore::Expect(run->store->Count() == run->countBefore - freed + got,
                    "the count is not the blocks in use");
    explore::Expect(Claimed(*run->store) == run->blocksBefore - freed + got,
                    "a block claimed or freed twice");
    explore::Expect(run->store->MarksHold(), "a full mark on a word that is not full");
  };
}

// Every block claimed, 2048 of them retired so that the count leaves room:
// only a free makes a block to hand out. The free gives back block 5, in the
// word where the allocations' search begins (the cursor has gone round to
// block 0), and in a word and a level they find marked full once that first
// look has missed it, until the free clears the marks.
TEST(RecordStoreExplore, TwoAllocationsRaceForTheOneBlockAFreeGivesBack) {
  const auto make = [] {
    auto run = FreshRun();
    RecordStore& store = *run->store;
    void* freed = nullptr;
    for (std::size_t i = 0; i < RecordStore::kCapacity; ++i) {
      void* block = store.Allocate(RecordStore::kBlockBytes);
      freed = i == 5 ? block : freed;
    }
    for (std::size_t i = 32; i < 32 + 2048; ++i) {
      store.Retire(i);
    }
    while (store.Allocate(RecordStore::kBlockBytes) != nullptr) {
    }
    run->blocksBefore = Claimed(store);
    run->countBefore = store.Count();
    return explore::Test{
        {[run, freed] { FreeNow(*run->store, freed); }, Allocates(run, 1), Allocates(run, 2)},
        {},
        Holds(run, 1)};
  };
  ExpectEverySchedulePasses(make, {.preemptions = 2});
}

// The last free block of word 0 taken, which marks the word full, while
// another block of it is freed, which clears the mark: whichever comes
// first, no mark is left on a word with a free block.
TEST(RecordStoreExplore, AWordMarkedFullAsABlockOfItIsFreed) {
  const auto make = [] {
    auto run = FreshRun();
    void* freed = nullptr;
    for (std::size_t i = 0; i < RecordStore::kWordBits - 1; ++i) {
      void* block = run->store->Allocate(RecordStore::kBlockBytes);
      freed = i == 3 ? block : freed;
    }
    run->blocksBefore = Claimed(*run->store);
    run->countBefore = run->store->Count();
    return explore::Test{
        {Allocates(run, 0), [run, freed] { FreeNow(*run->store, freed); }}, {}, Holds(run, 1)};
  };
  ExpectEverySchedulePasses(make, {.preemptions = 3});
}

}  // namespace
