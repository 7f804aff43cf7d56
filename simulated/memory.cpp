/*
 * Maps selectors to byte vectors through one table and checks each access against the segment's
 * size. Lookups by selector go through Find, which refuses a value that is malformed or not live.
 * The sim-side accessors turn such a refusal into a thrown fault, while Resolve and the queries
 * answer with an empty or default value. Words are put together byte by byte, low byte first, so
 * the host's byte order does not matter.
 */
#include "simulated/memory.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

constexpr std::size_t kSelectorCount = 8192;
constexpr WORD kSelectorBits = 7;  // local descriptor table, privilege 3

std::size_t IndexOf(WORD selector) { return selector >> 3U; }
// The last index, 8191, gives 0xFFFF, so every index of the table fits in a WORD.
WORD SelectorOf(std::size_t index) { return static_cast<WORD>((index << 3U) | kSelectorBits); }

[[noreturn]] void Fault(FARPTR at, std::size_t count, const std::string& why) {
  throw GeneralProtectionFault("general protection fault: " + std::to_string(count) +
                               " byte(s) at " + FormatFarPtr(at) + " " + why);
}

}  // namespace

std::string FormatFarPtr(FARPTR pointer) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X:%04X", zev::SelectorOf(pointer), zev::OffsetOf(pointer));
  return text;
}

WORD Memory::AllocSegment(Owner owner, std::size_t bytes) {
  if (bytes == 0 || bytes > kMaxSegmentBytes) {
    throw std::length_error("a segment holds 1 to 65536 bytes, not " + std::to_string(bytes));
  }
  // The table gets its full length at the first allocation and keeps it. Until then Find refuses
  // every selector as out of range.
  if (table_.size() < kSelectorCount) {
    table_.resize(kSelectorCount);
  }
  for (std::size_t tried = 0; tried < kSelectorCount - kFirstIndex; ++tried) {
    const std::size_t index = next_;
    // Moves on whether or not the slot is free, and wraps from 8191 to 4. Since the search resumes
    // after the last slot taken, a freed one waits for its turn.
    next_ = next_ + 1 < kSelectorCount ? next_ + 1 : kFirstIndex;
    Segment& s = table_[index];
    if (!s.live) {
      s.live = true;
      s.owner = owner;
      s.bytes.assign(bytes, 0);
      return SelectorOf(index);
    }
  }
  throw std::length_error("no selector left");
}

void Memory::FreeSegment(WORD selector) {
  Segment* s = Find(selector);
  if (s == nullptr) {
    Fault(zev::MakeFarPtr(selector, 0), 0, "freed twice or never allocated");
  }
  s->live = false;
  s->bytes = {};
}

void Memory::FreeAllOwnedBy(Owner owner) {
  for (Segment& s : table_) {
    // Kind and id are both compared, so a task and a library with the same number do not lose each
    // other's segments.
    if (s.live && s.owner == owner) {
      s.live = false;
      s.bytes = {};
    }
  }
}

void Memory::SetOwner(WORD selector, Owner owner) {
  Segment* s = Find(selector);
  if (s == nullptr) {
    Fault(zev::MakeFarPtr(selector, 0), 0, "never allocated");
  }
  s->owner = owner;
}

bool Memory::IsLive(WORD selector) const { return Find(selector) != nullptr; }

std::size_t Memory::SegmentSize(WORD selector) const {
  const Segment* s = Find(selector);
  return s == nullptr ? 0 : s->bytes.size();
}

Owner Memory::OwnerOf(WORD selector) const {
  const Segment* s = Find(selector);
  return s == nullptr ? Owner{OwnerKind::System, 0} : s->owner;
}

std::size_t Memory::LiveSegments() const {
  std::size_t live = 0;
  for (const Segment& s : table_) {
    live += s.live ? 1 : 0;
  }
  return live;
}

std::span<BYTE> Memory::Bytes(FARPTR at, std::size_t count) {
  Segment* s = Find(zev::SelectorOf(at));
  if (s == nullptr) {
    Fault(at, count, "through a selector that names no memory");
  }
  const std::size_t offset = zev::OffsetOf(at);
  // Compared in two steps so that the sum of offset and count is never needed. In a segment of 16
  // bytes, offset 14 allows 2 bytes but not 3, and offset 16 allows only a count of 0.
  if (offset > s->bytes.size() || count > s->bytes.size() - offset) {
    Fault(at, count, "past the end of a segment of " + std::to_string(s->bytes.size()) + " bytes");
  }
  return {s->bytes.data() + offset, count};
}

WORD Memory::ReadWord(FARPTR at) {
  const std::span<BYTE> b = Bytes(at, 2);
  // The bytes 0x34, 0x12 read as 0x1234.
  return static_cast<WORD>(b[0] | (b[1] << 8U));
}

DWORD Memory::ReadDword(FARPTR at) {
  const std::span<BYTE> b = Bytes(at, 4);
  return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8U) |
         (static_cast<DWORD>(b[2]) << 16U) | (static_cast<DWORD>(b[3]) << 24U);
}

void Memory::WriteWord(FARPTR at, WORD value) {
  const std::span<BYTE> b = Bytes(at, 2);
  b[0] = static_cast<BYTE>(value & 0xFFU);
  b[1] = static_cast<BYTE>(value >> 8U);
}

void Memory::WriteDword(FARPTR at, DWORD value) {
  const std::span<BYTE> b = Bytes(at, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    b[i] = static_cast<BYTE>((value >> (8U * i)) & 0xFFU);
  }
}

std::string Memory::ReadString(FARPTR at) {
  const zev::win::FarView view = Resolve(at);
  if (view.data == nullptr) {
    Fault(at, 1, "through a selector that names no memory");
  }
  // The search is limited to the rest of the segment, so a text without a NUL ends in a fault and
  // not in a read beyond the segment.
  const void* nul = std::memchr(view.data, '\0', view.size);
  if (nul == nullptr) {
    Fault(at, view.size + 1, "reading a text that runs past the end of its segment");
  }
  return {view.data, static_cast<std::size_t>(static_cast<const char*>(nul) - view.data)};
}

void Memory::WriteString(FARPTR at, std::string_view text) {
  // Room for the text and its NUL is checked before the first byte is written, so a text that does
  // not fit leaves the segment unchanged.
  const std::span<BYTE> b = Bytes(at, text.size() + 1);
  std::memcpy(b.data(), text.data(), text.size());
  b[text.size()] = 0;
}

zev::win::FarView Memory::Resolve(FARPTR pointer) noexcept {
  Segment* s = Find(zev::SelectorOf(pointer));
  const std::size_t offset = zev::OffsetOf(pointer);
  // Stricter than Bytes: an offset equal to the size is refused here, so a view that is given out
  // holds at least one byte.
  if (s == nullptr || offset >= s->bytes.size()) {
    return {nullptr, 0, false};
  }
  return {reinterpret_cast<char*>(s->bytes.data() + offset), s->bytes.size() - offset, true};
}

Memory::Segment* Memory::Find(WORD selector) {
  const std::size_t index = IndexOf(selector);
  // All three low bits must be set. 0x0027 can name index 4, while 0x0024 has the same index and
  // is refused, as is the null selector.
  if ((selector & kSelectorBits) != kSelectorBits || index >= table_.size() ||
      !table_[index].live) {
    return nullptr;
  }
  return &table_[index];
}

const Memory::Segment* Memory::Find(WORD selector) const {
  // Casting const away is harmless here because the other overload changes nothing; the result
  // becomes const again on return.
  return const_cast<Memory*>(this)->Find(selector);
}

}  // namespace sim
