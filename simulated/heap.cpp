/*
 * Wraps malloc and free with a map of the live blocks, which Free consults before it touches a
 * pointer. Blocks still live at destruction are freed there.
 */
#include "simulated/heap.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

SharedHeap::~SharedHeap() {
  for (const auto& [block, info] : blocks_) {
    std::free(const_cast<void*>(block));  // NOLINT(cppcoreguidelines-no-malloc)
  }
}

void* SharedHeap::Alloc(std::size_t bytes) noexcept {
  if (bytes == 0) {
    return nullptr;
  }
  void* block = std::malloc(bytes);  // NOLINT(cppcoreguidelines-no-malloc)
  if (block == nullptr) {
    return nullptr;
  }
  try {
    blocks_.emplace(block, Block{bytes, nextId_});
  } catch (...) {
    // Without a map entry the block could never be freed through Free, so it is given back here.
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
    return nullptr;
  }
  // Advanced only once the block is recorded, so a failed allocation uses up no id and
  // TotalAllocations counts successes only.
  ++nextId_;
  liveBytes_ += bytes;
  return block;
}

bool SharedHeap::Free(void* block) noexcept {
  const auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    try {
      char text[96];
      std::snprintf(text, sizeof text, "FreeShared(%p): not a live block of the shared heap",
                    block);
      violations_.emplace_back(text);
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
    return false;
  }
  liveBytes_ -= it->second.bytes;
  blocks_.erase(it);
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
  return true;
}

std::uint64_t SharedHeap::BlockId(const void* block) const {
  const auto it = blocks_.find(block);
  return it == blocks_.end() ? 0 : it->second.id;
}

}  // namespace sim
