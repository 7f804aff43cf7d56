// Real input for Wine's windows: the X test extension, called from the
// runner itself (one X connection for the whole run, no program per event).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/win_types.h"

namespace runner::wine {

enum class XButton : std::uint8_t { Left = 1, Middle = 2, Right = 3 };

class XInput {
 public:
  // Opens the display; throws std::runtime_error naming what is missing.
  explicit XInput(const std::string& display);
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // Why this build cannot send X input at all; empty when it can.
  static std::string Unavailable();

  void MoveTo(int x, int y);
  void Button(XButton button, bool press);
  // False when the key has no X key on this display.
  bool Key(zev::WORD vk, bool press);
  // Gives an X window the input focus; 0 takes it from every window.
  void Focus(std::uintptr_t window);
  // Returns once the X server has carried out everything sent so far.
  void Sync();

 private:
  struct Connection;
  std::unique_ptr<Connection> x_;
};

// The X key symbol of a virtual key, or nothing for a key X does not have.
std::optional<unsigned long> KeySymbolOf(zev::WORD vk);

}  // namespace runner::wine
