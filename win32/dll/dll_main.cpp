// Load and unload of ZEVEZERU.DLL. The library is loaded once for the whole
// system, as on Windows 3.1: its entry point and LIBMAIN run when the first
// process loads it, WEP when the last process lets it go. The count of
// processes lives in the shared state; each process keeps only its own
// module handle.
//
// The loader runs this while it holds its own lock, so nothing here waits:
// the state's mapping is opened before (shared_section.cpp) with kernel calls
// that wait for nobody, the reader slot is claimed with compare-exchange,
// and the writer turn of the first load and of the last unload is only
// tried. Zeroed, the state is already the empty one, so a first load whose
// turn is refused loses nothing but the reset of what a previous user left.
// Without the state the library still loads and is off in this process
// (every export refuses, the hook procedures pass on). Only an entry point
// that fails with the turn held refuses the load, as the Windows 3.1 loader
// does: that is a local heap that cannot be set up, which happens only when
// the test flavour makes LocalInit fail.
#include "frame/export_table.h"
#include "frame/exports.h"
#include "frame/sections.h"
#include "win32/platform/hook_host.h"
#include "win32/platform/processes.h"
#include "win32/platform/shared_section.h"

#include <cstdint>

#include "win32/platform/win32_api.h"

namespace zev::win32 {
namespace {

// The exit types of the Windows 3.1 unload entry point.
constexpr zev::INT16 kWepFreeDll = 0;
constexpr zev::INT16 kWepSystemExit = 1;

bool g_attached = false;  // per process
bool g_counted = false;   // among the processes that keep the library loaded

// LibEntry zeroes TutorState; the mend after it gives back whatever blocks
// the store still held for the old one. False when the entry point refused
// the load; a turn not had is no refusal.
bool FirstLoad(::HMODULE module) {
  const zev::WriterSection turn;
  if (!turn.Held()) {
    return true;
  }
  if (zev::LibEntry(InstanceHandle(module), 0, zev::kLocalHeapBytes, 0) == 0) {
    return false;
  }
  MendNow();
  return true;
}

// False refuses the load. The process is then neither counted nor attached,
// so the detach that follows a refused attach finds nothing to undo, and the
// next load in the system is a first load again.
bool Attach(::HMODULE module) {
  SetLibraryModule(module);
  JoinProcesses();
  // The hook host serves the processes that use the library; it does not
  // keep the library loaded for them, so the last of them still runs WEP.
  SetInHookHost(IsHookHost());
  g_counted = !InHookHost();
  WhileLoading(true);
  const bool loaded = !g_counted || g_shared.processes.fetch_add(1) != 0 || FirstLoad(module);
  if (!loaded) {
    g_shared.processes.fetch_sub(1);
    g_counted = false;
  }
  WhileLoading(false);
  if (!loaded) {
    LeaveProcesses();
    SetLibraryModule(nullptr);
    return false;
  }
  g_attached = true;
  return true;
}

// The hooks are the hook host's (platform/hook_host.h), not this process's:
// they stay for the permissions left on the stack. What this process keeps
// open on the host is closed when the library is let go; at the exit of the
// process, whose other threads Windows has ended, Windows closes it.
void Detach(bool processExiting) {
  if (!g_attached) {
    return;
  }
  g_attached = false;
  LettingGoOfHookHost();
  WhileLoading(true);
  if (g_counted && g_shared.processes.fetch_sub(1) == 1) {
    zev::WEP(processExiting ? kWepSystemExit : kWepFreeDll);
  }
  WhileLoading(false);
  if (!processExiting) {
    LeaveHookHost();
  }
  LeaveProcesses();
}

}  // namespace
}  // namespace zev::win32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      ::DisableThreadLibraryCalls(instance);
      return zev::win32::Attach(instance) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      zev::win32::Detach(reserved != nullptr);
      return TRUE;
    default:
      return TRUE;
  }
}
