// The fixed-capacity block store behind the library's records and nodes.
//
// It lives in the state every process maps, so a block allocated by one
// process is readable in every other one, at whatever address its view lies:
// links name a block by its number (Resolve, LinkOf), never by its address. A bit per block says
// whether it is in use, 32 to a word; a second level has a bit per word that is set while that word
// is full, and a third a bit per word of the second that is set while all its words are; a count
// says how many blocks are in use. All are changed with atomic operations, so two processes may
// allocate and free at the same time without a lock.
//
// Allocation is next-fit: it hands out the first free block at or after the
// one after the last block it handed out, going round, so a freed block is
// handed out again as late as possible (a hook procedure still reading a
// just-popped record finds its old contents until every other free block has
// had its turn). It finds that block a word at a time, skipping full words by
// the levels above, so it takes the same few steps however full the store is;
// a full store refuses on the count alone, before any search.
//
// It holds exactly 4096 permissions: a record each and a node each but for
// the newest, whose node is TutorState's. So the push refused at that limit
// is refused its record, at once, and takes nothing it must give back.
//
// A block the library frees is not handed out at once: it is retired, out of
// the count but still claimed and unchanged, until every hook procedure that
// could still be reading it has left (reclaimer.h), and then released. The
// store has room for 1025 retired blocks beyond its 8191, so retirements
// awaiting release do not lower the limit. A released block is overwritten
// with kPoison before anyone can have it again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/link.h"
#include "frame/sync.h"

namespace zev::win32 {

class RecordStore {
 public:
  using Word = std::uint32_t;
  // Room for a record (12 bytes) or a stack node (three links): 16 bytes
  // with the Windows build's 32-bit links, whatever the build's pointers.
  static constexpr std::size_t kBlockBytes = 4 * sizeof(LinkWord);
  static constexpr std::size_t kPermissions = 4096;
  static constexpr std::size_t kCapacity = 2 * kPermissions - 1;  // blocks in use at most
  static constexpr std::size_t kBlocks = 9216;  // those, and the retired ones awaiting release
  static constexpr std::size_t kWordBits = 32;
  static constexpr std::size_t kWords = kBlocks / kWordBits;
  // What a released block holds until it is handed out again.
  static constexpr std::byte kPoison{0xDD};

  // A block of at least `bytes`; nullptr when `bytes` is 0 or more than a
  // block, or when kCapacity blocks are in use, or when every block not in
  // use is retired.
  void* Allocate(std::size_t bytes) noexcept;

  // ---- Links: a block's number plus one, 0 for none ----------------------

  // The block link `word` names, when it is one this store handed out and
  // has not had back (retired ones among them); nullptr for anything else.
  // Any 32-bit value may come in: it is range-checked and checked in use.
  void* Resolve(std::uint32_t word) const noexcept {
    const std::uint32_t index = word - 1U;  // 0 goes round to far out of range
    if (index >= kBlocks || (used_[index / kWordBits].load(std::memory_order_relaxed) &
                             (Word{1} << (index % kWordBits))) == 0) {
      return nullptr;
    }
    return const_cast<std::byte*>(blocks_[index].bytes);
  }
  // The link to `block`: 0 for nullptr and for anything that is not a block
  // of this store.
  std::uint32_t LinkOf(const void* block) const noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto first = reinterpret_cast<std::uintptr_t>(&blocks_[0]);
    const std::uintptr_t offset = address - first;
    if (offset >= kBlocks * kBlockBytes || offset % kBlockBytes != 0) {
      return 0;
    }
    return static_cast<std::uint32_t>(offset / kBlockBytes) + 1U;
  }

  // ---- Freeing once nobody reads the block (reclaimer.h) ------------------

  // The number of a block this store handed out and has not had back (a
  // retired one among them); kBlocks for anything else.
  std::size_t IndexOf(const void* block) const noexcept;
  // Takes block number `block`, in use, out of the count without handing it
  // out again: it keeps its bit and its contents until Release.
  void Retire(std::size_t block) noexcept;
  // Hands out again the retired blocks of word `word` whose bits are set in
  // `blocks`, each poisoned first.
  void Release(std::size_t word, Word blocks) noexcept;

  // ---- Inspection, and mending after a writer died (mend.h) ---------------

  Word UsedWord(std::size_t word) const noexcept { return used_[word].load(); }
  // Blocks in use and not retired.
  std::size_t Count() const noexcept { return inUse_.load(); }
  // True when every full mark names a full word, and every mark of the top
  // level a word of marks all set.
  bool MarksHold() const noexcept;
  // True when the count is one the store can have (a count written over by
  // anyone but a writer may say anything).
  bool CountHolds() const noexcept { return inUse_.load() <= kCapacity; }
  // Sets the count to `live` and clears every full mark (allocations mark
  // full words again as they find them).
  void Recount(std::size_t live) noexcept;

 private:
  static constexpr std::size_t kFullWords = kWords / kWordBits;
  static constexpr Word kAll = ~Word{0};
  static constexpr Word kAllFullWords = (Word{1} << kFullWords) - 1;

  struct alignas(kBlockBytes) Block {
    std::byte bytes[kBlockBytes];
  };

  // Claims the lowest free block of word `word` among the bits of `mask`;
  // false when there is none.
  bool ClaimIn(std::size_t word, Word mask, std::size_t& block) noexcept;
  // Claims the lowest free block of the first word after `word`, going round
  // to `word` itself, that the levels above do not mark full.
  bool ClaimAfter(std::size_t word, std::size_t& block) noexcept;
  // The same among the words of one word of the second level whose bits are
  // in `mask`.
  bool ClaimInLevel(std::size_t level, Word mask, std::size_t& block) noexcept;
  // Marks `word` full, unless a block of it was freed meanwhile; and its word
  // of the second level, when that is all full now.
  void MarkFull(std::size_t word) noexcept;
  // Poisons the blocks of `word` in `blocks`, clears their bits and the full
  // marks above them.
  void GiveBack(std::size_t word, Word blocks) noexcept;

  Block blocks_[kBlocks]{};
  sync::Atomic<Word> used_[kWords];      // a set bit: that block is in use
  sync::Atomic<Word> full_[kFullWords];  // a set bit: that word of used_ is full
  sync::Atomic<Word> allFull_;           // a set bit: that word of full_ is all set
  sync::Atomic<std::uint32_t> inUse_;    // blocks in use, or promised to an allocation; not retired
  sync::Atomic<std::uint32_t> cursor_;   // the block after the last one handed out
};

static_assert(RecordStore::kBlocks % (32 * 32) == 0 && RecordStore::kBlocks / (32 * 32) <= 32,
              "whole words at every level, one word at the top");
static_assert(RecordStore::kCapacity <= RecordStore::kBlocks);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "lock-free atomics work across processes on shared memory");

}  // namespace zev::win32
