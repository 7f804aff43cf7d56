// The Windows names of numbers: what a session script may write for a message,
// a hook code, a hook type, a show command or a key, and what every timeline
// prints for one. One table per kind (in value_names.cpp), read both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/win_types.h"

namespace trace {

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
