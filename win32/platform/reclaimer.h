// When a freed record may be handed out again: only after every hook
// procedure that could still be reading it has left.
//
// A hook procedure reads the index of watched windows and the record it
// names inside a reader section (frame/windows_services.h), in whatever
// process takes input; a pop in another process may take that record out of
// the index and free it at the same moment. So the library's frees retire a
// block (record_store.h) instead of giving it back, and the writers release
// what is retired once the readers that might hold it have gone:
//
// - Each process that loads the library claims a reader slot: its process id,
//   when it started (the two name one process, even after the id is used
//   again), and a count of its lookups under way. A lookup adds one to its
//   slot's count before its first read of the index and takes one away after
//   its last read of a record.
// - Retired blocks gather in the open one of two sets. A writer seals it (the
//   other set becomes the open one), and then it waits, without blocking, for
//   each slot to be seen with no lookup under way; after that it releases the
//   sealed set. A lookup that began before the seal is counted in its slot
//   until it leaves; one that begins after it found the index as the pops
//   before the seal left it, so it cannot hold a block of the sealed set.
//   (The lookup's index load and the count it added are sequentially
//   consistent, and the writer fences between sealing and reading the
//   counts: either the writer sees the count, or the reader sees the index
//   without the record.)
// - A slot whose count stays up while its process has ended (killed inside
//   a lookup) holds nothing back for ever: once a sealed set has waited
//   kPatience writer turns, each slot still in the way is asked whether its
//   process lives, and the slot of one that does not is emptied.
// - Processes beyond kSlots share one spare slot, which never counts as ended.
//
// Only writers (holding the writer lock) retire, seal and release, so the
// sets need no atomics; only the slots are touched by readers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/sync.h"
#include "win32/platform/record_store.h"

namespace zev::win32 {

// One process, as long as it lives: its id and when it started.
struct ProcessTag {
  std::uint32_t id;
  std::uint32_t startedLow;
  std::uint32_t startedHigh;
};

// Whether the process a slot names still lives. A platform's answer may cost
// Windows calls; it is asked only about slots that hold a release back.
using ProcessAlive = bool (*)(const ProcessTag& process) noexcept;

struct ReaderSlot {
  sync::Atomic<std::uint32_t> owner;    // process id; 0 while the slot is free
  sync::Atomic<std::uint32_t> readers;  // that process's lookups under way
  sync::Atomic<std::uint32_t> startedLow;
  sync::Atomic<std::uint32_t> startedHigh;
};

class Reclaimer {
 public:
  static constexpr std::size_t kSlots = 128;
  static constexpr std::uint32_t kPatience = 64;  // writer turns before asking after processes
  // More lookups under way at once in one process than it has threads
  // taking input: a count nobody but a scribbler can have left.
  static constexpr std::uint32_t kMostReaders = 1024;

  // At load: a free slot for `process`, or one left by a process that has
  // ended (its own id, or one that `alive` says is gone); the spare slot when
  // there is none.
  ReaderSlot& Claim(const ProcessTag& process, ProcessAlive alive) noexcept;
  // At unload: the slot is free again (the spare one stays).
  void Unclaim(ReaderSlot& slot) noexcept;

  static void Enter(ReaderSlot& slot) noexcept {
    slot.readers.fetch_add(1, std::memory_order_seq_cst);
  }
  static void Leave(ReaderSlot& slot) noexcept {
    slot.readers.fetch_sub(1, std::memory_order_release);
  }

  // ---- Writers only -------------------------------------------------------

  // Retires a block of `store` into the open set. Null, a block not in use
  // and one retired already are ignored.
  void Retire(RecordStore& store, void* block) noexcept;
  // Releases the sealed set once every slot has been seen without a lookup,
  // and seals the open set when none is sealed; releases that one too when
  // no lookup is under way. True when it released anything.
  bool Reclaim(RecordStore& store, ProcessAlive alive) noexcept;

  // Whether block number `block` awaits release; the blocks of word `word`
  // that do.
  bool Retired(std::size_t block) const noexcept;
  RecordStore::Word RetiredWord(std::size_t word) const noexcept {
    return retired_[0][word] | retired_[1][word];
  }
  std::size_t RetiredCount() const noexcept { return retiredCount_[0] + retiredCount_[1]; }

  // True when the writers' own fields are ones they can have written: the
  // open set 0 or 1, no count above the store's blocks.
  bool FieldsHold() const noexcept {
    return open_ <= 1 && retiredCount_[0] <= RecordStore::kBlocks &&
           retiredCount_[1] <= RecordStore::kBlocks;
  }

  // ---- Mending after a writer died (mend.h) ------------------------------

  // Takes `blocks` of word `word` (in use, reachable by nobody) as retired
  // into the open set: a lookup may still hold one. Also drops any retired
  // bit whose block is no longer in use, recounts both sets and, when a set
  // is sealed, waits for every slot again.
  void Adopt(std::size_t word, RecordStore::Word blocks) noexcept;
  void Recount(const RecordStore& store) noexcept;
  // Empties every slot whose process `alive` says has ended, and clears the
  // count of a free slot and any count above kMostReaders: after it, only the lookups of live
  // processes hold a release back. Costs a question per slot in use.
  void ForgetTheDead(ProcessAlive alive) noexcept;

 private:
  using Word = RecordStore::Word;
  static constexpr std::size_t kSlotWords = (kSlots + 1 + 31) / 32;

  // Marks every slot pending, the sealed set not yet waited for.
  void AwaitEverySlot() noexcept;
  // Clears the pending bit of each slot now seen without a lookup, or whose
  // process has ended (emptying its slot). True when none is pending.
  bool SlotsLeft(ProcessAlive alive) noexcept;
  void ReleaseSealed(RecordStore& store) noexcept;
  // The open set, and whether the other one waits for the readers: it does
  // while it holds anything.
  std::uint32_t Open() const noexcept { return open_ & 1U; }
  bool Sealed() const noexcept { return retiredCount_[Open() ^ 1U] != 0; }

  ReaderSlot slots_[kSlots + 1]{};  // the last one is the spare
  Word retired_[2][RecordStore::kWords]{};
  std::uint32_t retiredCount_[2]{};
  std::uint32_t open_ = 0;      // the set retirements go to
  std::uint32_t waited_ = 0;    // writer turns the sealed set has waited
  Word pending_[kSlotWords]{};  // slots not yet seen without a lookup since the seal
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace zev::win32
