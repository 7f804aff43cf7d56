// The seam's operations for processes at once (frame/windows_services.h) on
// the real 32-bit Windows: the writer lock is a named mutex, which Windows
// hands to the next waiter when its holder dies (WAIT_ABANDONED), waited for
// at most kTurnMilliseconds; the reader sections count in the process's
// reader slot; freed blocks wait in the reclaimer until the readers have
// left.
#include "win32/platform/processes.h"

#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "win32/platform/hook_host.h"
#include "win32/platform/mend.h"
#include "win32/platform/reclaimer.h"
#include "win32/platform/shared_section.h"
#include "win32/platform/state_objects.h"
#include "win32/platform/test_flavour/seam_call.h"
#include "win32/platform/writers.h"

#include <cstdint>

#include "win32/platform/win32_api.h"

namespace zev::win32 {
namespace {

// Per process.
ReaderSlot* g_slot = nullptr;
// Turns this process's holder of the lock has taken and not yet let go: the
// mutex is re-entrant for its owning thread, and only the owner changes this.
std::uint32_t g_depth = 0;
// While the loader runs this process's entry point: a turn is tried, never
// waited for.
bool g_loading = false;
// Why this thread's last turn was refused (a Windows error code), 0 when none
// was since ForgetTurnRefused.
thread_local ::DWORD t_refusal = 0;

// This process: its id and when it started.
ProcessTag ThisProcess() noexcept {
  ::FILETIME created{};
  ::FILETIME ended{};
  ::FILETIME kernel{};
  ::FILETIME user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
  return ProcessTag{::GetCurrentProcessId(), created.dwLowDateTime, created.dwHighDateTime};
}

// A process that cannot be opened for lack of rights lives; one whose start
// differs from the slot's is another process with the id used again.
bool ProcessLives(const ProcessTag& process) noexcept {
  ::HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.id);
  if (handle == nullptr) {
    return ::GetLastError() == ERROR_ACCESS_DENIED;
  }
  ::FILETIME created{};
  ::FILETIME ended{};
  ::FILETIME kernel{};
  ::FILETIME user{};
  const bool same = ::GetProcessTimes(handle, &created, &ended, &kernel, &user) == FALSE ||
                    (created.dwLowDateTime == process.startedLow &&
                     created.dwHighDateTime == process.startedHigh);
  ::DWORD code = 0;
  const bool running = ::GetExitCodeProcess(handle, &code) != FALSE && code == STILL_ACTIVE;
  ::CloseHandle(handle);
  return same && running;
}

}  // namespace

void JoinProcesses() noexcept { g_slot = &g_shared.reclaimer.Claim(ThisProcess(), ProcessLives); }

void LeaveProcesses() noexcept {
  if (g_slot != nullptr) {
    g_shared.reclaimer.Unclaim(*g_slot);
  }
}

void WhileLoading(bool loading) noexcept { g_loading = loading; }

void ForgetTurnRefused() noexcept { t_refusal = 0; }

unsigned long TurnRefused() noexcept { return t_refusal; }

void MendNow() noexcept {
  Mend(g_state, g_shared.records, g_shared.reclaimer);
  g_shared.reclaimer.ForgetTheDead(ProcessLives);
}

}  // namespace zev::win32

namespace zev::win {

using win32::Checkpoint;
using win32::g_shared;
using win32::Pass;

// WAIT_ABANDONED also hands the lock over: its holder died, and whether it
// died mid-change is for the shared section to say (writers.h). A turn not
// had in time, or without the state, is refused with ERROR_TIMEOUT or
// ERROR_NOT_READY as the thread's last error.
bool LockWriters() noexcept {
  ::HANDLE lock = win32::WritersLock();
  if (lock == nullptr) {
    win32::t_refusal = ERROR_NOT_READY;
    ::SetLastError(ERROR_NOT_READY);
    return false;
  }
  const ::DWORD waited =
      ::WaitForSingleObject(lock, win32::g_loading ? 0 : win32::kTurnMilliseconds);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    win32::t_refusal = ERROR_TIMEOUT;
    ::SetLastError(ERROR_TIMEOUT);
    return false;
  }
  if (waited == WAIT_ABANDONED) {
    win32::g_depth = 0;  // its holder may have been a thread of this process
  }
  if (win32::g_depth++ == 0) {
    win32::BeginWriting(g_shared, g_state);
    Pass(Checkpoint::LockHeld);
    // Not while the loader runs: that may start a host process.
    if (!win32::g_loading) {
      win32::KeepHooksHosted();
    }
  }
  return true;
}

void UnlockWriters() noexcept {
  if (--win32::g_depth == 0) {
    win32::EndWriting(g_shared, win32::ProcessLives);
  }
  ::ReleaseMutex(win32::WritersLock());
}

void EnterReader() noexcept {
  win32::Reclaimer::Enter(*win32::g_slot);
  Pass(Checkpoint::Reading);
}

void LeaveReader() noexcept { win32::Reclaimer::Leave(*win32::g_slot); }

// A block holds a record or a node.
static_assert(sizeof(Permission) <= win32::RecordStore::kBlockBytes &&
              sizeof(PermissionNode) <= win32::RecordStore::kBlockBytes);

void* AllocShared(std::size_t bytes) noexcept {
  seams::SeamCall call(sim::Service::AllocShared, {seams::D(static_cast<std::uint32_t>(bytes))});
  if (call.Fails()) {
    return call.Return<void*>(nullptr);
  }
  void* block = win32::AllocateBlock(g_shared, bytes, win32::ProcessLives);
  if (block != nullptr) {
    Pass(Checkpoint::Allocated);
  }
  return call.Return(block);
}

void FreeShared(void* block) noexcept {
  seams::SeamCall call(sim::Service::FreeShared, {seams::Address(win32::FarPointer(block))});
  call.Return(0);
  win32::RetireBlock(g_shared, block);
  if (block != nullptr) {
    Pass(Checkpoint::Retired);
  }
}

}  // namespace zev::win
