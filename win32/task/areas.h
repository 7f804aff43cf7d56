// The simulated Windows' segments, as this process holds them: for each
// selector that a script's far pointer names, a data area that stands for
// its segment, kept for the life of the process, so that a selector stands
// for one address and what the library left there stays.
//
// An area is laid out so that the same bytes can be read as in the segment:
// 128 KiB reserved, of which the segment's bytes, and only those, are
// committed, ending at the middle. An offset past the segment's end lies in
// the reserved half above, which cannot be read, and so does every offset of
// a selector that names no segment (never handed out, or freed with its
// task): the library finds no readable memory there, or a text that runs off
// readable memory at the segment's end.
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
  // offset in the low one) in a segment of `segmentBytes` (0: its selector
  // names none), with `bytes` put there: none when the pointer names no
  // memory, which the address then does not either. nullptr when the bytes
  // do not fit the segment or no memory could be had. A segment of another
  // size than before is another segment: the old one's bytes are gone.
  // `before` gets the text that was there (to its NUL), when a byte of it
  // that this process put there earlier differs from `bytes`.
  char* Place(std::uint32_t pointer, std::uint32_t segmentBytes, std::string_view bytes,
              std::string* before = nullptr);

  // The far pointer an address inside an area stands for; any other address
  // as it is.
  std::uint32_t FarOf(std::uintptr_t address) const;

  static constexpr std::uint32_t kSegmentBytes = 0x10000;

 private:
  struct Area {
    char* reserved;          // 2 * kSegmentBytes, from here
    char* base = nullptr;    // offset 0: the segment ends at reserved + kSegmentBytes
    std::uint32_t size = 0;  // the segment's bytes, all of them committed
    std::unique_ptr<std::bitset<kSegmentBytes>> put;  // the bytes this process has put
  };
  bool Resize(Area& area, std::uint32_t segmentBytes);
  std::map<std::uint16_t, Area> areas_;  // by selector
};

}  // namespace zevtask
