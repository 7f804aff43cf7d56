// The simulated Windows' segments, as this process holds them: for each
// selector that a script's raw far pointer names, a data area of 64 KiB,
// committed when first used and kept for the life of the process, so that a
// selector stands for one address and what the library left there stays.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
  // do not fit the segment or no memory could be had. `before` gets the
  // text that was there (to its NUL), when a byte of it that this process
  // put there earlier differs from `bytes`.
  char* Place(std::uint32_t pointer, std::string_view bytes, std::string* before = nullptr);

  // The far pointer an address inside an area stands for; any other address
  // as it is.
  std::uint32_t FarOf(std::uintptr_t address) const;

  static constexpr std::uint32_t kSegmentBytes = 0x10000;

 private:
  struct Area {
    char* base;
    std::unique_ptr<std::bitset<kSegmentBytes>> put;  // the bytes this process has put
  };
  std::map<std::uint16_t, Area> areas_;  // by selector
};

}  // namespace zevtask
