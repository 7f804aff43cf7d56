// Load and unload of ZEVEZERU.DLL. The library is loaded once for the whole
// system, as on Windows 3.1: its entry point and LIBMAIN run when the first
// process loads it, WEP when the last process lets it go. The count of
// processes lives in the shared section; each process keeps only its own
// module handle.
#include "frame/export_table.h"
#include "frame/exports.h"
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

// The permission records and nodes link to each other by address, and a
// lesson slot is sent by address, so the library must lie at the same base in
// every process. A process that had to load it elsewhere is refused.
bool SameBaseAsOthers(::HMODULE module) {
  const auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(module));
  std::uint32_t first = 0;
  return g_shared.moduleBase.compare_exchange_strong(first, base) || first == base;
}

bool Attach(::HMODULE module) {
  if (!SameBaseAsOthers(module) || !JoinProcesses()) {
    return false;
  }
  SetLibraryModule(module);
  // The hook host serves the processes that use the library; it does not
  // keep the library loaded for them, so the last of them still runs WEP.
  g_counted = !IsHookHost();
  if (g_counted && g_shared.processes.fetch_add(1) == 0 &&
      zev::LibEntry(InstanceHandle(module), 0, zev::kLocalHeapBytes, 0) == 0) {
    g_shared.processes.fetch_sub(1);
    LeaveProcesses();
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
  if (g_counted && g_shared.processes.fetch_sub(1) == 1) {
    zev::WEP(processExiting ? kWepSystemExit : kWepFreeDll);
  }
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
