// The Windows names a script may use for numbers, and the names the timeline
// prints for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/win_types.h"

namespace runner {

// Application-defined messages start here; "WM_USER+1" names 0x0401.
constexpr zev::UINT kWmUser = 0x0400;

// A number as a script writes it: decimal ("12", "-1"), hex ("0x0401"), a
// message ("WM_LBUTTONDOWN", "WM_USER+1"), a hook code ("HC_ACTION") or
// SW_SHOW. Empty when the word is none of these.
std::optional<std::int64_t> ParseNumber(std::string_view word);

// A virtual-key code: one letter or digit ("A", "7"), a VK_ name ("VK_RETURN")
// or a number.
std::optional<zev::WORD> ParseVirtualKey(std::string_view word);

// "WM_LBUTTONDOWN", "WM_USER+1", or "0x0123" for a message without a name.
std::string MessageLabel(zev::UINT msg);
// "HC_ACTION", "HC_NOREMOVE", or the code in decimal.
std::string HookCodeLabel(zev::INT16 code);
// "'A'", "VK_RETURN", or the code in hex.
std::string VirtualKeyLabel(zev::WORD vk);

std::string Hex4(std::uint32_t value);  // "0x0401"
std::string Hex8(std::uint32_t value);  // "0x00010002"

}  // namespace runner
