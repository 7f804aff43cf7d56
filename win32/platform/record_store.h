// The fixed-capacity block store behind the library's records and nodes.
//
// It lives in the shared section, so a block allocated by one process is
// readable in every other one. A bit per block says whether it is in use, 32
// to a word, and a second level has a bit per word that is set while that
// word is full; both are claimed and released with atomic operations, so two
// processes may allocate and free at the same time without a lock.
//
// Allocation is next-fit: it hands out the first free block at or after the
// one after the last block it handed out, going round, so a freed block is
// handed out again as late as possible (a hook procedure still reading a
// just-popped record finds its old contents until every other free block has
// had its turn). It finds that block a word at a time, skipping full words by
// the second level, so it takes the same few steps however full the store is,
// and finding none costs no more than finding one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zev::win32 {

class RecordStore {
 public:
  static constexpr std::size_t kBlockBytes = 16;
  static constexpr std::size_t kBlocks = 8192;

  // A block of at least `bytes`; nullptr when `bytes` is 0 or more than a
  // block, or when every block is in use.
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

  struct alignas(kBlockBytes) Block {
    std::byte bytes[kBlockBytes];
  };

  // Claims the lowest free block of word `word` among the bits of `mask`;
  // false when there is none.
  bool ClaimIn(std::size_t word, Word mask, std::size_t& block) noexcept;
  // The first word from `from` on, below `to`, that the second level does not
  // mark full; `to` when there is none.
  std::size_t OpenWord(std::size_t from, std::size_t to) const noexcept;
  // Marks `word` full, unless a block of it was freed meanwhile.
  void MarkFull(std::size_t word) noexcept;

  Block blocks_[kBlocks]{};
  std::atomic<Word> used_[kWords];      // a set bit: that block is in use
  std::atomic<Word> full_[kFullWords];  // a set bit: that word of used_ is full
  std::atomic<std::uint32_t> cursor_;   // the block after the last one handed out
};

static_assert(RecordStore::kBlocks % (32 * 32) == 0, "whole words at both levels");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "lock-free atomics work across processes on shared memory");

}  // namespace zev::win32
