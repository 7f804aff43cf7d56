// The Windows names of numbers: what a session script may write for a message,
// a hook code, a hook type, a show command or a key, and what every timeline
// prints for one. One table per kind, read both ways.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/win_types.h"

namespace trace {

struct NamedValue {
  std::string_view name;
  std::int32_t value;
};

// Application-defined messages run from here to 0x7FFF: "WM_USER+1" is 0x0401.
inline constexpr zev::UINT kWmUser = 0x0400;
inline constexpr zev::UINT kLastUserMessage = 0x7FFF;

// The messages with a name of their own: the mouse and key messages.
inline constexpr std::array kMessageNames = {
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
inline constexpr std::array kOtherNames = {
    NamedValue{"WM_USER", kWmUser},
    NamedValue{"HC_ACTION", zev::HC_ACTION},
    NamedValue{"HC_NOREMOVE", zev::HC_NOREMOVE},
    NamedValue{"WH_MOUSE", zev::WH_MOUSE},
    NamedValue{"WH_KEYBOARD", zev::WH_KEYBOARD},
    NamedValue{"SW_SHOW", zev::SW_SHOW},
};

// The keys with a name of their own; a letter or digit key is its character.
inline constexpr std::array kVirtualKeyNames = {
    NamedValue{"VK_BACK", 0x08},   NamedValue{"VK_TAB", 0x09},     NamedValue{"VK_RETURN", 0x0D},
    NamedValue{"VK_SHIFT", 0x10},  NamedValue{"VK_CONTROL", 0x11}, NamedValue{"VK_MENU", 0x12},
    NamedValue{"VK_ESCAPE", 0x1B}, NamedValue{"VK_SPACE", 0x20},   NamedValue{"VK_LEFT", 0x25},
    NamedValue{"VK_UP", 0x26},     NamedValue{"VK_RIGHT", 0x27},   NamedValue{"VK_DOWN", 0x28},
    NamedValue{"VK_DELETE", 0x2E}, NamedValue{"VK_F1", 0x70},      NamedValue{"VK_F10", 0x79},
};

// ---- Names to numbers -----------------------------------------------------------

// The number a message, hook code, hook type or show command name stands for.
std::optional<std::int32_t> NumberNamed(std::string_view name);
// The key a VK_ name stands for.
std::optional<zev::WORD> KeyNamed(std::string_view name);

// ---- Numbers to names -----------------------------------------------------------

std::string Hex4(std::uint32_t value);  // "0x0401"
std::string Hex8(std::uint32_t value);  // "0x00010002"

// "WM_LBUTTONDOWN", "WM_USER", "WM_USER+1", or "0x0123" for one without a name.
std::string MessageName(zev::UINT msg);
// "HC_ACTION", "HC_NOREMOVE", or the code in signed decimal ("-1").
std::string HookCodeName(zev::INT16 code);
// "WH_MOUSE", "WH_KEYBOARD", or the number.
std::string HookTypeName(zev::INT16 type);
// "SW_SHOW", or the number.
std::string ShowName(zev::UINT show);
// "'A'" and "'7'" for a letter or digit key, "VK_RETURN", or "0x00E5".
std::string KeyName(zev::WORD vk);
// A message's wParam: the key of a key-down or key-up (a system key's too),
// else the value in hex.
std::string WParamName(zev::UINT msg, zev::WPARAM wParam);

}  // namespace trace
