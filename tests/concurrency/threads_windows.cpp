/*
 * Runs the core's Windows calls for ordinary threads that each play a process. Globals hold what
 * the processes share, while thread_locals hold who the calling thread is, its reader slot and its
 * posts. Reset comes first, then the windows are made, then each thread calls BecomeProcess before
 * it uses a service. A writer turn runs from LockWriters to UnlockWriters and a lookup from
 * EnterReader to LeaveReader. Along these paths Pass may stop a thread for good, leaving its lock
 * or slot held until EndProcess lets others take over.
 */
#include "tests/concurrency/threads_windows.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "frame/export_table.h"
#include "frame/exports.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "win32/platform/writers.h"

namespace threads {
namespace {

using zev::win32::Checkpoint;
using zev::win32::ProcessTag;

constexpr std::size_t kMaxWindows = 4096;
constexpr std::size_t kMaxProcesses = 64;

zev::win32::SharedSection g_shared;
std::array<HWND, kMaxWindows> g_parent{};
// Handle 0 means no window, so the first window is 1.
std::size_t g_windows = 1;
std::atomic<HWND> g_active{0};
std::atomic<HWND> g_trap{0};
std::array<std::atomic<bool>, kMaxProcesses> g_ended{};
std::atomic<std::uint32_t> g_lockOwner{0};
std::atomic<zev::HHOOK> g_nextHook{0};

// 0 is no process, and also the free value of g_lockOwner: a thread that took the lock as 0 would
// leave it looking free.
thread_local std::uint32_t t_process = 0;
thread_local zev::win32::ReaderSlot* t_slot = nullptr;
thread_local std::uint64_t t_posts = 0;
thread_local Posted t_last{};

// The load also orders memory. A dead holder never releases g_lockOwner, so what it wrote reaches
// its successor through `stopped`, EndProcess and then this flag.
bool Ended(std::uint32_t id) { return id < kMaxProcesses && g_ended[id].load(); }

bool Alive(const ProcessTag& process) noexcept { return !Ended(process.id); }

// As a killed process: never runs again. Tells the test where it stopped.
[[noreturn]] void StopForGood() {
  g_shared.checks.stopped.store(t_process, std::memory_order_release);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

void Pass(Checkpoint point) {
  if (zev::win32::StopHere(g_shared.checks, point)) {
    StopForGood();
  }
}

}  // namespace

void Reset() {
  // Rebuilt in place, so references to the section keep their address, but reader slots claimed
  // before this are void.
  std::destroy_at(&g_shared);
  std::construct_at(&g_shared);
  g_parent.fill(0);
  g_windows = 1;
  g_active = 0;
  g_trap = 0;
  for (std::atomic<bool>& ended : g_ended) {
    ended = false;
  }
  g_lockOwner = 0;
  // Zeroed, as a new mapping of the state is: the previous test's chain
  // would name blocks of a store that is empty now, which a writer mends.
  std::memset(static_cast<void*>(&zev::g_state), 0, sizeof(zev::g_state));
  // The old t_slot belonged to the section destroyed above, so the caller claims a new one,
  // keeping its id or becoming process 1.
  BecomeProcess(t_process != 0 ? t_process : 1);
  zev::LibEntry(0x0010, 0, zev::kLocalHeapBytes, 0);
}

HWND NewWindow(HWND parent) {
  const auto hwnd = static_cast<HWND>(g_windows++);
  g_parent.at(hwnd) = parent;
  return hwnd;
}

void SetActiveWindow(HWND hwnd) { g_active = hwnd; }

void BecomeProcess(std::uint32_t id) {
  t_process = id;
  t_slot = &g_shared.reclaimer.Claim(ProcessTag{id, 0, 0}, Alive);
}

void EndProcess(std::uint32_t id) {
  // Waiting comes first because a process marked ended while still running could lose the lock in
  // the middle of its turn. It waits for ever if that process never stops.
  while (g_shared.checks.stopped.load(std::memory_order_acquire) != id) {
    std::this_thread::yield();
  }
  g_ended.at(id).store(true, std::memory_order_release);
}

void StopAt(Checkpoint point, std::uint32_t skip) {
  zev::win32::StopAt(g_shared.checks, point, skip);
}

std::uint32_t StoppedProcess() { return g_shared.checks.stopped.load(std::memory_order_acquire); }

void SetTrap(HWND window) {
  // Cleared before the trap is armed; the other way round, a thread caught in between would have
  // its name wiped.
  g_shared.checks.stopped = 0;
  g_trap = window;
}

zev::win32::SharedSection& Shared() { return g_shared; }

std::uint64_t PostsHere() { return t_posts; }
Posted LastPostHere() { return t_last; }

}  // namespace threads

namespace zev::win {

using threads::g_shared;

FARPROC GetProcAddress(HINSTANCE /*hInstance*/, const char* procName) {
  // The fifth letter tells the two procedures apart: HOOKMOUSEPROC has 'M' there, HOOKKEYPROC 'K'.
  return procName[4] == 'M' ? MakeFarPtr(0x0007, 0x0040) : MakeFarPtr(0x0007, 0x00A0);
}

HHOOK SetWindowsHookEx(INT16 /*idHook*/, FARPROC proc, HINSTANCE /*hInstance*/, HTASK /*hTask*/) {
  return proc == 0 ? 0 : (threads::g_nextHook.fetch_add(1) + 1) << 16U;
}

BOOL UnhookWindowsHookEx(HHOOK /*hhk*/) { return 1; }

LRESULT CallNextHookEx(HHOOK /*hhk*/, INT16 /*code*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  return 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Thread-local, so posting adds no ordering between threads that could hide a race from
  // ThreadSanitizer.
  ++threads::t_posts;
  threads::t_last = threads::Posted{hwnd, msg, wParam, lParam};
  return 1;
}

LRESULT SendMessage(HWND /*hwnd*/, UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParamText*/) {
  return 0;
}

HWND GetParent(HWND hwnd) {
  // A failed exchange overwrites `trap`, so hwnd stays intact for the lookup below. Without the
  // test for 0, GetParent(0) would match a trap that is not set and stop the thread.
  HWND trap = hwnd;
  if (hwnd != 0 && threads::g_trap.compare_exchange_strong(trap, 0)) {
    threads::StopForGood();
  }
  // Lookups may ask about handles never given out, such as 0x4141, which is beyond the table and
  // has parent 0.
  return hwnd < threads::kMaxWindows ? threads::g_parent[hwnd] : 0;
}

HWND GetActiveWindow() { return threads::g_active.load(); }

BOOL IsWindow(HWND hwnd) { return hwnd != 0 && hwnd < threads::g_windows ? 1 : 0; }

INT16 wsprintf(char* buffer, const char* /*format*/, LPSTR /*text*/) {
  buffer[0] = '\0';
  return 0;
}

// WinExec reports success with a value above 31.
UINT WinExec(const char* /*cmdLine*/, UINT /*show*/) { return 33; }

BOOL LocalInit(WORD /*dataSegment*/, WORD /*heapBytes*/) { return 1; }

// A lock a dead thread can hold: the next writer takes it over from an
// ended process, as Windows hands over an abandoned mutex.
bool LockWriters() noexcept {
  for (;;) {
    // Set anew each round, as a failed exchange writes the holder into it. The second exchange
    // expects that dead holder, so one waiter wins: if 1 died and both 2 and 3 see it, 2 swaps 1
    // for 2 and 3 then fails. A weak exchange may also fail with owner still 0, which just means
    // another round. The lock is not recursive.
    std::uint32_t owner = 0;
    if (threads::g_lockOwner.compare_exchange_weak(owner, threads::t_process,
                                                   std::memory_order_acquire) ||
        (owner != 0 && threads::Ended(owner) &&
         threads::g_lockOwner.compare_exchange_weak(owner, threads::t_process,
                                                    std::memory_order_acquire))) {
      break;
    }
    std::this_thread::yield();
  }
  win32::BeginWriting(g_shared, g_state);
  threads::Pass(win32::Checkpoint::LockHeld);
  return true;
}

void UnlockWriters() noexcept {
  // Must finish before the store below, which lets the next writer in.
  win32::EndWriting(g_shared, threads::Alive);
  threads::g_lockOwner.store(0, std::memory_order_release);
}

void EnterReader() noexcept {
  // The slot is entered before the checkpoint, so a thread stopped there still counts as reading.
  win32::Reclaimer::Enter(*threads::t_slot);
  threads::Pass(win32::Checkpoint::Reading);
}

void LeaveReader() noexcept { win32::Reclaimer::Leave(*threads::t_slot); }

void* AllocShared(std::size_t bytes) noexcept {
  void* block = win32::AllocateBlock(g_shared, bytes, threads::Alive);
  // A failed allocation passes no checkpoint, so the skip count of StopAt counts real blocks. A
  // thread stopped here has a block that its caller has not yet received.
  if (block != nullptr) {
    threads::Pass(win32::Checkpoint::Allocated);
  }
  return block;
}

void FreeShared(void* block) noexcept {
  // Retired, not released at once, since a lookup may still be reading the block.
  win32::RetireBlock(g_shared, block);
  if (block != nullptr) {
    threads::Pass(win32::Checkpoint::Retired);
  }
}

FarView ResolveFar(FARPTR /*pointer*/) noexcept { return FarView{nullptr, 0, false}; }

void* ResolveLink(LinkWord word) noexcept { return threads::g_shared.records.Resolve(word); }

LinkWord LinkOf(const void* block) noexcept { return threads::g_shared.records.LinkOf(block); }

bool MouseHookWindow(LPARAM lParam, HWND& hwnd) noexcept {
  hwnd = static_cast<HWND>(static_cast<DWORD>(lParam) & 0xFFFFU);
  return true;
}

}  // namespace zev::win
