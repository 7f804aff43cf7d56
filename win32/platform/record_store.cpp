#include "win32/platform/record_store.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace zev::win32 {

// A block is promised by the count first, so a full store refuses at once;
// then the cursor's word from the cursor on, then the words after it, going
// round: next-fit order. With a block promised the search comes back empty
// only when other allocations took the free blocks it had passed, or when a
// process died between freeing a block and clearing its word's full mark.
void* RecordStore::Allocate(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > kBlockBytes) {
    return nullptr;
  }
  if (inUse_.fetch_add(1) >= kCapacity) {
    inUse_.fetch_sub(1);
    return nullptr;
  }
  const std::size_t start = cursor_.load(std::memory_order_relaxed) % kBlocks;
  std::size_t block = 0;
  if (!ClaimIn(start / kWordBits, kAll << (start % kWordBits), block) &&
      !ClaimAfter(start / kWordBits, block)) {
    inUse_.fetch_sub(1);
    return nullptr;
  }
  cursor_.store(static_cast<std::uint32_t>((block + 1) % kBlocks), std::memory_order_relaxed);
  return blocks_[block].bytes;
}

std::size_t RecordStore::IndexOf(const void* block) const noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto first = reinterpret_cast<std::uintptr_t>(&blocks_[0]);
  if (address < first || (address - first) % kBlockBytes != 0) {
    return kBlocks;
  }
  const std::size_t index = (address - first) / kBlockBytes;
  if (index >= kBlocks ||
      (used_[index / kWordBits].load() & (Word{1} << (index % kWordBits))) == 0) {
    return kBlocks;
  }
  return index;
}

void RecordStore::Retire(std::size_t block) noexcept {
  if (block < kBlocks) {
    inUse_.fetch_sub(1);
  }
}

void RecordStore::Release(std::size_t word, Word blocks) noexcept {
  if (word < kWords && blocks != 0) {
    GiveBack(word, blocks & used_[word].load());
  }
}

// The poison goes in before the bit is cleared: from then on an allocation
// may hand the block to a writer, whose contents must not be overwritten.
// Level by level upwards, each after the one below: an allocator that marks
// a level in between looks at the level below again and sees it open.
void RecordStore::GiveBack(std::size_t word, Word blocks) noexcept {
  for (Word left = blocks; left != 0; left &= left - 1) {
    const std::size_t index = word * kWordBits + static_cast<std::size_t>(std::countr_zero(left));
    sync::Wrote(blocks_[index].bytes, kBlockBytes);
    std::fill(std::begin(blocks_[index].bytes), std::end(blocks_[index].bytes), kPoison);
  }
  used_[word].fetch_and(~blocks);
  const std::size_t level = word / kWordBits;
  const Word fullBit = Word{1} << (word % kWordBits);
  if ((full_[level].load() & fullBit) != 0) {
    full_[level].fetch_and(~fullBit);
  }
  const Word levelBit = Word{1} << level;
  if ((allFull_.load() & levelBit) != 0) {
    allFull_.fetch_and(~levelBit);
  }
}

bool RecordStore::MarksHold() const noexcept {
  for (std::size_t level = 0; level < kFullWords; ++level) {
    const Word marks = full_[level].load();
    for (Word left = marks; left != 0; left &= left - 1) {
      if (used_[level * kWordBits + static_cast<std::size_t>(std::countr_zero(left))].load() !=
          kAll) {
        return false;
      }
    }
    if ((allFull_.load() & (Word{1} << level)) != 0 && marks != kAll) {
      return false;
    }
  }
  return true;
}

void RecordStore::Recount(std::size_t live) noexcept {
  inUse_.store(static_cast<std::uint32_t>(live));
  for (sync::Atomic<Word>& marks : full_) {
    marks.store(0);
  }
  allFull_.store(0);
}

bool RecordStore::ClaimIn(std::size_t word, Word mask, std::size_t& block) noexcept {
  Word seen = used_[word].load(std::memory_order_relaxed);
  for (;;) {
    const Word free = ~seen & mask;
    if (free == 0) {
      if (seen == kAll) {
        MarkFull(word);
      }
      return false;
    }
    const Word lowest = free & (~free + 1);
    if (used_[word].compare_exchange_weak(seen, seen | lowest, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
      if ((seen | lowest) == kAll) {
        MarkFull(word);
      }
      block = word * kWordBits + static_cast<std::size_t>(std::countr_zero(lowest));
      return true;
    }
  }
}

// The rest of the second-level word that holds `word`'s successor, then the
// other second-level words that are not all full, going round, and last that
// one again whole.
bool RecordStore::ClaimAfter(std::size_t word, std::size_t& block) noexcept {
  const std::size_t next = word + 1;
  const std::size_t first = next / kWordBits % kFullWords;
  if (ClaimInLevel(first, kAll << (next % kWordBits), block)) {
    return true;
  }
  // The open levels, turned so that bit 0 is the one after `first`.
  const std::size_t turn = (first + 1) % kFullWords;
  const Word open = ~allFull_.load(std::memory_order_relaxed) & kAllFullWords;
  Word order = ((open >> turn) | (open << (kFullWords - turn))) & kAllFullWords;
  for (; order != 0; order &= order - 1) {
    const std::size_t level =
        (static_cast<std::size_t>(std::countr_zero(order)) + turn) % kFullWords;
    if (ClaimInLevel(level, kAll, block)) {
      return true;
    }
  }
  return false;
}

bool RecordStore::ClaimInLevel(std::size_t level, Word mask, std::size_t& block) noexcept {
  for (Word open = ~full_[level].load(std::memory_order_relaxed) & mask; open != 0;
       open &= open - 1) {
    const std::size_t word = level * kWordBits + static_cast<std::size_t>(std::countr_zero(open));
    if (ClaimIn(word, kAll, block)) {
      return true;
    }
  }
  return false;
}

// Each mark is checked against the level below once it is set: a free in
// between clears the mark itself, unless it did so before the mark was set;
// then it is undone here.
void RecordStore::MarkFull(std::size_t word) noexcept {
  const std::size_t level = word / kWordBits;
  const Word bit = Word{1} << (word % kWordBits);
  if ((full_[level].load() & bit) != 0) {
    return;
  }
  const Word marks = full_[level].fetch_or(bit) | bit;
  if (used_[word].load() != kAll) {
    full_[level].fetch_and(~bit);
    return;
  }
  if (marks == kAll) {
    const Word levelBit = Word{1} << level;
    allFull_.fetch_or(levelBit);
    if (full_[level].load() != kAll) {
      allFull_.fetch_and(~levelBit);
    }
  }
}

}  // namespace zev::win32
