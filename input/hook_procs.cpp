// The WH_MOUSE and WH_KEYBOARD hook procedures. Windows calls them for the
// input of every task while a permission is on the stack; the cheapest tests
// come first. They take no lock: what they read of the state while an export
// may change it is read whole (frame/sections.h), and the lookup reads the
// index and its record inside a reader section (input/lookup.cpp).
#include "frame/exports.h"
#include "frame/sections.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "input/lookup.h"
#include "input/mouse_messages.h"

namespace zev {
namespace {

constexpr LRESULT kSwallow = 1;

bool IsPeekOrNegative(INT16 code) { return code == HC_NOREMOVE || code < 0; }

// The lookups stay out of line, so that the pass-on paths above them need no
// stack frame: most calls of a hook procedure pass on.
[[gnu::noinline]] LRESULT InterceptMouse(INT16 code, WPARAM wParam, HOOKPARAM lParam) {
  HWND target = 0;
  if (win::MouseHookWindow(lParam, target) && NotifyIfWatched(target) != 0) {
    return kSwallow;
  }
  return win::CallNextHookEx(ReadWhole(g_state.hhkMouse), code, wParam, lParam);
}

[[gnu::noinline]] LRESULT InterceptKey(INT16 code, WPARAM wParam, HOOKPARAM lParam) {
  if (NotifyIfWatched(win::GetActiveWindow()) != 0) {
    return kSwallow;
  }
  return win::CallNextHookEx(ReadWhole(g_state.hhkKeyboard), code, wParam, lParam);
}

}  // namespace

// ---- HOOKMOUSEPROC (@4) --------------------------------------------------
// Swallows presses, double-clicks and activation aimed at a watched window or
// below one. A hook record that cannot be read passes on.
LRESULT HOOKMOUSEPROC(INT16 code, WPARAM wParam, HOOKPARAM lParam) {
  if (IsPeekOrNegative(code) || !IsInterceptedMouseMessage(wParam) ||
      ReadWhole(g_state.fUnlocked) != 0) {
    return win::CallNextHookEx(ReadWhole(g_state.hhkMouse), code, wParam, lParam);
  }
  return InterceptMouse(code, wParam, lParam);
}

// ---- HOOKKEYPROC (@10) ---------------------------------------------------
// Swallows every keystroke while the active window is watched or below one.
LRESULT HOOKKEYPROC(INT16 code, WPARAM wParam, HOOKPARAM lParam) {
  if (IsPeekOrNegative(code) || ReadWhole(g_state.fUnlocked) != 0) {
    return win::CallNextHookEx(ReadWhole(g_state.hhkKeyboard), code, wParam, lParam);
  }
  return InterceptKey(code, wParam, lParam);
}

}  // namespace zev
