// The ten exports of ZEVEZERU.DLL (ZEVEZERU64.DLL) with their Windows
// signatures: each converts to the library's 16-bit types and calls the
// library. A hook's lParam, the address of its record on 64-bit Windows, goes
// on whole.
#include "frame/exports.h"
#include "frame/sections.h"
#include "win32/platform/processes.h"

#include "win32/platform/carry.h"
#include "win32/platform/courier.h"
#include "win32/platform/win32_api.h"

// Defined here against the caller header's declarations, so the compiler
// checks that every signature agrees with what callers are given.
#define ZEVEZERU_API
#include "win32/include/zevezeru.h"

using zev::win32::CutHandle;
using zev::win32::FarPointer;
using zev::win32::HookParam;
using zev::win32::KeptLParam;
using zev::win32::LowWord;

// ---- TUTOR_PUSHPERMISSION (@1) -------------------------------------------
BOOL WINAPI TUTOR_PUSHPERMISSION(HWND hwndWatch, HWND hwndNotify, UINT msg, WPARAM wParam,
                                 LPARAM lParam) {
  return zev::TUTOR_PUSHPERMISSION(CutHandle(hwndWatch), CutHandle(hwndNotify), LowWord(msg),
                                   LowWord(wParam), KeptLParam(lParam));
}

// ---- TUTOR_POPPERMISSION (@2) --------------------------------------------
BOOL WINAPI TUTOR_POPPERMISSION(void) { return zev::TUTOR_POPPERMISSION(); }

// ---- TUTOR_TERMINATE (@3) ------------------------------------------------
// The whole state is checked and mended first, in the same turn, so that
// the state is sound afterwards whatever it held.
void WINAPI TUTOR_TERMINATE(void) {
  const zev::WriterSection turn;
  if (turn.Held()) {
    zev::win32::MendNow();
    zev::TUTOR_TERMINATE();
  }
}

// ---- HOOKMOUSEPROC (@4) --------------------------------------------------
// In the hook host a hook procedure runs for input that another process
// takes (a program of the other bitness): that program's own hook judges it.
LRESULT WINAPI HOOKMOUSEPROC(int code, WPARAM wParam, LPARAM lParam) {
  if (zev::win32::InHookHost()) {
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  return zev::HOOKMOUSEPROC(static_cast<zev::INT16>(code), LowWord(wParam), HookParam(lParam));
}

// ---- TUTOR_RUNLESSON (@5) ------------------------------------------------
// The last error tells a refusal to carry the text, or a writer turn not
// had (processes.h), from a tutor's reply.
UINT WINAPI TUTOR_RUNLESSON(LPSTR lpszLesson) {
  zev::win32::NoteLessonRefused(false);
  zev::win32::ForgetTurnRefused();
  const UINT result = zev::TUTOR_RUNLESSON(FarPointer(lpszLesson));
  const unsigned long turn = zev::win32::TurnRefused();
  SetLastError(turn != 0                     ? turn
               : zev::win32::LessonRefused() ? ERROR_NOT_ENOUGH_MEMORY
                                             : ERROR_SUCCESS);
  return result;
}

// ---- TUTOR_INITIALIZE (@6) -----------------------------------------------
// The courier is on the tutor window's thread before the registration is seen.
void WINAPI TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam) {
  zev::win32::OpenCourier(hwndTutor);
  zev::TUTOR_INITIALIZE(CutHandle(hwndTutor), LowWord(msg), LowWord(wParam));
}

// ---- TUTOR_LOCKKEYS (@7) -------------------------------------------------
BOOL WINAPI TUTOR_LOCKKEYS(BOOL fLock) { return zev::TUTOR_LOCKKEYS(fLock != 0 ? 1 : 0); }

// ---- WEP (@8) ------------------------------------------------------------
int WINAPI WEP(int nExitType) { return zev::WEP(static_cast<zev::INT16>(nExitType)); }

// ---- LIBMAIN (@9) --------------------------------------------------------
int WINAPI LIBMAIN(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine) {
  return zev::LIBMAIN(zev::win32::InstanceHandle(hInst), wDataSeg, cbHeapSize,
                      FarPointer(lpszCmdLine));
}

// ---- HOOKKEYPROC (@10) ---------------------------------------------------
// In the hook host, passed on as HOOKMOUSEPROC: the host's active window is
// not the one the key goes to.
LRESULT WINAPI HOOKKEYPROC(int code, WPARAM wParam, LPARAM lParam) {
  if (zev::win32::InHookHost()) {
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  return zev::HOOKKEYPROC(static_cast<zev::INT16>(code), LowWord(wParam), HookParam(lParam));
}
