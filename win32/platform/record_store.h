// The fixed-capacity block store behind the library's records and nodes.
//
// It lives in the shared section, so a block allocated by one process is
// readable in every other one. Blocks are claimed and released with atomic
// operations on a per-block flag: two processes may allocate and free at the
// same time without a lock. Allocation searches next-fit from the block after
// the last one handed out, so a freed block is reused as late as possible (a
// hook procedure still reading a just-popped record finds its old contents).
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
  struct alignas(kBlockBytes) Block {
    std::byte bytes[kBlockBytes];
  };

  Block blocks_[kBlocks]{};
  std::atomic<std::uint8_t> used_[kBlocks];
  std::atomic<std::uint32_t> cursor_;
};

static_assert(std::atomic<std::uint8_t>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "lock-free atomics work across processes on shared memory");

}  // namespace zev::win32
