#include "win32/platform/record_store.h"

namespace zev::win32 {

void* RecordStore::Allocate(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > kBlockBytes) {
    return nullptr;
  }
  const std::uint32_t start = cursor_.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    const std::size_t index = (start + i) % kBlocks;
    std::uint8_t expected = 0;
    if (used_[index].compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      cursor_.store(static_cast<std::uint32_t>((index + 1) % kBlocks), std::memory_order_relaxed);
      return blocks_[index].bytes;
    }
  }
  return nullptr;
}

void RecordStore::Free(void* block) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto first = reinterpret_cast<std::uintptr_t>(&blocks_[0]);
  if (address < first || (address - first) % kBlockBytes != 0) {
    return;
  }
  const std::size_t index = (address - first) / kBlockBytes;
  if (index < kBlocks) {
    used_[index].store(0, std::memory_order_release);
  }
}

}  // namespace zev::win32
