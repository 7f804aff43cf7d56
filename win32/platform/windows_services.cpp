// The library's Windows services on the real 32-bit API (user32, kernel32).
//
// Window handles cross in 16 bits, hook handles and far pointers in 32: in a
// 32-bit process a far pointer is a flat pointer.
#include "frame/windows_services.h"
// Before any header that brings windows.h, whose A/W macros would rename
// the services the calls are reported as.
#include "win32/platform/test_flavour/seam_call.h"

#include "frame/exports.h"
#include "frame/tutor_state.h"
#include "simulated/services.h"  // before carry.h, whose windows.h has macros of its names
#include "tutor/lesson_text.h"
#include "win32/platform/carry.h"
#include "win32/platform/hook_host.h"
#include "win32/platform/readable.h"
#include "win32/platform/shared_section.h"

#include <cstdint>

#include "win32/platform/win32_api.h"

// The library's own names for these services, not windows.h's A/W macros.
#undef SendMessage
#undef PostMessage
#undef wsprintf
#undef SetWindowsHookEx

namespace zev::win32 {
namespace {

// Per process, not in the shared section.
::HMODULE g_module = nullptr;
bool g_inHookHost = false;

::HHOOK HookHandle(zev::HHOOK hhk) { return FromInteger<::HHOOK>(hhk); }

}  // namespace

void SetLibraryModule(::HMODULE module) noexcept { g_module = module; }
::HMODULE LibraryModule() noexcept { return g_module; }

void SetInHookHost(bool inHost) noexcept { g_inHookHost = inHost; }
bool InHookHost() noexcept { return g_inHookHost; }

}  // namespace zev::win32

namespace zev::win {

using seams::D;
using seams::SeamCall;
using seams::W;
using sim::Service;
using win32::CutHandle;
using win32::FullHandle;

// The library looks up only its own exports, so the module is this process's
// handle of the library whatever 16-bit handle the caller kept.
FARPROC GetProcAddress(HINSTANCE hInstance, const char* procName) {
  SeamCall call(Service::GetProcAddress, {W(hInstance)}, procName);
  if (call.Fails()) {
    return call.Return<FARPROC>(0);
  }
  const ::FARPROC proc = ::GetProcAddress(win32::LibraryModule(), procName);
  return call.Return(static_cast<FARPROC>(reinterpret_cast<std::uintptr_t>(proc)));
}

// The hooks are set by the library's hook host (hook_host.h), not by the
// calling thread, so that they last as long as the stack rather than as long
// as the tutor. The host hands Windows the library's own procedure for the
// type, the one the core looked up. Task 0 makes the hook system-wide; any
// other task is taken as a thread id. Without a procedure (its lookup
// failed) there is none to set, and Windows refuses the hook.
HHOOK SetWindowsHookEx(INT16 idHook, FARPROC proc, HINSTANCE hInstance, HTASK hTask) {
  SeamCall call(Service::SetWindowsHookEx,
                {W(static_cast<WORD>(idHook)), seams::Address(proc), W(hInstance), W(hTask)});
  if (call.Fails() || proc == 0) {
    return call.Return<HHOOK>(0);
  }
  return call.Return(win32::InstallHostedHook(idHook, hTask));
}

// Made to fail, it refuses as Windows refuses a handle that names no hook:
// the hook is taken out first, as if it had gone already.
BOOL UnhookWindowsHookEx(HHOOK hhk) {
  SeamCall call(Service::UnhookWindowsHookEx, {D(hhk)});
  const BOOL removed = win32::RemoveHostedHook(hhk) ? 1 : 0;
  return call.Return<BOOL>(call.Fails() ? BOOL{0} : removed);
}

// The code, message and virtual-key values of the 32-bit hooks fit the
// library's 16 bits, so they reach the next hook as Windows passed them.
LRESULT CallNextHookEx(HHOOK hhk, INT16 code, WPARAM wParam, HOOKPARAM lParam) {
  SeamCall call(Service::CallNextHookEx,
                {D(hhk), W(static_cast<WORD>(code)), W(wParam), D(static_cast<DWORD>(lParam))});
  if (call.Fails()) {
    return call.Return<LRESULT>(0);
  }
  return call.Return(
      static_cast<LRESULT>(::CallNextHookEx(win32::HookHandle(hhk), code, wParam, lParam)));
}

// The checked build counts, and does not post, a notification read from a
// released record: a field of it that is poison.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SeamCall call(Service::PostMessage, {W(hwnd), W(msg), W(wParam), D(static_cast<DWORD>(lParam))});
  if (call.Fails()) {
    return call.Return<BOOL>(0);
  }
#if ZEV_CHECKED
  constexpr auto kPoisonByte = static_cast<DWORD>(win32::RecordStore::kPoison);
  constexpr auto kPoisonWord = static_cast<WORD>(kPoisonByte * 0x0101U);
  if (hwnd == kPoisonWord || msg == kPoisonWord || wParam == kPoisonWord ||
      static_cast<DWORD>(lParam) == kPoisonByte * 0x01010101U) {
    win32::g_shared.checks.poisonPosts.fetch_add(1);
    return call.Return<BOOL>(0);
  }
#endif
  return call.Return<BOOL>(::PostMessageA(FullHandle(hwnd), msg, wParam, lParam) != FALSE ? 1 : 0);
}

// The lesson request. A window of this process gets the caller's own buffer.
// A window of another process gets a copy of the text in its own process,
// carried there by the courier of its thread (platform/carry.h). When the
// text cannot be carried, nothing is sent, the reply is the refusal, and the
// export tells the caller so through its last error.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, HOOKPARAM lParamText) {
  const FarView text = ResolveFar(static_cast<FARPTR>(lParamText));
  SeamCall call(Service::SendMessage,
                {W(hwnd), W(msg), W(wParam), seams::Address(static_cast<FARPTR>(lParamText))},
                text.data);
  if (call.Fails()) {
    return call.Return<LRESULT>(0);
  }
  const ::HWND target = FullHandle(hwnd);
  ::DWORD owner = 0;
  ::GetWindowThreadProcessId(target, &owner);
  if (owner == 0 || owner == ::GetCurrentProcessId()) {
    const ::LRESULT reply = ::SendMessageA(target, msg, wParam, lParamText);
    win32::NoteLessonRefused(false);  // after any request the tutor made meanwhile
    return call.Return(static_cast<LRESULT>(reply));
  }
  const win32::Carried carried = win32::CarryLesson(target, owner, msg, wParam, text.data,
                                                    BoundedLength(text.data, text.size));
  win32::NoteLessonRefused(!carried.delivered);
  return call.Return(carried.delivered ? static_cast<LRESULT>(carried.reply)
                                       : static_cast<LRESULT>(kLessonRefused));
}

HWND GetParent(HWND hwnd) {
  SeamCall call(Service::GetParent, {W(hwnd)});
  return call.Return<HWND>(call.Fails() ? 0 : CutHandle(::GetParent(FullHandle(hwnd))));
}

HWND GetActiveWindow() {
  SeamCall call(Service::GetActiveWindow, {});
  return call.Return<HWND>(call.Fails() ? 0 : CutHandle(::GetActiveWindow()));
}

BOOL IsWindow(HWND hwnd) {
  SeamCall call(Service::IsWindow, {W(hwnd)});
  return call.Return<BOOL>(!call.Fails() && ::IsWindow(FullHandle(hwnd)) != FALSE ? 1 : 0);
}

INT16 wsprintf(char* buffer, const char* format, LPSTR text) {
  SeamCall call(Service::wsprintf, {seams::Address(text)}, format);
  if (call.Fails()) {
    buffer[0] = '\0';
    return call.Return<INT16>(0);
  }
  const auto count = static_cast<INT16>(::wsprintfA(buffer, format, ResolveFar(text).data));
  call.Output(buffer);
  return call.Return(count);
}

// Made to fail, a start says ERROR_NOT_ENOUGH_MEMORY, which is also what a
// Windows 3.1 WinExec returns for a start without memory.
UINT WinExec(const char* cmdLine, UINT show) {
  SeamCall call(Service::WinExec, {W(show)}, cmdLine);
  if (call.Fails()) {
    return call.Return<UINT>(sim::kWinExecFailure);
  }
  return call.Return(static_cast<UINT>(::WinExec(cmdLine, show) & 0xFFFFU));
}

// The library's data is the shared section; there is no local heap to set up.
BOOL LocalInit(WORD dataSegment, WORD heapBytes) {
  SeamCall call(Service::LocalInit, {W(dataSegment), W(heapBytes)});
  return call.Return<BOOL>(call.Fails() ? 0 : 1);
}

// The shared heap and the writer lock: processes.cpp.

// A flat pointer has no segment: it reaches as far as its text can be read,
// so a text that runs off readable memory before its NUL is refused as one
// that does not end in its segment, and one that names no readable memory at
// all as a selector that names none. The caller's wild pointer is then
// refused with 1 rather than faulting the caller inside the library. A text
// in memory the caller may read but not write (a string literal among the
// image's constants) is writable only when every page up to its NUL is.
FarView ResolveFar(FARPTR pointer) noexcept {
  char* const text = win32::FromInteger<char*>(pointer);
  const win32::TextExtent extent =
      text == nullptr ? win32::TextExtent{0, false} : win32::ReadableText(text);
  return extent.size == 0 ? FarView{nullptr, 0, false}
                          : FarView{text, extent.size, extent.writable};
}

// lParam of a 32-bit WH_MOUSE hook points to the 32-bit MOUSEHOOKSTRUCT.
bool MouseHookWindow(HOOKPARAM lParam, HWND& hwnd) noexcept {
  const auto* record =
      win32::FromInteger<const ::MOUSEHOOKSTRUCT*>(static_cast<std::uintptr_t>(lParam));
  if (record == nullptr || ::IsBadReadPtr(record, sizeof(*record)) != FALSE) {
    return false;
  }
  hwnd = CutHandle(record->hwnd);
  return true;
}

}  // namespace zev::win
