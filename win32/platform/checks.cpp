// The checked build's stopping points (checks.h).
#include "win32/platform/checks.h"

#include "win32/platform/shared_section.h"

#include "win32/platform/win32_api.h"

namespace zev::win32 {

#if ZEV_CHECKED
void Pass(Checkpoint point) noexcept {
  if (!StopHere(g_shared.checks, point)) {
    return;
  }
  // Stored before the loop, which this thread never leaves; StopAt had set it to 0.
  g_shared.checks.stopped.store(::GetCurrentProcessId(), std::memory_order_release);
  // No return, so whatever the caller holds stays held until the process is killed.
  for (;;) {
    ::Sleep(INFINITE);
  }
}
#endif

}  // namespace zev::win32
