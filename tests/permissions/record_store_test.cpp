// The Windows build's store of records and nodes, on the host: the blocks it
// hands out in the order of a block-by-block next-fit search, whatever its
// fill, up to its capacity, and never one block twice, with threads at it at
// once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "win32/platform/record_store.h"

namespace {

// A block given back at once: retired, then released, as the library's
// frees are once no reader holds them. Anything not in use is ignored.
void FreeNow(zev::win32::RecordStore& store, const void* block) {
  const std::size_t index = store.IndexOf(block);
  if (index != zev::win32::RecordStore::kBlocks) {
    store.Retire(index);
    store.Release(index / zev::win32::RecordStore::kWordBits,
                  zev::win32::RecordStore::Word{1} << (index % zev::win32::RecordStore::kWordBits));
  }
}

using zev::win32::RecordStore;
constexpr std::size_t kBlocks = RecordStore::kBlocks;
constexpr std::size_t kCapacity = RecordStore::kCapacity;

// Next-fit in its plainest form: from the block after the last one handed
// out, one block at a time, going round; no more than kCapacity at once.
class LiteralNextFit {
 public:
  std::optional<std::size_t> Allocate() {
    if (inUse_ == kCapacity) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < kBlocks; ++i) {
      const std::size_t block = (cursor_ + i) % kBlocks;
      if (!used_[block]) {
        used_[block] = true;
        ++inUse_;
        cursor_ = (block + 1) % kBlocks;
        return block;
      }
    }
    return std::nullopt;
  }
  void Free(std::size_t block) {
    used_[block] = false;
    --inUse_;
  }

 private:
  std::vector<bool> used_ = std::vector<bool>(kBlocks);
  std::size_t inUse_ = 0;
  std::size_t cursor_ = 0;
};

// A store of its own, and where its blocks start: a fresh store hands out
// block 0 first.
struct Fresh {
  std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>();
  const std::byte* first = static_cast<const std::byte*>(store->Allocate(1));

  std::size_t IndexOf(const void* block) const {
    return static_cast<std::size_t>(static_cast<const std::byte*>(block) - first) /
           RecordStore::kBlockBytes;
  }
};

// Fills and empties the store in waves, freeing blocks at random, so that it
// is often nearly full with its free blocks scattered; every answer must be
// the literal search's.
TEST(RecordStore, HandsOutWhatABlockByBlockNextFitWouldAtEveryFill) {
  Fresh fresh;
  RecordStore& store = *fresh.store;
  LiteralNextFit literal;
  ASSERT_EQ(literal.Allocate(), 0U);
  std::vector<void*> held = {const_cast<std::byte*>(fresh.first)};
  std::mt19937 random(12);
  std::size_t refusals = 0;
  for (int wave = 0; wave < 12; ++wave) {
    // Up to the limit and once beyond it, then a few blocks freed and taken
    // again (scattered over the words), and the same from halfway and from
    // nearly empty.
    for (const std::size_t target : {kCapacity + 1, kCapacity - 50, kCapacity + 1, kCapacity / 2,
                                     kCapacity - 7, kCapacity + 1, std::size_t{5}}) {
      while (held.size() < target) {
        void* got = store.Allocate(RecordStore::kBlockBytes);
        const std::optional<std::size_t> want = literal.Allocate();
        ASSERT_EQ(got != nullptr, want.has_value()) << "wave " << wave << ", " << held.size();
        if (got == nullptr) {
          ++refusals;
          break;
        }
        ASSERT_EQ(fresh.IndexOf(got), *want) << "wave " << wave << ", " << held.size() << " held";
        held.push_back(got);
      }
      while (held.size() > target) {
        const std::size_t at = random() % held.size();
        literal.Free(fresh.IndexOf(held[at]));
        FreeNow(store, held[at]);
        held[at] = held.back();
        held.pop_back();
      }
    }
  }
  EXPECT_EQ(refusals, 3U * 12U) << "every wave reached the limit three times";
}

// Every block claimed but `free`, the cursor just after block `cursor - 1`
// (which was handed out last): the blocks then handed out, in order, until
// none is left. Blocks 4000 to 6047 are retired, to leave room in the count.
std::vector<std::size_t> HandedOutAfter(std::size_t cursor, const std::vector<std::size_t>& free) {
  Fresh fresh;
  RecordStore& store = *fresh.store;
  std::vector<void*> blocks = {const_cast<std::byte*>(fresh.first)};
  while (blocks.size() < kCapacity) {
    blocks.push_back(store.Allocate(1));
  }
  for (std::size_t i = 4000; i < 4000 + 2048; ++i) {
    store.Retire(i);
  }
  while (void* more = store.Allocate(1)) {
    blocks.push_back(more);
  }
  const std::size_t last = (cursor + kBlocks - 1) % kBlocks;
  FreeNow(store, blocks.at(last));
  EXPECT_EQ(store.Allocate(1), blocks.at(last));
  for (const std::size_t f : free) {
    FreeNow(store, blocks.at(f));
  }
  std::vector<std::size_t> order;
  while (void* got = store.Allocate(1)) {
    order.push_back(fresh.IndexOf(got));
  }
  return order;
}

// Next-fit goes round: past the last block to block 0, and on to the blocks
// before the cursor in its own word, in the words before it in its level, and
// in the levels before it.
TEST(RecordStore, NextFitGoesRoundPastTheEndToTheBlocksBeforeTheCursor) {
  struct Case {
    const char* what;
    std::size_t cursor;
    std::vector<std::size_t> free;
    std::vector<std::size_t> order;
  };
  const std::vector<Case> cases = {
      {"before the cursor in its word", 100, {97}, {97}},
      {"in a word before the cursor's, in its level", 100, {40}, {40}},
      {"after the cursor first, then before it", 100, {97, 200}, {200, 97}},
      {"in a level before the cursor's", 8000, {40, 7990}, {40, 7990}},
      {"the last block, then round to the first", kBlocks - 1, {3, kBlocks - 1}, {kBlocks - 1, 3}},
      {"from block 0 once the last block was handed out", 0, {kBlocks - 2, 5}, {5, kBlocks - 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HandedOutAfter(c.cursor, c.free), c.order) << c.what;
  }
}

TEST(RecordStore, RefusesSizesItCannotHoldAndIgnoresWhatItDidNotHandOut) {
  Fresh fresh;
  RecordStore& store = *fresh.store;
  EXPECT_EQ(store.Allocate(0), nullptr);
  EXPECT_EQ(store.Allocate(RecordStore::kBlockBytes + 1), nullptr);
  auto* block = const_cast<std::byte*>(fresh.first);
  int elsewhere = 0;
  FreeNow(store, nullptr);
  FreeNow(store, &elsewhere);
  FreeNow(store, block + 1);
  FreeNow(store, block + RecordStore::kBlockBytes * kBlocks);
  // None of those freed anything: the store less `block` is still to be had,
  // and not one block more.
  std::size_t granted = 0;
  while (store.Allocate(1) != nullptr) {
    ++granted;
  }
  EXPECT_EQ(granted, kCapacity - 1);
}

// Threads allocate and free at once near the limit: a block is never handed
// to two of them, and once all is given back every block is to be had again,
// so no block was lost to a word wrongly left marked full.
TEST(RecordStore, ThreadsNeverShareABlockAndLoseNone) {
  const auto store = std::make_unique<RecordStore>();
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  // Most of the store is held throughout, so the words fill and empty often.
  std::vector<void*> ballast;
  for (std::size_t i = 0; i < kCapacity - 64; ++i) {
    ballast.push_back(store->Allocate(8));
  }
  std::atomic<int> shared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t, &shared] {
      std::vector<std::uint32_t*> mine;
      std::mt19937 random(static_cast<unsigned>(t));
      for (int round = 0; round < kRounds; ++round) {
        if (mine.size() < 24 && random() % 2 == 0) {
          if (auto* block = static_cast<std::uint32_t*>(store->Allocate(8))) {
            *block = static_cast<std::uint32_t>(t);
            mine.push_back(block);
          }
        } else if (!mine.empty()) {
          const std::size_t at = random() % mine.size();
          if (*mine[at] != static_cast<std::uint32_t>(t)) {
            ++shared;
          }
          FreeNow(*store, mine[at]);
          mine[at] = mine.back();
          mine.pop_back();
        }
      }
      for (std::uint32_t* block : mine) {
        shared += *block != static_cast<std::uint32_t>(t) ? 1 : 0;
        FreeNow(*store, block);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(shared, 0) << "blocks handed to two threads at once";
  for (void* block : ballast) {
    FreeNow(*store, block);
  }
  std::size_t granted = 0;
  while (store->Allocate(1) != nullptr) {
    ++granted;
  }
  EXPECT_EQ(granted, kCapacity);
}

}  // namespace
