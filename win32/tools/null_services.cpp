// Windows services that do nothing, so that the export table, which names the
// library's functions, links into a program for the build machine. Nothing
// here is ever called.
#include "frame/windows_services.h"

namespace zev::win {

FARPROC GetProcAddress(HINSTANCE, const char*) { return 0; }
HHOOK SetWindowsHookEx(INT16, FARPROC, HINSTANCE, HTASK) { return 0; }
BOOL UnhookWindowsHookEx(HHOOK) { return 0; }
LRESULT CallNextHookEx(HHOOK, INT16, WPARAM, HOOKPARAM) { return 0; }
BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
LRESULT SendMessage(HWND, UINT, WPARAM, HOOKPARAM) { return 0; }
HWND GetParent(HWND) { return 0; }
HWND GetActiveWindow() { return 0; }
BOOL IsWindow(HWND) { return 0; }
INT16 wsprintf(char*, const char*, LPSTR) { return 0; }
UINT WinExec(const char*, UINT) { return 0; }
BOOL LocalInit(WORD, WORD) { return 0; }
void* AllocShared(std::size_t) noexcept { return nullptr; }
void FreeShared(void*) noexcept {}
bool LockWriters() noexcept { return true; }
void UnlockWriters() noexcept {}
void EnterReader() noexcept {}
void LeaveReader() noexcept {}
FarView ResolveFar(FARPTR) noexcept { return FarView{nullptr, 0, false}; }
bool MouseHookWindow(HOOKPARAM, HWND&) noexcept { return false; }

}  // namespace zev::win
