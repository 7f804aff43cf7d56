// The simulated Windows' segments, as this process holds them: for each
// selector that a script's raw far pointer names, a data area of 64 KiB,
// committed when first used and kept for the life of the process, so that a
// selector stands for one address and what the library left there stays.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

namespace zevtask {

class Areas {
 public:
  Areas() = default;
  Areas(const Areas&) = delete;
  Areas& operator=(const Areas&) = delete;
  ~Areas();

  // The address that stands for the far pointer (selector in the high word,
  // offset in the low one), with `bytes` put there; nullptr when the bytes
  // do not fit the segment or no memory could be had.
  char* Place(std::uint32_t pointer, std::string_view bytes);

  // The far pointer an address inside an area stands for; any other address
  // as it is.
  std::uint32_t FarOf(std::uintptr_t address) const;

  static constexpr std::uint32_t kSegmentBytes = 0x10000;

 private:
  std::map<std::uint16_t, char*> areas_;  // by selector
};

}  // namespace zevtask
