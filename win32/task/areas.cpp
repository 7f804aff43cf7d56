#include "areas.h"

#include <windows.h>

#include <cstring>

namespace zevtask {

Areas::~Areas() {
  for (const auto& [selector, base] : areas_) {
    VirtualFree(base, 0, MEM_RELEASE);
  }
}

char* Areas::Place(std::uint32_t pointer, std::string_view bytes) {
  const auto selector = static_cast<std::uint16_t>(pointer >> 16U);
  const std::uint32_t offset = pointer & 0xFFFFU;
  if (bytes.size() > kSegmentBytes - offset) {
    return nullptr;
  }
  auto it = areas_.find(selector);
  if (it == areas_.end()) {
    void* base = VirtualAlloc(nullptr, kSegmentBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) {
      return nullptr;
    }
    it = areas_.emplace(selector, static_cast<char*>(base)).first;
  }
  char* at = it->second + offset;
  std::memcpy(at, bytes.data(), bytes.size());
  return at;
}

std::uint32_t Areas::FarOf(std::uintptr_t address) const {
  for (const auto& [selector, base] : areas_) {
    const auto from = reinterpret_cast<std::uintptr_t>(base);
    if (address >= from && address - from < kSegmentBytes) {
      return (std::uint32_t{selector} << 16U) | static_cast<std::uint32_t>(address - from);
    }
  }
  return static_cast<std::uint32_t>(address);
}

}  // namespace zevtask
