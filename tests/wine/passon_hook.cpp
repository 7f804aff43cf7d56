// ZEVPASS.DLL: system-wide WH_MOUSE and WH_KEYBOARD hooks that only pass
// every input on, the floor against which tests/wine/timing.py sets the cost
// of the library's own hook procedures. Like the library, it keeps its hook
// handles in a shared section and hands them to CallNextHookEx.
#include <windows.h>

namespace {

struct Hooks {
  HHOOK mouse;
  HHOOK keyboard;
};
__attribute__((section(".shared"), shared)) Hooks g_hooks = {nullptr, nullptr};
HMODULE g_module = nullptr;

LRESULT CALLBACK PassOnMouse(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(g_hooks.mouse, code, wParam, lParam);
}

LRESULT CALLBACK PassOnKeyboard(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(g_hooks.keyboard, code, wParam, lParam);
}

}  // namespace

extern "C" __declspec(dllexport) BOOL InstallPassOnHooks() {
  g_hooks.mouse = SetWindowsHookExA(WH_MOUSE, PassOnMouse, g_module, 0);
  g_hooks.keyboard = SetWindowsHookExA(WH_KEYBOARD, PassOnKeyboard, g_module, 0);
  return g_hooks.mouse != nullptr && g_hooks.keyboard != nullptr ? TRUE : FALSE;
}

extern "C" __declspec(dllexport) void RemovePassOnHooks() {
  UnhookWindowsHookEx(g_hooks.mouse);
  UnhookWindowsHookEx(g_hooks.keyboard);
  g_hooks = Hooks{nullptr, nullptr};
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
  }
  return TRUE;
}
