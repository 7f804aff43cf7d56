/*
 * Backs each selector with its own address reservation, made at first use and released by the
 * destructor. Place checks the request, finds or makes the area, has Resize recommit it when the
 * segment size differs, then copies the bytes in. FarOf searches the same map by address to go
 * back.
 */
#include "areas.h"

#include <windows.h>

#include <cstring>

namespace zevtask {

Areas::~Areas() {
  for (const auto& [selector, area] : areas_) {
    VirtualFree(area.reserved, 0, MEM_RELEASE);
  }
}

// The segment's bytes committed (zero, as a new segment's are) and ending
// at the middle of the reservation; nothing else of it.
bool Areas::Resize(Area& area, std::uint32_t segmentBytes) {
  if (area.size != 0) {
    VirtualFree(area.reserved, kSegmentBytes, MEM_DECOMMIT);
  }
  area.put->reset();
  area.size = 0;
  // Memory is committed in whole pages, so the segment's end must sit on a page boundary: 0x100
  // bytes start at reserved + 0xFF00.
  area.base = area.reserved + (kSegmentBytes - segmentBytes);
  if (segmentBytes != 0 &&
      VirtualAlloc(area.base, segmentBytes, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    // size is still 0, so a later Place tries the commit again.
    return false;
  }
  area.size = segmentBytes;
  return true;
}

char* Areas::Place(std::uint32_t pointer, std::uint32_t segmentBytes, std::string_view bytes,
                   std::string* before) {
  const auto selector = static_cast<std::uint16_t>(pointer >> 16U);
  const std::uint32_t offset = pointer & 0xFFFFU;
  const bool names = offset < segmentBytes;
  // Bytes must come exactly when the offset is inside the segment: of 0x100 bytes, offset 0xF0
  // takes 1 to 16.
  if (segmentBytes > kSegmentBytes || names == bytes.empty() ||
      bytes.size() > segmentBytes - (names ? offset : 0)) {
    return nullptr;  // the bytes are not what such a segment holds there
  }
  auto it = areas_.find(selector);
  if (it == areas_.end()) {
    void* reserved = VirtualAlloc(nullptr, 2 * kSegmentBytes, MEM_RESERVE, PAGE_NOACCESS);
    if (reserved == nullptr) {
      return nullptr;
    }
    it = areas_
             .emplace(selector, Area{static_cast<char*>(reserved), nullptr, 0,
                                     std::make_unique<std::bitset<kSegmentBytes>>()})
             .first;
    // A segment of 0 bytes skips Resize, so base is set here.
    it->second.base = it->second.reserved + kSegmentBytes;
  }
  Area& area = it->second;
  if (area.size != segmentBytes && !Resize(area, segmentBytes)) {
    return nullptr;
  }
  char* at = area.base + offset;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Must run before the copy below overwrites the old text.
    if (before != nullptr && area.put->test(offset + i) && at[i] != bytes[i]) {
      before->assign(at, strnlen(at, segmentBytes - offset));  // its text, to its NUL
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
    // Covers offsets past the segment's end too, up to 0xFFFF.
    if (address >= from && address - from < kSegmentBytes) {
      return (std::uint32_t{selector} << 16U) | static_cast<std::uint32_t>(address - from);
    }
  }
  return static_cast<std::uint32_t>(address);
}

}  // namespace zevtask
