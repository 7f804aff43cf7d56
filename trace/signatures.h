// What each export's arguments mean: a session script names windows and
// writes texts where an export expects them, and a timeline names the handles
// and pointers among them. The widths are checked against the export table at
// compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/export_table.h"

namespace trace {

enum class Param : std::uint8_t {
  Window,     // HWND: a window name, or a number
  Message,    // UINT: a message number or name
  Word,       // any other 16-bit value
  Flag,       // a 16-bit number read as a count or a flag (printed in decimal)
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
};

inline constexpr std::array<Signature, 10> kSignatures = {{
    {1,
     {Param::Window, Param::Window, Param::Message, Param::Word, Param::Long},
     {"watched window", "notify window", "message", "wParam", "lParam"},
     5},
    {2, {}, {}, 0},
    {3, {}, {}, 0},
    {4,
     {Param::HookCode, Param::Message, Param::MouseHook},
     {"hook code", "mouse message", "MOUSEHOOKSTRUCT pointer"},
     3},
    {5, {Param::Text}, {"lesson text"}, 1},
    {6, {Param::Window, Param::Message, Param::Word}, {"tutor window", "message", "wParam"}, 3},
    {7, {Param::Flag}, {"fLock"}, 1},
    {8, {Param::Flag}, {"exit type"}, 1},
    {9,
     {Param::Word, Param::Word, Param::Word, Param::Text},
     {"instance", "data segment", "heap size", "command line"},
     4},
    {10, {Param::HookCode, Param::Key, Param::Long}, {"hook code", "virtual key", "key data"}, 3},
}};

constexpr const Signature& SignatureOf(zev::WORD ordinal) {
  for (const Signature& s : kSignatures) {
    if (s.ordinal == ordinal) {
      return s;
    }
  }
  return kSignatures[0];
}

namespace detail {
constexpr bool SignaturesMatchExports() {
  for (const zev::ExportEntry& e : zev::kExports) {
    const Signature& s = SignatureOf(e.ordinal);
    unsigned bytes = 0;
    for (std::size_t i = 0; i < s.count; ++i) {
      bytes += ParamBytes(s.params[i]);
    }
    if (s.ordinal != e.ordinal || s.count != e.argCount || bytes != e.argBytes) {
      return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::SignaturesMatchExports(), "a signature differs from the export table");

}  // namespace trace
