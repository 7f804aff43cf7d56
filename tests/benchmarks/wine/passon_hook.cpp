// PASSON.DLL: a global mouse and keyboard hook that does nothing but pass on,
// the floor against which the library's hooks are measured under Wine.
#include <windows.h>

namespace {

// One copy for every process the hooks run in.
struct Hooks {
  HHOOK mouse;
  HHOOK keyboard;
};
__attribute__((section(".shared"), shared)) Hooks g_hooks = {nullptr, nullptr};

}  // namespace

extern "C" {

__declspec(dllexport) LRESULT CALLBACK PassOnMouse(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(g_hooks.mouse, code, wParam, lParam);
}

__declspec(dllexport) LRESULT CALLBACK PassOnKey(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(g_hooks.keyboard, code, wParam, lParam);
}

__declspec(dllexport) void WINAPI KeepHooks(HHOOK mouse, HHOOK keyboard) {
  g_hooks.mouse = mouse;
  g_hooks.keyboard = keyboard;
}

}  // extern "C"
