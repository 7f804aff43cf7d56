// What each export's arguments and result mean: a session script names
// windows and writes texts where an export expects them, and a timeline writes
// each argument and result as what it is. The widths are checked against the
// export table (and the entry point's declaration) at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/export_table.h"
#include "trace/parts.h"

namespace trace {

enum class Param : std::uint8_t {
  Window,     // HWND: a window name, or a number
  Message,    // UINT: a message number or name
  Word,       // any other 16-bit value
  Flag,       // a BOOL or an INT16 (printed in signed decimal)
  Count,      // a 16-bit count (printed in decimal)
  HookCode,   // a signed 16-bit hook code
  Key,        // a virtual-key code
  Long,       // a 32-bit value (LPARAM)
  MouseHook,  // LPARAM of the mouse hook: a far pointer to a MOUSEHOOKSTRUCT
  Text,       // LPSTR: a quoted text placed in the caller's memory, or a number
};

constexpr unsigned ParamBytes(Param p) {
  return p == Param::Long || p == Param::MouseHook || p == Param::Text ? 4 : 2;
}

struct Signature {
  zev::WORD ordinal = 0;
  std::array<Param, 5> params{};
  std::array<std::string_view, 5> names{};
  std::size_t count = 0;
  Part result = Part::None;  // Decimal, LResult, InstanceOrNumber or None
};

// The entry point has no ordinal; its signature stands under 0.
inline constexpr zev::WORD kEntryPoint = 0;

inline constexpr std::array<Signature, 11> kSignatures = {{
    {1,
     {Param::Window, Param::Window, Param::Message, Param::Word, Param::Long},
     {"watched window", "notify window", "message", "wParam", "lParam"},
     5,
     Part::Decimal},
    {2, {}, {}, 0, Part::Decimal},
    {3, {}, {}, 0, Part::None},
    {4,
     {Param::HookCode, Param::Message, Param::MouseHook},
     {"hook code", "mouse message", "MOUSEHOOKSTRUCT pointer"},
     3,
     Part::LResult},
    // The tutor's reply, or what the start of the tutor program gave: its
    // instance, or an error code below 32.
    {5, {Param::Text}, {"lesson text"}, 1, Part::InstanceOrNumber},
    {6,
     {Param::Window, Param::Message, Param::Word},
     {"tutor window", "message", "wParam"},
     3,
     Part::None},
    {7, {Param::Flag}, {"fLock"}, 1, Part::Decimal},
    {8, {Param::Flag}, {"exit type"}, 1, Part::Decimal},
    {9,
     {Param::Word, Param::Word, Param::Count, Param::Text},
     {"instance", "data segment", "heap size", "command line"},
     4,
     Part::Decimal},
    {10,
     {Param::HookCode, Param::Key, Param::Long},
     {"hook code", "virtual key", "key data"},
     3,
     Part::LResult},
    {kEntryPoint,
     {Param::Word, Param::Word, Param::Count, Param::Text},
     {"instance", "data segment", "heap size", "command line"},
     4,
     Part::Decimal},
}};

// The signature of an export (or of the entry point, kEntryPoint), or nullptr.
constexpr const Signature* FindSignature(zev::WORD ordinal) {
  for (const Signature& s : kSignatures) {
    if (s.ordinal == ordinal) {
      return &s;
    }
  }
  return nullptr;
}

// The signature of an export the table has.
constexpr const Signature& SignatureOf(zev::WORD ordinal) {
  const Signature* s = FindSignature(ordinal);
  return s != nullptr ? *s : kSignatures[0];
}

namespace detail {
constexpr bool Fits(const Signature& s, unsigned argCount, unsigned argBytes,
                    unsigned resultBytes) {
  unsigned bytes = 0;
  for (std::size_t i = 0; i < s.count; ++i) {
    bytes += ParamBytes(s.params[i]);
  }
  // A 32-bit result is an LRESULT; a 16-bit one a number or an instance.
  const bool resultFits = resultBytes == 0 ? s.result == Part::None
                          : resultBytes == 4
                              ? s.result == Part::LResult
                              : s.result == Part::Decimal || s.result == Part::InstanceOrNumber;
  return s.count == argCount && bytes == argBytes && resultFits;
}
constexpr bool SignaturesMatchExports() {
  for (const zev::ExportEntry& e : zev::kExports) {
    const Signature* s = FindSignature(e.ordinal);
    if (s == nullptr || !Fits(*s, e.argCount, e.argBytes, e.resultBytes)) {
      return false;
    }
  }
  using Entry = zev::detail::ExportTraits<&zev::LibEntry>;
  return Fits(*FindSignature(kEntryPoint), Entry::kArgCount, Entry::kArgBytes, Entry::kResultBytes);
}
}  // namespace detail
static_assert(detail::SignaturesMatchExports(), "a signature differs from the export table");

}  // namespace trace
