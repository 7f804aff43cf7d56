// The seam's operations for processes at once (frame/windows_services.h) on
// the real 32-bit Windows: the writer lock is a named mutex, which Windows
// hands to the next waiter when its holder dies (WAIT_ABANDONED); the
// reader sections count in the process's reader slot; freed blocks wait in
// the reclaimer until the readers have left.
#include "win32/platform/processes.h"

#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "win32/platform/hook_host.h"
#include "win32/platform/reclaimer.h"
#include "win32/platform/shared_section.h"
#include "win32/platform/test_flavour/seam_call.h"
#include "win32/platform/writers.h"

#include "win32/platform/win32_api.h"

namespace zev::win32 {
namespace {

constexpr const char* kWriterLockName = "ZEVEZERU.DLL writers";

// Per process.
::HANDLE g_writers = nullptr;
ReaderSlot* g_slot = nullptr;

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

bool JoinProcesses() noexcept {
  g_writers = ::CreateMutexA(nullptr, FALSE, kWriterLockName);
  if (g_writers == nullptr) {
    return false;
  }
  g_slot = &g_shared.reclaimer.Claim(ThisProcess(), ProcessLives);
  return true;
}

void LeaveProcesses() noexcept {
  if (g_slot != nullptr) {
    g_shared.reclaimer.Unclaim(*g_slot);
  }
  if (g_writers != nullptr) {
    ::CloseHandle(g_writers);
    g_writers = nullptr;
  }
}

}  // namespace zev::win32

namespace zev::win {

using win32::Checkpoint;
using win32::g_shared;
using win32::Pass;

// WAIT_ABANDONED also hands the lock over: its holder died, and whether it
// died mid-change is for the shared section to say (writers.h).
void LockWriters() noexcept {
  ::WaitForSingleObject(win32::g_writers, INFINITE);
  win32::BeginWriting(g_shared, g_state);
  Pass(Checkpoint::LockHeld);
  win32::KeepHooksHosted();
}

void UnlockWriters() noexcept {
  win32::EndWriting(g_shared, win32::ProcessLives);
  ::ReleaseMutex(win32::g_writers);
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
  seams::SeamCall call(sim::Service::FreeShared, {seams::D(win32::FarPointer(block))});
  call.Return(0);
  win32::RetireBlock(g_shared, block);
  if (block != nullptr) {
    Pass(Checkpoint::Retired);
  }
}

}  // namespace zev::win
