/*
 * Turns the words a script uses for numbers and keys into values. ParseNumber and ParseVirtualKey
 * share ParsePlain for literals and Lookup for a linear search of a constant table. Both return an
 * empty optional for a word they do not know, and leave most range checks to the caller.
 */
#include "runner/names.h"

#include <array>
#include <charconv>

namespace runner {
namespace {

struct Named {
  std::string_view name;
  std::int64_t value;
};

constexpr std::array kConstants = {
    Named{"WM_MOUSEACTIVATE", zev::WM_MOUSEACTIVATE},
    Named{"WM_NCMOUSEMOVE", zev::WM_NCMOUSEMOVE},
    Named{"WM_NCLBUTTONDOWN", zev::WM_NCLBUTTONDOWN},
    Named{"WM_NCLBUTTONUP", zev::WM_NCLBUTTONUP},
    Named{"WM_NCLBUTTONDBLCLK", zev::WM_NCLBUTTONDBLCLK},
    Named{"WM_NCRBUTTONDOWN", zev::WM_NCRBUTTONDOWN},
    Named{"WM_NCRBUTTONUP", zev::WM_NCRBUTTONUP},
    Named{"WM_NCRBUTTONDBLCLK", zev::WM_NCRBUTTONDBLCLK},
    Named{"WM_NCMBUTTONDOWN", zev::WM_NCMBUTTONDOWN},
    Named{"WM_NCMBUTTONUP", zev::WM_NCMBUTTONUP},
    Named{"WM_NCMBUTTONDBLCLK", zev::WM_NCMBUTTONDBLCLK},
    Named{"WM_MOUSEMOVE", zev::WM_MOUSEMOVE},
    Named{"WM_LBUTTONDOWN", zev::WM_LBUTTONDOWN},
    Named{"WM_LBUTTONUP", zev::WM_LBUTTONUP},
    Named{"WM_LBUTTONDBLCLK", zev::WM_LBUTTONDBLCLK},
    Named{"WM_RBUTTONDOWN", zev::WM_RBUTTONDOWN},
    Named{"WM_RBUTTONUP", zev::WM_RBUTTONUP},
    Named{"WM_RBUTTONDBLCLK", zev::WM_RBUTTONDBLCLK},
    Named{"WM_MBUTTONDOWN", zev::WM_MBUTTONDOWN},
    Named{"WM_MBUTTONUP", zev::WM_MBUTTONUP},
    Named{"WM_MBUTTONDBLCLK", zev::WM_MBUTTONDBLCLK},
    Named{"WM_KEYDOWN", zev::WM_KEYDOWN},
    Named{"WM_KEYUP", zev::WM_KEYUP},
    Named{"WM_CHAR", zev::WM_CHAR},
    Named{"WM_USER", kWmUser},
    Named{"HC_ACTION", zev::HC_ACTION},
    Named{"HC_NOREMOVE", zev::HC_NOREMOVE},
    Named{"WH_MOUSE", zev::WH_MOUSE},
    Named{"WH_KEYBOARD", zev::WH_KEYBOARD},
    Named{"SW_SHOW", zev::SW_SHOW},
};

constexpr std::array kVirtualKeys = {
    Named{"VK_BACK", 0x08},   Named{"VK_TAB", 0x09},     Named{"VK_RETURN", 0x0D},
    Named{"VK_SHIFT", 0x10},  Named{"VK_CONTROL", 0x11}, Named{"VK_MENU", 0x12},
    Named{"VK_ESCAPE", 0x1B}, Named{"VK_SPACE", 0x20},   Named{"VK_LEFT", 0x25},
    Named{"VK_UP", 0x26},     Named{"VK_RIGHT", 0x27},   Named{"VK_DOWN", 0x28},
    Named{"VK_DELETE", 0x2E}, Named{"VK_F1", 0x70},      Named{"VK_F10", 0x79},
};

// Takes an optional '-', then "0x" or "0X" for hex, then digits only. "-0x10" gives -16, and a
// lone "0x" fails because the x is no decimal digit.
std::optional<std::int64_t> ParsePlain(std::string_view word) {
  bool negative = false;
  if (!word.empty() && word.front() == '-') {
    negative = true;
    word.remove_prefix(1);
  }
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  // The digits themselves carry no sign: "--5" and "0x-5" are not numbers.
  if (word.empty() || word.size() > 12 || word.front() == '-' || word.front() == '+') {
    // Twelve digits, even in hex, need at most 48 bits, so neither the conversion nor the negation
    // below can overflow.
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  // from_chars stops at the first character it cannot use, so the end has to be compared as well;
  // otherwise "12ab" would pass as 12.
  if (ec != std::errc() || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> Lookup(std::string_view word, const auto& table) {
  for (const Named& n : table) {
    if (n.name == word) {
      return n.value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> ParseNumber(std::string_view word) {
  if (const auto plain = ParsePlain(word)) {
    return plain;
  }
  // NAME or NAME+n.
  const std::size_t plus = word.find('+');
  // Without a '+' the position is npos and substr returns the whole word. The search is
  // case-sensitive.
  const auto base = Lookup(word.substr(0, plus), kConstants);
  if (!base || plus == std::string_view::npos) {
    return base;
  }
  const std::string_view rest = word.substr(plus + 1);
  const auto offset = ParsePlain(rest);
  // The offset may be decimal or hex but not negative: "WM_USER+0x10" gives 0x0410, while
  // "WM_USER+-1" is refused. A valid offset means rest is not empty, so front() is allowed.
  if (!offset || rest.front() == '-') {
    return std::nullopt;
  }
  return *base + *offset;
}

std::optional<zev::WORD> ParseVirtualKey(std::string_view word) {
  if (word.size() == 1) {
    const char c = word[0];
    // A single digit is the key of that digit, not a code: "7" gives 0x37, while "0x07" gives 7.
    // This has to come before the numeric reading below.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      return static_cast<zev::WORD>(c);
    }
    if (c >= 'a' && c <= 'z') {
      return static_cast<zev::WORD>(c - 'a' + 'A');
    }
  }
  std::optional<std::int64_t> value = Lookup(word, kVirtualKeys);
  if (!value) {
    value = ParsePlain(word);
  }
  // Codes run from 1 to 0xFF; zero is refused along with negative numbers.
  if (!value || *value <= 0 || *value > 0xFF) {
    return std::nullopt;
  }
  return static_cast<zev::WORD>(*value);
}

}  // namespace runner
