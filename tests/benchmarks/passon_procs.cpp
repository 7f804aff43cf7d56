/*
 * Both procedures hand their arguments unchanged to CallNextHookEx and return its result, reading
 * the handle from the shared zev::g_state at each call.
 */
#include "tests/benchmarks/passon_procs.h"

#include "frame/tutor_state.h"
#include "frame/windows_services.h"

namespace bench {

zev::LRESULT PassOnMouseProc(zev::INT16 code, zev::WPARAM wParam, zev::HOOKPARAM lParam) {
  return zev::win::CallNextHookEx(zev::g_state.hhkMouse, code, wParam, lParam);
}

zev::LRESULT PassOnKeyProc(zev::INT16 code, zev::WPARAM wParam, zev::HOOKPARAM lParam) {
  // Takes the keyboard handle, since the mouse hook's is kept separately.
  return zev::win::CallNextHookEx(zev::g_state.hhkKeyboard, code, wParam, lParam);
}

}  // namespace bench
