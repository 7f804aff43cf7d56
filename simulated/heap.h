// The library's shared heap: global memory that belongs to the library and not
// to the task that happened to call, so that a record outlives its pusher.
//
// Blocks are counted while they live, so a test sees leaks and node counts.
// Freeing a block that is not live (freed twice, or never from this heap) is a
// violation: it is noted, nothing is freed, and the fixtures fail the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

class SharedHeap {
 public:
  SharedHeap() = default;
  SharedHeap(const SharedHeap&) = delete;
  SharedHeap& operator=(const SharedHeap&) = delete;
  ~SharedHeap();

  // nullptr only when `bytes` is 0 or the host has no memory.
  void* Alloc(std::size_t bytes) noexcept;
  // false, with a violation noted, when `block` is not a live block.
  bool Free(void* block) noexcept;

  std::size_t LiveBlocks() const { return blocks_.size(); }
  std::size_t LiveBytes() const { return liveBytes_; }
  std::uint64_t TotalAllocations() const { return nextId_ - 1; }
  // The number a block got when it was allocated (1, 2, ...); 0 when not live.
  std::uint64_t BlockId(const void* block) const;
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  struct Block {
    std::size_t bytes;
    std::uint64_t id;
  };
  std::unordered_map<const void*, Block> blocks_;
  std::size_t liveBytes_ = 0;
  std::uint64_t nextId_ = 1;
  std::vector<std::string> violations_;
};

}  // namespace sim
