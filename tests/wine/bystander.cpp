// A window of a process that does not link ZEVEZERU.DLL. Windows loads the
// library into it only to run a system-wide hook, so after input has reached
// it, "loaded" tells whether the library's hooks were installed.
#include <windows.h>

#include <string>

#include "probe_io.h"

namespace {

LRESULT CALLBACK BystanderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (const char* name = probe::InputMessageName(msg)) {
    probe::Emit("input bystander %s", name);
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void Handle(const std::string& command) {
  if (command == "loaded") {
    probe::Emit("= loaded %d", GetModuleHandleA("ZEVEZERU.DLL") != nullptr ? 1 : 0);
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
