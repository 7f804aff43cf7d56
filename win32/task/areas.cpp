#include "areas.h"

#include <windows.h>

#include <cstring>

namespace zevtask {

Areas::~Areas() {
  for (const auto& [selector, area] : areas_) {
    VirtualFree(area.base, 0, MEM_RELEASE);
  }
}

char* Areas::Place(std::uint32_t pointer, std::string_view bytes, std::string* before) {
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
    it = areas_
             .emplace(selector, Area{static_cast<char*>(base),
                                     std::make_unique<std::bitset<kSegmentBytes>>()})
             .first;
  }
  Area& area = it->second;
  char* at = area.base + offset;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (before != nullptr && area.put->test(offset + i) && at[i] != bytes[i]) {
      before->assign(at, strnlen(at, kSegmentBytes - offset));  // its text, to its NUL
      break;
    }
  }
  std::memcpy(at, bytes.data(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    area.put->set(offset + i);
  }
  return at;
}

std::uint32_t Areas::FarOf(std::uintptr_t address) const {
  for (const auto& [selector, area] : areas_) {
    const auto from = reinterpret_cast<std::uintptr_t>(area.base);
    if (address >= from && address - from < kSegmentBytes) {
      return (std::uint32_t{selector} << 16U) | static_cast<std::uint32_t>(address - from);
    }
  }
  return static_cast<std::uint32_t>(address);
}

}  // namespace zevtask
