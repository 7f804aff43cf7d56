// Input as Windows 3.1 delivers it: each mouse message and keystroke goes
// through its hook chain in the context of the task that takes it, with the
// hook code HC_ACTION (after HC_NOREMOVE for a task that peeks before it
// removes). A message a hook swallows never reaches its window; one that
// passes on is delivered to the window's procedure in its task.
//
// The mouse hook's lParam is the far pointer of a MOUSEHOOKSTRUCT that the
// system places in the receiving task's memory for the duration of the call.
// A press on a window whose top-level window is not active goes first through
// the mouse hook as WM_MOUSEACTIVATE; if that passes on, the window is
// activated (it receives WM_MOUSEACTIVATE) and the press follows; if it is
// swallowed, the click is eaten whole. Keystrokes go to the active window's
// task and, when they pass on, to the active window.
#pragma once

#include <cstdint>

#include "frame/win_types.h"

namespace sim {

enum class Button : std::uint8_t { Left, Right, Middle };
enum class Area : std::uint8_t { Client, NonClient };
enum class KeyStroke : std::uint8_t { Down, Repeat, Up };

// The message of a button action: WM_LBUTTONDOWN, WM_NCRBUTTONDBLCLK, ...
zev::UINT ButtonDownMessage(Button b, Area a);
zev::UINT ButtonUpMessage(Button b, Area a);
zev::UINT ButtonDoubleClickMessage(Button b, Area a);

// Hit-test codes the system puts in the MOUSEHOOKSTRUCT.
inline constexpr zev::UINT HTCLIENT = 1;
inline constexpr zev::UINT HTCAPTION = 2;

// The keystroke data of WM_KEYDOWN/WM_KEYUP: repeat count 1, the scan code,
// bit 29 the context code (ALT is held down), bit 30 the previous key state,
// bit 31 the transition.
zev::LPARAM KeystrokeData(zev::UINT vk, KeyStroke stroke, bool alt = false);

// The system keys: F10, and every key pressed while ALT is held down (but not
// together with CTRL), come as WM_SYSKEYDOWN and WM_SYSKEYUP. ALT itself is
// one; released alone it is one too (that opens a menu), released after
// another key went down with it, it is an ordinary key.
class Keyboard {
 public:
  // The message of a keystroke; notes what it does to ALT and CTRL.
  zev::UINT Message(zev::UINT vk, KeyStroke stroke);
  // Whether ALT was down for the keystroke last given to Message.
  bool alt() const { return altForLast_; }

 private:
  bool alt_ = false;
  bool ctrl_ = false;
  bool altAlone_ = false;  // no other key went down since ALT did
  bool altForLast_ = false;
};

enum class Verdict : std::uint8_t { PassedOn, Swallowed };

}  // namespace sim
