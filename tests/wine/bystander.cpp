// A window of a process that does not link ZEVEZERU.DLL. Windows loads the
// library into it only to run a system-wide hook, so after input has reached
// it, "loaded" tells whether the library's hooks were installed.
//
// Commands:
//   loaded              whether ZEVEZERU.DLL is in this process
//   load                LoadLibrary; replies with the address it lies at
//   load-elsewhere BASE takes the address range at BASE first, so that the
//                       library can only be loaded at another address, and
//                       says whether it was
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "probe_io.h"

namespace {

LRESULT CALLBACK BystanderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (const char* name = probe::InputMessageName(msg)) {
    probe::Emit("input bystander %s", name);
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

unsigned long long Address(HMODULE module) {
  return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(module));
}

void Handle(const std::string& command) {
  const std::string verb = probe::Verb(command);
  if (verb == "loaded") {
    probe::Emit("= loaded %d", GetModuleHandleA(ZEV_LIBRARY_FILE) != nullptr ? 1 : 0);
  } else if (verb == "load") {
    probe::Emit("= load %08llX", Address(LoadLibraryA(ZEV_LIBRARY_FILE)));
  } else if (verb == "load-elsewhere") {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address to take, not a pointer to use
    void* base = reinterpret_cast<void*>(std::strtoull(probe::Rest(command).c_str(), nullptr, 0));
    const bool taken = VirtualAlloc(base, 0x10000, MEM_RESERVE, PAGE_NOACCESS) == base;
    const HMODULE module = LoadLibraryA(ZEV_LIBRARY_FILE);
    probe::Emit("= load-elsewhere taken=%d elsewhere=%d", taken ? 1 : 0,
                module != nullptr && static_cast<void*>(module) != base ? 1 : 0);
  } else {
    probe::Emit("= unknown %s", command.c_str());
  }
}

}  // namespace

int main() {
  HWND hwnd = probe::CreateTestWindow("ZevBystander", "ZEV bystander", BystanderProc, 560, 600, 220,
                                      120, false);
  RECT client;
  GetClientRect(hwnd, &client);
  POINT center{client.right / 2, client.bottom / 2};
  ClientToScreen(hwnd, &center);
  probe::Emit("ready point=%ld,%ld", center.x, center.y);
  probe::StartCommandReader(GetCurrentThreadId());
  return probe::RunMessageLoop(Handle);
}
