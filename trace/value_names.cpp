/*
 * Turns numbers into the names a timeline prints and names back into numbers, by linear search of
 * constant tables. The name-to-number functions give an empty optional for a name they don't find,
 * while the number-to-name functions fall back to decimal or hex and so give a text for any input.
 * Keys have a table apart, read through KeyNamed and KeyName, so NumberNamed does not find a VK_
 * name. Nothing here changes state, and the calls may come in any order.
 */
#include "trace/value_names.h"

#include <array>
#include <cstdio>

namespace trace {
namespace {

// The value is signed and wider than 16 bits, so a hook code of -1 and a message number such as
// 0x8000 both compare unchanged.
struct NamedValue {
  std::string_view name;
  std::int32_t value;
};

// Application-defined messages run from here to 0x7FFF: "WM_USER+1" is 0x0401.
constexpr zev::UINT kWmUser = 0x0400;
constexpr zev::UINT kLastUserMessage = 0x7FFF;

// The messages with a name of their own: the mouse and key messages.
constexpr std::array kMessageNames = {
    NamedValue{"WM_MOUSEACTIVATE", zev::WM_MOUSEACTIVATE},
    NamedValue{"WM_NCMOUSEMOVE", zev::WM_NCMOUSEMOVE},
    NamedValue{"WM_NCLBUTTONDOWN", zev::WM_NCLBUTTONDOWN},
    NamedValue{"WM_NCLBUTTONUP", zev::WM_NCLBUTTONUP},
    NamedValue{"WM_NCLBUTTONDBLCLK", zev::WM_NCLBUTTONDBLCLK},
    NamedValue{"WM_NCRBUTTONDOWN", zev::WM_NCRBUTTONDOWN},
    NamedValue{"WM_NCRBUTTONUP", zev::WM_NCRBUTTONUP},
    NamedValue{"WM_NCRBUTTONDBLCLK", zev::WM_NCRBUTTONDBLCLK},
    NamedValue{"WM_NCMBUTTONDOWN", zev::WM_NCMBUTTONDOWN},
    NamedValue{"WM_NCMBUTTONUP", zev::WM_NCMBUTTONUP},
    NamedValue{"WM_NCMBUTTONDBLCLK", zev::WM_NCMBUTTONDBLCLK},
    NamedValue{"WM_MOUSEMOVE", zev::WM_MOUSEMOVE},
    NamedValue{"WM_LBUTTONDOWN", zev::WM_LBUTTONDOWN},
    NamedValue{"WM_LBUTTONUP", zev::WM_LBUTTONUP},
    NamedValue{"WM_LBUTTONDBLCLK", zev::WM_LBUTTONDBLCLK},
    NamedValue{"WM_RBUTTONDOWN", zev::WM_RBUTTONDOWN},
    NamedValue{"WM_RBUTTONUP", zev::WM_RBUTTONUP},
    NamedValue{"WM_RBUTTONDBLCLK", zev::WM_RBUTTONDBLCLK},
    NamedValue{"WM_MBUTTONDOWN", zev::WM_MBUTTONDOWN},
    NamedValue{"WM_MBUTTONUP", zev::WM_MBUTTONUP},
    NamedValue{"WM_MBUTTONDBLCLK", zev::WM_MBUTTONDBLCLK},
    NamedValue{"WM_KEYDOWN", zev::WM_KEYDOWN},
    NamedValue{"WM_KEYUP", zev::WM_KEYUP},
    NamedValue{"WM_CHAR", zev::WM_CHAR},
    NamedValue{"WM_SYSKEYDOWN", zev::WM_SYSKEYDOWN},
    NamedValue{"WM_SYSKEYUP", zev::WM_SYSKEYUP},
};

// Every other name a number may have: WM_USER, the hook codes, the hook
// types, the show command.
constexpr std::array kOtherNames = {
    NamedValue{"WM_USER", kWmUser},
    NamedValue{"HC_ACTION", zev::HC_ACTION},
    NamedValue{"HC_NOREMOVE", zev::HC_NOREMOVE},
    NamedValue{"WH_MOUSE", zev::WH_MOUSE},
    NamedValue{"WH_KEYBOARD", zev::WH_KEYBOARD},
    NamedValue{"SW_SHOW", zev::SW_SHOW},
};

// The keys with a name of their own; a letter or digit key is its character.
constexpr std::array kVirtualKeyNames = {
    NamedValue{"VK_BACK", 0x08},   NamedValue{"VK_TAB", 0x09},     NamedValue{"VK_RETURN", 0x0D},
    NamedValue{"VK_SHIFT", 0x10},  NamedValue{"VK_CONTROL", 0x11}, NamedValue{"VK_MENU", 0x12},
    NamedValue{"VK_ESCAPE", 0x1B}, NamedValue{"VK_SPACE", 0x20},   NamedValue{"VK_LEFT", 0x25},
    NamedValue{"VK_UP", 0x26},     NamedValue{"VK_RIGHT", 0x27},   NamedValue{"VK_DOWN", 0x28},
    NamedValue{"VK_DELETE", 0x2E}, NamedValue{"VK_F1", 0x70},      NamedValue{"VK_F10", 0x79},
};

// The entry of `table` that `match` picks, or nullptr.
template <std::size_t N, typename Match>
const NamedValue* Find(const std::array<NamedValue, N>& table, Match match) {
  // The first match wins, so a later entry with the same name or value would be hidden. The
  // pointer given back stays valid because the tables passed in last as long as the program.
  for (const NamedValue& n : table) {
    if (match(n)) {
      return &n;
    }
  }
  return nullptr;
}

template <std::size_t N>
const NamedValue* ByName(const std::array<NamedValue, N>& table, std::string_view name) {
  return Find(table, [&](const NamedValue& n) { return n.name == name; });
}

template <std::size_t N>
const NamedValue* ByValue(const std::array<NamedValue, N>& table, std::int32_t value) {
  return Find(table, [&](const NamedValue& n) { return n.value == value; });
}

// The name among kOtherNames with `prefix` for `value`, or the value in decimal.
std::string OtherName(std::string_view prefix, std::int32_t value) {
  // The prefix keeps apart kinds whose small numbers overlap: a hook type of 3 prints as "3",
  // although HC_NOREMOVE has that value too.
  const NamedValue* n = Find(kOtherNames, [&](const NamedValue& e) {
    return e.value == value && e.name.starts_with(prefix);
  });
  return n == nullptr ? std::to_string(value) : std::string(n->name);
}

// The key codes of letters and digits equal their upper-case ASCII codes. Lower case must stay
// out: 0x70 is 'p' in ASCII but VK_F1 as a key.
bool IsLetterOrDigit(zev::WORD vk) { return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'); }

}  // namespace

std::optional<std::int32_t> NumberNamed(std::string_view name) {
  // Names match whole and by case, so "WM_USER+1" or a plain number gives nothing; "WM_USER"
  // itself is found in the second table.
  const NamedValue* n = ByName(kMessageNames, name);
  if (n == nullptr) {
    n = ByName(kOtherNames, name);
  }
  return n == nullptr ? std::nullopt : std::optional(n->value);
}

std::optional<zev::WORD> KeyNamed(std::string_view name) {
  const NamedValue* n = ByName(kVirtualKeyNames, name);
  return n == nullptr ? std::nullopt : std::optional(static_cast<zev::WORD>(n->value));
}

std::string Hex4(std::uint32_t value) {
  // Six characters and the NUL fit because the mask keeps four digits: 0x00012345 prints as
  // "0x2345".
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFFU));
  return text;
}

std::string Hex8(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string MessageName(zev::UINT msg) {
  if (const NamedValue* n = ByValue(kMessageNames, msg)) {
    return std::string(n->name);
  }
  // Both ends belong to the range: 0x0400 is "WM_USER" without "+0", 0x7FFF is "WM_USER+31743",
  // and 0x8000 falls through to hex.
  if (msg >= kWmUser && msg <= kLastUserMessage) {
    return msg == kWmUser ? std::string("WM_USER") : "WM_USER+" + std::to_string(msg - kWmUser);
  }
  return Hex4(msg);
}

std::string HookCodeName(zev::INT16 code) { return OtherName("HC_", code); }

std::string HookTypeName(zev::INT16 type) { return OtherName("WH_", type); }

std::string ShowName(zev::UINT show) { return OtherName("SW_", static_cast<std::int32_t>(show)); }

std::string KeyName(zev::WORD vk) {
  if (IsLetterOrDigit(vk)) {
    return std::string{'\'', static_cast<char>(vk), '\''};
  }
  if (const NamedValue* n = ByValue(kVirtualKeyNames, vk)) {
    return std::string(n->name);
  }
  return Hex4(vk);
}

std::string WParamName(zev::UINT msg, zev::WPARAM wParam) {
  // WM_CHAR is left out because its wParam is a character, not a key: 0x0D prints as "0x000D"
  // there, but as VK_RETURN for WM_KEYDOWN.
  const bool key = msg == zev::WM_KEYDOWN || msg == zev::WM_KEYUP || msg == zev::WM_SYSKEYDOWN ||
                   msg == zev::WM_SYSKEYUP;
  return key ? KeyName(wParam) : Hex4(wParam);
}

}  // namespace trace
