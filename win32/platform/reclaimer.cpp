#include "win32/platform/reclaimer.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace zev::win32 {
namespace {

ProcessTag TagOf(const ReaderSlot& slot) {
  return ProcessTag{slot.owner.load(), slot.startedLow.load(), slot.startedHigh.load()};
}

// A slot just taken: no lookup of its new process is under way yet.
ReaderSlot& Take(ReaderSlot& slot, const ProcessTag& process) {
  slot.readers.store(0);
  slot.startedLow.store(process.startedLow);
  slot.startedHigh.store(process.startedHigh);
  return slot;
}

}  // namespace

ReaderSlot& Reclaimer::Claim(const ProcessTag& process, ProcessAlive alive) noexcept {
  for (std::size_t i = 0; i < kSlots; ++i) {
    std::uint32_t owner = slots_[i].owner.load();
    // A slot with this id was left by an ended process that had it before.
    if (owner == process.id ||
        (owner == 0 && slots_[i].owner.compare_exchange_strong(owner, process.id))) {
      return Take(slots_[i], process);
    }
  }
  for (std::size_t i = 0; i < kSlots; ++i) {
    const ProcessTag held = TagOf(slots_[i]);
    std::uint32_t owner = held.id;
    if (owner != 0 && !alive(held) && slots_[i].owner.compare_exchange_strong(owner, process.id)) {
      return Take(slots_[i], process);
    }
  }
  return slots_[kSlots];
}

void Reclaimer::Unclaim(ReaderSlot& slot) noexcept {
  if (&slot == &slots_[kSlots]) {
    return;
  }
  slot.readers.store(0);
  slot.owner.store(0, std::memory_order_release);
}

bool Reclaimer::Retired(std::size_t block) const noexcept {
  return block < RecordStore::kBlocks && (RetiredWord(block / RecordStore::kWordBits) &
                                          (Word{1} << (block % RecordStore::kWordBits))) != 0;
}

// Into the set first, then out of the count: a writer that dies in between
// leaves a count one too high, which mending recounts.
void Reclaimer::Retire(RecordStore& store, void* block) noexcept {
  const std::size_t index = store.IndexOf(block);
  if (index == RecordStore::kBlocks || Retired(index)) {
    return;
  }
  retired_[Open()][index / RecordStore::kWordBits] |= Word{1} << (index % RecordStore::kWordBits);
  ++retiredCount_[Open()];
  store.Retire(index);
}

bool Reclaimer::Reclaim(RecordStore& store, ProcessAlive alive) noexcept {
  bool released = false;
  if (Sealed()) {
    ++waited_;
    if (!SlotsLeft(alive)) {
      return false;
    }
    ReleaseSealed(store);
    released = true;
  }
  if (retiredCount_[Open()] == 0) {
    return released;
  }
  open_ = Open() ^ 1U;  // the set just left becomes the sealed one: it holds something
  // Between the pops that took the sealed blocks out of the index and every
  // count read from here on.
  sync::Fence(std::memory_order_seq_cst);
  AwaitEverySlot();
  if (SlotsLeft(alive)) {
    ReleaseSealed(store);
    released = true;
  }
  return released;
}

void Reclaimer::AwaitEverySlot() noexcept {
  waited_ = 0;
  std::fill(std::begin(pending_), std::end(pending_), ~Word{0});
}

bool Reclaimer::SlotsLeft(ProcessAlive alive) noexcept {
  bool left = true;
  for (std::size_t w = 0; w < kSlotWords; ++w) {
    for (Word bits = pending_[w]; bits != 0; bits &= bits - 1) {
      const std::size_t i = w * 32 + static_cast<std::size_t>(std::countr_zero(bits));
      const Word bit = Word{1} << (i % 32);
      if (i > kSlots || slots_[i].readers.load(std::memory_order_acquire) == 0) {
        pending_[w] &= ~bit;
        continue;
      }
      const ProcessTag held = TagOf(slots_[i]);
      std::uint32_t owner = held.id;
      if (waited_ >= kPatience && i < kSlots && owner != 0 && !alive(held)) {
        // Its count first: a process that claims the slot once it is free
        // starts its own count from 0.
        slots_[i].readers.store(0);
        slots_[i].owner.compare_exchange_strong(owner, 0);
        pending_[w] &= ~bit;
        continue;
      }
      left = false;
    }
  }
  return left;
}

void Reclaimer::ReleaseSealed(RecordStore& store) noexcept {
  const std::uint32_t set = Open() ^ 1U;
  for (std::size_t w = 0; w < RecordStore::kWords; ++w) {
    if (retired_[set][w] != 0) {
      store.Release(w, retired_[set][w]);
      retired_[set][w] = 0;
    }
  }
  retiredCount_[set] = 0;
}

void Reclaimer::Adopt(std::size_t word, RecordStore::Word blocks) noexcept {
  if (word < RecordStore::kWords) {
    retired_[Open()][word] |= blocks;
  }
}

void Reclaimer::ForgetTheDead(ProcessAlive alive) noexcept {
  for (std::size_t i = 0; i <= kSlots; ++i) {
    ReaderSlot& slot = slots_[i];
    const ProcessTag held = TagOf(slot);
    std::uint32_t owner = held.id;
    if (i < kSlots && (owner == 0 || !alive(held))) {
      slot.readers.store(0);
      if (owner != 0) {
        slot.owner.compare_exchange_strong(owner, 0);
      }
    } else if (slot.readers.load() > kMostReaders) {
      slot.readers.store(0);
    }
  }
}

void Reclaimer::Recount(const RecordStore& store) noexcept {
  open_ &= 1U;
  for (std::uint32_t set = 0; set < 2; ++set) {
    retiredCount_[set] = 0;
    for (std::size_t w = 0; w < RecordStore::kWords; ++w) {
      retired_[set][w] &= store.UsedWord(w);
      if (set == 1) {
        retired_[1][w] &= ~retired_[0][w];
      }
      retiredCount_[set] += static_cast<std::uint32_t>(std::popcount(retired_[set][w]));
    }
  }
  if (Sealed()) {
    AwaitEverySlot();
  }
}

}  // namespace zev::win32
