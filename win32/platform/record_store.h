// The fixed-capacity block store behind the library's records and nodes.
//
// It lives in the shared section, so a block allocated by one process is
// readable in every other one. A bit per block says whether it is in use, 32
// to a word; a second level has a bit per word that is set while that word is
// full, and a third a bit per word of the second that is set while all its
// words are; a count says how many blocks are in use. All are changed with
// atomic operations, so two processes may allocate and free at the same time
// without a lock.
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
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zev::win32 {

class RecordStore {
 public:
  // Room for a record (12 bytes) or a stack node (three pointers): 16 bytes
  // in the 32-bit build.
  static constexpr std::size_t kBlockBytes = 4 * sizeof(void*);
  static constexpr std::size_t kPermissions = 4096;
  static constexpr std::size_t kCapacity = 2 * kPermissions - 1;  // blocks handed out at most
  static constexpr std::size_t kBlocks = 8192;                    // of which it hands out those

  // A block of at least `bytes`; nullptr when `bytes` is 0 or more than a
  // block, or when kCapacity blocks are in use.
  void* Allocate(std::size_t bytes) noexcept;

  // Gives a block back. Null, and anything this store did not hand out, is
  // ignored.
  void Free(void* block) noexcept;

 private:
  using Word = std::uint32_t;
  static constexpr std::size_t kWordBits = 32;
  static constexpr std::size_t kWords = kBlocks / kWordBits;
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

  Block blocks_[kBlocks]{};
  std::atomic<Word> used_[kWords];      // a set bit: that block is in use
  std::atomic<Word> full_[kFullWords];  // a set bit: that word of used_ is full
  std::atomic<Word> allFull_;           // a set bit: that word of full_ is all set
  std::atomic<std::uint32_t> inUse_;    // blocks in use, or promised to an allocation
  std::atomic<std::uint32_t> cursor_;   // the block after the last one handed out
};

static_assert(RecordStore::kBlocks % (32 * 32) == 0 && RecordStore::kBlocks / (32 * 32) <= 32,
              "whole words at every level, one word at the top");
static_assert(RecordStore::kCapacity <= RecordStore::kBlocks);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "lock-free atomics work across processes on shared memory");

}  // namespace zev::win32
