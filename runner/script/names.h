// The Windows names a script may use for numbers and keys (the tables are
// trace/value_names.cpp, which the timeline writes with).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/win_types.h"
#include "trace/value_names.h"

namespace runner {

// A number as a script writes it: decimal ("12", "-1"), hex ("0x0401",
// "-0x10"), a message ("WM_LBUTTONDOWN", "WM_USER+1"), a hook code
// ("HC_ACTION"), a hook type ("WH_MOUSE") or SW_SHOW. Empty when the word is
// none of these: a sign stands only before the digits' prefix ("--5" and
// "0x-5" are not numbers).
std::optional<std::int64_t> ParseNumber(std::string_view word);

// A virtual-key code: one letter or digit ("A", "7": the key, 0x41 and
// 0x37), also in single quotes as the timeline writes it ("'A'"), a VK_ name
// ("VK_RETURN") or a number of more than one digit ("07", "0x41").
std::optional<zev::WORD> ParseVirtualKey(std::string_view word);

// " (did you mean 'VK_RETURN'?)" for a word that is no key but comes close to
// one: a VK_ name, with or without its "VK_" ("RETURN", "RETRUN"), or a name a
// keyboard prints on its keys ("ENTER", "ESC", "CTRL"); empty otherwise.
std::string SuggestKey(std::string_view word);

using trace::Hex4;
using trace::Hex8;

}  // namespace runner
