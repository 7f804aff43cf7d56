// The real Windows API, and the conversions between its handles and the
// library's 16-bit ones.
//
// Include this after every frame/ header: windows.h defines macros (WM_*,
// WH_*, SW_SHOW, SendMessage, PostMessage, wsprintf, SetWindowsHookEx) with
// the names the library declares as constants and functions.
#pragma once

#include "frame/win_types.h"  // before windows.h, whose macros would rewrite it

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

namespace zev::win32 {

// A handle or pointer of this process that reached the library as an integer
// (a far pointer, an lParam, a hook handle).
template <typename T>
T FromInteger(std::uintptr_t value) {
  return reinterpret_cast<T>(value);  // NOLINT(performance-no-int-to-ptr): that is what it is
}

// Windows accepts a window handle cut to its low 16 bits, so that is how a
// handle crosses into the library and back.
inline zev::HWND CutHandle(::HWND hwnd) {
  return static_cast<zev::HWND>(reinterpret_cast<std::uintptr_t>(hwnd) & 0xFFFFU);
}
inline ::HWND FullHandle(zev::HWND hwnd) { return FromInteger<::HWND>(hwnd); }

// Message numbers and wParam values are 16 bits in the library.
inline zev::WORD LowWord(std::uintptr_t value) { return static_cast<zev::WORD>(value & 0xFFFFU); }

// A permission's lParam is kept to its low 32 bits, as a 16-bit lParam holds;
// on 32-bit Windows that is all of it.
inline zev::LPARAM KeptLParam(::LPARAM lParam) {
  return static_cast<zev::LPARAM>(static_cast<std::uint32_t>(static_cast<std::uintptr_t>(lParam)));
}

// A hook's lParam keeps its width: the library's hook lParam is as wide as this
// process's addresses.
inline zev::HOOKPARAM HookParam(::LPARAM lParam) { return static_cast<zev::HOOKPARAM>(lParam); }
static_assert(sizeof(zev::HOOKPARAM) == sizeof(::LPARAM));

// A flat pointer of this process is the library's far pointer, which is as wide
// as this process's addresses.
inline zev::FARPTR FarPointer(const void* pointer) {
  return static_cast<zev::FARPTR>(reinterpret_cast<std::uintptr_t>(pointer));
}
static_assert(sizeof(zev::FARPTR) == sizeof(void*));

// The library's module handle in the calling process, recorded at attach.
// Every process has its own; the shared state holds none.
void SetLibraryModule(::HMODULE module) noexcept;
::HMODULE LibraryModule() noexcept;

// Whether this process is the hook host, recorded at attach. Windows calls a
// hook of the other bitness back on the thread that installed it, the
// host's: there the hook procedure runs outside the process that takes the
// input, so it passes the input on (win32/README.md).
void SetInHookHost(bool inHost) noexcept;
bool InHookHost() noexcept;

// The 16-bit instance handle the library keeps in TutorState: the high word
// of the module's base address (a DLL is loaded on a 64 KiB boundary) in the
// process that loaded the library first. Nothing looks the module up by it:
// each process passes its own module handle to Windows (LibraryModule).
inline zev::HINSTANCE InstanceHandle(::HMODULE module) {
  return static_cast<zev::HINSTANCE>(reinterpret_cast<std::uintptr_t>(module) >> 16U);
}

}  // namespace zev::win32
