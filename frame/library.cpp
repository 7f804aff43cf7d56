// Load, unload and the lock switch.
#include "frame/exports.h"
#include "frame/sections.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "permissions/hooks.h"

#include <new>

namespace zev {

#if !ZEV_STATE_MAPPED
TutorState g_state{};
#endif

INT16 LibEntry(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine) {
  if (cbHeapSize != 0 && win::LocalInit(wDataSeg, cbHeapSize) == 0) {
    return 0;
  }
  const WriterSection writing;
  if (!writing.Held()) [[unlikely]] {
    return 0;
  }
  // Zeroed in place: a temporary of the whole state, index and all, would
  // take half a megabyte of the loading thread's stack.
  ::new (static_cast<void*>(&g_state)) TutorState{};
  g_state.permissions.Construct();
  return LIBMAIN(hInst, wDataSeg, cbHeapSize, lpszCmdLine);
}

// ---- LIBMAIN (@9) --------------------------------------------------------
INT16 LIBMAIN(HINSTANCE hInst, WORD /*wDataSeg*/, WORD /*cbHeapSize*/, LPSTR /*lpszCmdLine*/) {
  g_state.hInstLib = hInst;
  return 1;
}

// ---- WEP (@8) ------------------------------------------------------------
// Leaves no hook behind that would call into a library no longer in memory,
// and gives back every record and node still on the stack (frame/choices.h).
INT16 WEP(INT16 /*nExitType*/) {
  if constexpr (kWepReleasesPermissions) {
    const WriterSection writing;
    if (!writing.Held()) [[unlikely]] {
      return 0;
    }
    ReleaseAllPermissions();
  }
  return 1;
}

// ---- TUTOR_LOCKKEYS (@7) -------------------------------------------------
// One exchange: two callers at once each get the state the other left, and
// the hook procedures read the flag whole; no lock is needed.
BOOL TUTOR_LOCKKEYS(BOOL fLock) {
  const BOOL before = ExchangeWhole(g_state.fUnlocked, static_cast<BOOL>(fLock == 0 ? 1 : 0));
  return before == 0 ? 1 : 0;
}

}  // namespace zev
