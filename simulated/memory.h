// Selectors, segments and far pointers.
//
// Every byte a 16-bit program or the library can reach lies in a segment of at
// most 64 KiB, named by a selector and owned by a task, by a library or by the
// system. A far pointer is a 32-bit value, selector in the high word and offset
// in the low word; only this table turns it into memory. A freed selector is
// not handed out again until every other one has been used, so a stale far
// pointer resolves to nothing instead of to somebody else's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frame/win_types.h"
#include "frame/windows_services.h"

namespace sim {

using zev::BYTE;
using zev::DWORD;
using zev::FARPTR;
using zev::WORD;

// What a 16-bit program gets for touching memory it does not have: raised by
// every sim-side access outside a live segment, instead of corrupting memory.
class GeneralProtectionFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class OwnerKind : std::uint8_t { System, Library, Task };

struct Owner {
  OwnerKind kind;
  WORD id;  // the instance handle of a library, the handle of a task, 0 for the system
  bool operator==(const Owner&) const = default;
};

// "0x0017:0004".
std::string FormatFarPtr(FARPTR pointer);

class Memory {
 public:
  static constexpr std::size_t kMaxSegmentBytes = 0x10000;

  // A zero-filled segment of 1 to 64 KiB. Selectors look like those of a
  // protected-mode program: (index << 3) | 7, the first one 0x0027, so that
  // every instance handle made from one is above 31.
  WORD AllocSegment(Owner owner, std::size_t bytes);
  void FreeSegment(WORD selector);
  void FreeAllOwnedBy(Owner owner);
  void SetOwner(WORD selector, Owner owner);

  bool IsLive(WORD selector) const;
  std::size_t SegmentSize(WORD selector) const;  // 0 when not live
  Owner OwnerOf(WORD selector) const;            // the system's when not live
  std::size_t LiveSegments() const;

  // Sim-side access. Each throws GeneralProtectionFault unless all `count`
  // bytes lie inside one live segment.
  std::span<BYTE> Bytes(FARPTR at, std::size_t count);
  WORD ReadWord(FARPTR at);
  DWORD ReadDword(FARPTR at);
  void WriteWord(FARPTR at, WORD value);
  void WriteDword(FARPTR at, DWORD value);
  // The text up to its NUL; a fault when the segment ends first.
  std::string ReadString(FARPTR at);
  // The text and its NUL.
  void WriteString(FARPTR at, std::string_view text);

  // What the library sees through ResolveFar: nullptr for a null, unknown or
  // freed selector and for an offset at or past the end of its segment. Every
  // segment is data the task may write, so a view of one is writable.
  zev::win::FarView Resolve(FARPTR pointer) noexcept;

 private:
  struct Segment {
    bool live = false;
    Owner owner{OwnerKind::System, 0};
    std::vector<BYTE> bytes;
  };
  Segment* Find(WORD selector);
  const Segment* Find(WORD selector) const;

  static constexpr std::size_t kFirstIndex = 4;
  std::vector<Segment> table_;      // by selector index
  std::size_t next_ = kFirstIndex;  // the next index to try
};

}  // namespace sim
