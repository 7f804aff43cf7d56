#include "win32/platform/record_store.h"

#include <bit>

namespace zev::win32 {

// The cursor's word from the cursor on, then the words after it, then those
// before it and last the cursor's word once more: next-fit order. Only words
// that the second level does not mark full are looked at.
void* RecordStore::Allocate(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > kBlockBytes) {
    return nullptr;
  }
  const std::size_t start = cursor_.load(std::memory_order_relaxed) % kBlocks;
  const std::size_t first = start / kWordBits;
  std::size_t block = 0;
  bool found = ClaimIn(first, kAll << (start % kWordBits), block);
  for (std::size_t w = OpenWord(first + 1, kWords); !found && w < kWords;
       w = OpenWord(w + 1, kWords)) {
    found = ClaimIn(w, kAll, block);
  }
  for (std::size_t w = OpenWord(0, first + 1); !found && w <= first;
       w = OpenWord(w + 1, first + 1)) {
    found = ClaimIn(w, kAll, block);
  }
  if (!found) {
    return nullptr;
  }
  cursor_.store(static_cast<std::uint32_t>((block + 1) % kBlocks), std::memory_order_relaxed);
  return blocks_[block].bytes;
}

void RecordStore::Free(void* block) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto first = reinterpret_cast<std::uintptr_t>(&blocks_[0]);
  if (address < first || (address - first) % kBlockBytes != 0) {
    return;
  }
  const std::size_t index = (address - first) / kBlockBytes;
  if (index >= kBlocks) {
    return;
  }
  const std::size_t word = index / kWordBits;
  used_[word].fetch_and(~(Word{1} << (index % kWordBits)));
  // After the block's bit: an allocator that marks the word full in between
  // looks at the word again and sees the block free.
  const Word fullBit = Word{1} << (word % kWordBits);
  if ((full_[word / kWordBits].load() & fullBit) != 0) {
    full_[word / kWordBits].fetch_and(~fullBit);
  }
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

std::size_t RecordStore::OpenWord(std::size_t from, std::size_t to) const noexcept {
  for (std::size_t w = from; w < to; w = (w / kWordBits + 1) * kWordBits) {
    const Word open =
        ~full_[w / kWordBits].load(std::memory_order_relaxed) & (kAll << (w % kWordBits));
    if (open != 0) {
      const std::size_t found =
          w / kWordBits * kWordBits + static_cast<std::size_t>(std::countr_zero(open));
      return found < to ? found : to;
    }
  }
  return to;
}

void RecordStore::MarkFull(std::size_t word) noexcept {
  const Word bit = Word{1} << (word % kWordBits);
  full_[word / kWordBits].fetch_or(bit);
  // A block of the word freed since it was seen full clears the mark itself,
  // unless it did so before the mark was set; then it is undone here.
  if (used_[word].load() != kAll) {
    full_[word / kWordBits].fetch_and(~bit);
  }
}

}  // namespace zev::win32
