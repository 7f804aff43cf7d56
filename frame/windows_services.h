// The one seam between the library and Windows.
//
// Every Windows service the library calls is declared here and nowhere else.
// A platform folder (simulated/ or win32/) defines these functions; the library
// code in frame/, permissions/, input/ and tutor/ never includes a platform
// header. A platform whose own headers define macros with these names
// (SendMessage, PostMessage, wsprintf, SetWindowsHookEx) undefines them before
// it defines the functions below.
#pragma once

#include <cstddef>

#include "frame/win_types.h"

namespace zev::win {

// ---- The eleven USER and KERNEL services --------------------------------

// Hooks.
FARPROC GetProcAddress(HINSTANCE hInstance, const char* procName);  // KERNEL.50
HHOOK SetWindowsHookEx(INT16 idHook, FARPROC proc, HINSTANCE hInstance,
                       HTASK hTask);  // USER.291
BOOL UnhookWindowsHookEx(HHOOK hhk);  // USER.292
LRESULT CallNextHookEx(HHOOK hhk, INT16 code, WPARAM wParam,
                       HOOKPARAM lParam);  // USER.293

// Messages. The library's one SendMessage is the lesson request: its lParam
// is the far pointer to the caller's NUL-terminated lesson text (as wide as
// an address, HOOKPARAM), and a platform that gives the receiver another
// address space carries the text across for the duration of the call.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // USER.110
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam,
                    HOOKPARAM lParamText);  // USER.111

// Windows.
HWND GetParent(HWND hwnd);  // USER.46
HWND GetActiveWindow();     // USER.60
BOOL IsWindow(HWND hwnd);   // USER.47

// Programs. The library calls wsprintf with exactly one argument, the lesson
// text, and only with its own constant format.
INT16 wsprintf(char* buffer, const char* format, LPSTR text);  // USER.420
UINT WinExec(const char* cmdLine, UINT show);                  // KERNEL.166

// ---- Load and memory -----------------------------------------------------

// Sets up the library's local heap of `heapBytes` in its data segment.
// Fails (returns 0) when the heap cannot be had.
BOOL LocalInit(WORD dataSegment, WORD heapBytes);

// Memory that belongs to the library and not to the calling task, shared by
// every caller: the permission records and stack nodes live here. Returns
// nullptr when no memory can be had; never throws.
void* AllocShared(std::size_t bytes) noexcept;
void FreeShared(void* block) noexcept;

// ---- Processes at once ---------------------------------------------------

// Where processes run at the same time, the library's writers take turns and
// its hook procedures read without waiting for anyone. A platform where one
// task runs at a time and none is preempted (Windows 3.1, and the simulated
// Windows) implements all four as nothing, and none of them is a Windows call
// a platform records.
//
// Every export that changes TutorState holds the writer lock from before its
// first look at the state to after its last change (frame/sections.h). It is
// never held across SendMessage, nor taken by a hook procedure, and it is not
// re-entrant: an export that holds it calls the others' unlocked forms.
// LockWriters returns false when the turn cannot be had (a platform where
// another process may hold it waits a bounded time); the export then changes
// nothing and returns its failure result, and UnlockWriters is not called.
bool LockWriters() noexcept;
void UnlockWriters() noexcept;

// A hook procedure's lookup, from before its first read of the index of
// watched windows to after its last read of a record. A record freed in the
// meantime keeps its block and its contents until every lookup that was under
// way when it was freed has left. Never takes a lock, never waits.
void EnterReader() noexcept;
void LeaveReader() noexcept;

// ---- The caller's memory -------------------------------------------------

// The bytes a far pointer reaches: from its address to the end of its segment.
// `data` is nullptr (and `size` 0) when the pointer names no memory.
// `writable` says whether the caller's text may be written in place, from
// `data` up to its first NUL; false with no memory. A platform whose segments
// are all data (Windows 3.1, the simulated Windows) says true for every view
// of memory.
struct FarView {
  char* data;
  std::size_t size;
  bool writable;
};
FarView ResolveFar(FARPTR pointer) noexcept;

// Reads the window field of the MOUSEHOOKSTRUCT that a mouse hook's lParam
// points to. Returns false, leaving `hwnd` alone, when it cannot be read.
bool MouseHookWindow(HOOKPARAM lParam, HWND& hwnd) noexcept;

// MouseHookWindow for a platform whose programs lay the record out as 16-bit
// code does (MOUSEHOOKSTRUCT16): the word at its window offset, when all of it
// lies inside the memory `view` reaches.
inline bool MouseHookWindow16(FarView view, HWND& hwnd) noexcept {
  constexpr std::size_t kEnd = kMouseHookStructWindowOffset + sizeof(HWND);
  if (view.data == nullptr || view.size < kEnd) {
    return false;
  }
  const auto low = static_cast<unsigned char>(view.data[kMouseHookStructWindowOffset]);
  const auto high = static_cast<unsigned char>(view.data[kMouseHookStructWindowOffset + 1]);
  hwnd = static_cast<HWND>(low | (high << 8U));
  return true;
}

}  // namespace zev::win
