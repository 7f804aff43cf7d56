// Virtual keys as X key symbols (the values of X11/keysymdef.h).
#include <array>
#include <utility>

#include "runner/wine/x_input.h"

namespace runner::wine {

std::optional<unsigned long> KeySymbolOf(zev::WORD vk) {
  if (vk >= 'A' && vk <= 'Z') {
    return static_cast<unsigned long>('a' + (vk - 'A'));  // the unshifted letter
  }
  if (vk >= '0' && vk <= '9') {
    return static_cast<unsigned long>(vk);
  }
  if (vk >= 0x70 && vk <= 0x7B) {  // VK_F1 to VK_F12
    return 0xFFBEUL + (vk - 0x70U);
  }
  static constexpr std::array<std::pair<zev::WORD, unsigned long>, 13> kKeys = {{
      {0x08, 0xFF08},  // VK_BACK: BackSpace
      {0x09, 0xFF09},  // VK_TAB
      {0x0D, 0xFF0D},  // VK_RETURN
      {0x10, 0xFFE1},  // VK_SHIFT: Shift_L
      {0x11, 0xFFE3},  // VK_CONTROL: Control_L
      {0x12, 0xFFE9},  // VK_MENU: Alt_L
      {0x1B, 0xFF1B},  // VK_ESCAPE
      {0x20, 0x0020},  // VK_SPACE
      {0x25, 0xFF51},  // VK_LEFT
      {0x26, 0xFF52},  // VK_UP
      {0x27, 0xFF53},  // VK_RIGHT
      {0x28, 0xFF54},  // VK_DOWN
      {0x2E, 0xFFFF},  // VK_DELETE
  }};
  for (const auto& [key, symbol] : kKeys) {
    if (key == vk) {
      return symbol;
    }
  }
  return std::nullopt;
}

}  // namespace runner::wine
