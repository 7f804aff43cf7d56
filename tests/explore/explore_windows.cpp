/*
 * Answers the core's Windows calls for threads whose interleaving the explorer decides. Reset
 * rebuilds all the state, so that a schedule can be run again from the same start. Per-thread data
 * sits in arrays indexed by Here() instead of thread_locals, which lets the test read any thread's
 * posts through PostsOf. Writers take turns through the explorer's mutex, and lookups are counted
 * in reader slots claimed beforehand by Reset.
 */
#include "tests/explore/explore_windows.h"

#include <array>
#include <cstring>
#include <memory>

#include "frame/export_table.h"
#include "frame/exports.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "tests/explore/explorer.h"
#include "win32/platform/writers.h"

namespace explore_windows {
namespace {

using zev::win32::ProcessTag;

constexpr std::size_t kMaxWindows = 64;

zev::win32::SharedSection g_shared;
std::array<HWND, kMaxWindows> g_parent{};
std::size_t g_windows = 1;
explore::Mutex g_lock;
std::array<zev::win32::ReaderSlot*, kMaxThreads + 1> g_slots{};
std::array<std::vector<Posted>, kMaxThreads + 1> g_posts{};
zev::HHOOK g_nextHook = 0;

// Thread i's things at i, the test's own (outside the threads) at the end.
std::size_t Here() {
  // Any value outside 0 to kMaxThreads - 1 maps to the last index, so the result always fits the
  // arrays of kMaxThreads + 1.
  const int thread = explore::Current();
  return thread >= 0 && thread < kMaxThreads ? static_cast<std::size_t>(thread) : kMaxThreads;
}

// No process is ever reported ended, not even that of a killed thread, so its reader slot is not
// given up on that ground. Taking over the writer lock does not ask here; that rests with
// explore::Mutex.
bool Alive(const ProcessTag& /*process*/) noexcept { return true; }

}  // namespace

void Reset() {
  std::destroy_at(&g_shared);
  std::construct_at(&g_shared);
  g_parent.fill(0);
  g_windows = 1;
  // A new mutex, so that a holder killed in an earlier run does not carry over.
  g_lock = explore::Mutex{};
  g_nextHook = 0;
  // Zeroed, as a new mapping of the state is.
  std::memset(static_cast<void*>(&zev::g_state), 0, sizeof(zev::g_state));
  // Must follow the rebuilding of g_shared, since the slots lie inside it. Thread 0 claims as
  // process 1, thread 1 as process 2, and the test's own code as kMaxThreads + 1.
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    g_slots[i] =
        &g_shared.reclaimer.Claim(ProcessTag{static_cast<std::uint32_t>(i + 1), 0, 0}, Alive);
    g_posts[i].clear();
  }
  // Runs last, because the memset would wipe whatever it sets in g_state.
  zev::LibEntry(0x0010, 0, zev::kLocalHeapBytes, 0);
}

HWND NewWindow(HWND parent) {
  const auto hwnd = static_cast<HWND>(g_windows++);
  // Handles run from 1 to 63; the next call makes at() throw.
  g_parent.at(hwnd) = parent;
  return hwnd;
}

zev::win32::SharedSection& Shared() { return g_shared; }

const std::vector<Posted>& PostsOf(int thread) {
  // Passing kMaxThreads gives the posts made outside the threads; anything beyond, or negative,
  // throws.
  return g_posts.at(static_cast<std::size_t>(thread));
}

}  // namespace explore_windows

namespace zev::win {

using explore_windows::g_shared;

FARPROC GetProcAddress(HINSTANCE /*hInstance*/, const char* procName) {
  return procName[4] == 'M' ? MakeFarPtr(0x0007, 0x0040) : MakeFarPtr(0x0007, 0x00A0);
}

HHOOK SetWindowsHookEx(INT16 /*idHook*/, FARPROC proc, HINSTANCE /*hInstance*/, HTASK /*hTask*/) {
  // The increment comes before the shift: the first hook is 0x00010000, the second 0x00020000, and
  // 0 is left to mean failure.
  return proc == 0 ? 0 : ++explore_windows::g_nextHook << 16U;
}

BOOL UnhookWindowsHookEx(HHOOK /*hhk*/) { return 1; }

LRESULT CallNextHookEx(HHOOK /*hhk*/, INT16 /*code*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  return 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Each thread appends to its own list, so the posts stay in order and need no lock.
  explore_windows::g_posts[explore_windows::Here()].push_back(
      explore_windows::Posted{hwnd, msg, wParam, lParam});
  return 1;
}

LRESULT SendMessage(HWND /*hwnd*/, UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParamText*/) {
  return 0;
}

HWND GetParent(HWND hwnd) {
  return hwnd < explore_windows::kMaxWindows ? explore_windows::g_parent[hwnd] : 0;
}

HWND GetActiveWindow() { return 0; }

BOOL IsWindow(HWND hwnd) { return hwnd != 0 && hwnd < explore_windows::g_windows ? 1 : 0; }

INT16 wsprintf(char* buffer, const char* /*format*/, LPSTR /*text*/) {
  buffer[0] = '\0';
  return 0;
}

UINT WinExec(const char* /*cmdLine*/, UINT /*show*/) { return 33; }

BOOL LocalInit(WORD /*dataSegment*/, WORD /*heapBytes*/) { return 1; }

// Taken over from a killed holder as Windows hands over an abandoned mutex;
// BeginWriting then finds the state marked part way and mends it.
bool LockWriters() noexcept {
  explore_windows::g_lock.Lock();
  win32::BeginWriting(g_shared, g_state);
  return true;
}

void UnlockWriters() noexcept {
  // Done while the lock is still held, as it works on the shared section.
  win32::EndWriting(g_shared, explore_windows::Alive);
  explore_windows::g_lock.Unlock();
}

void EnterReader() noexcept {
  win32::Reclaimer::Enter(*explore_windows::g_slots[explore_windows::Here()]);
}

void LeaveReader() noexcept {
  // Here() must give the same index as in EnterReader, so that the slot left is the one entered.
  win32::Reclaimer::Leave(*explore_windows::g_slots[explore_windows::Here()]);
}

void* AllocShared(std::size_t bytes) noexcept {
  return win32::AllocateBlock(g_shared, bytes, explore_windows::Alive);
}

void FreeShared(void* block) noexcept { win32::RetireBlock(g_shared, block); }

FarView ResolveFar(FARPTR /*pointer*/) noexcept { return FarView{nullptr, 0, false}; }

void* ResolveLink(LinkWord word) noexcept { return g_shared.records.Resolve(word); }

LinkWord LinkOf(const void* block) noexcept { return g_shared.records.LinkOf(block); }

bool MouseHookWindow(LPARAM lParam, HWND& hwnd) noexcept {
  // Only the low sixteen bits name the window: 0x00010005 gives window 5.
  hwnd = static_cast<HWND>(static_cast<DWORD>(lParam) & 0xFFFFU);
  return true;
}

}  // namespace zev::win
