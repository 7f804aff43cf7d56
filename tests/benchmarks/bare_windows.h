// A bare Windows for measuring: every service of frame/windows_services.h in
// its cheapest honest form, so that what a measurement shows beyond these
// services is the library's own work.
//
// Windows are small integers with a parent table; the active window is one
// value; a far pointer names one of a few host buffers; hooks end their chain
// at once; the shared heap is the host's malloc, or the Windows build's own
// record store when a measurement asks for it. Each service counts its calls,
// so a case can check that it made exactly the calls it claims.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/win_types.h"

namespace bare {

using zev::DWORD;
using zev::FARPTR;
using zev::HWND;
using zev::LPARAM;
using zev::UINT;
using zev::WPARAM;

constexpr std::size_t kMaxWindows = 8192;
constexpr std::size_t kMaxSegments = 8;

// What the library posted last.
struct Posted {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

struct Counts {
  std::uint64_t getParent = 0;
  std::uint64_t getActiveWindow = 0;
  std::uint64_t postMessage = 0;
  std::uint64_t callNextHookEx = 0;
  std::uint64_t sendMessage = 0;
  std::uint64_t isWindow = 0;
  std::uint64_t wsprintf = 0;
  std::uint64_t winExec = 0;
  std::uint64_t hookCalls = 0;  // GetProcAddress, SetWindowsHookEx, UnhookWindowsHookEx
  std::uint64_t allocs = 0;
  std::uint64_t frees = 0;
};

// A data segment: the bare Windows' views of it are writable.
struct Segment {
  char* data = nullptr;
  std::size_t size = 0;
};

struct World {
  std::array<HWND, kMaxWindows> parent{};
  std::array<bool, kMaxWindows> alive{};
  std::size_t windows = 1;  // handle 0 names no window
  HWND active = 0;
  std::array<Segment, kMaxSegments> segments{};
  std::size_t segmentCount = 1;  // selector index 0 is the null selector
  std::uint32_t hooksInstalled = 0;
  Posted posted{};
  Counts counts{};
};

// The one world the services read. Reset() empties it (windows, segments,
// counters) and gives the shared heap back to the host's malloc; the
// library's own state is the caller's business.
World& TheWorld();
void Reset();

// From now until the next Reset(), the shared heap is an empty record store
// of the Windows build (win32/platform/record_store.h), with its limit.
void UseWindowsStore();

// A new window below `parent` (0: a top-level window).
HWND NewWindow(HWND parent);
// `depth` windows, each the child of the one before, below `top`; returns the
// lowest. With depth 0 returns `top`.
HWND NewChain(HWND top, std::size_t depth);

// A far pointer to `size` bytes at `data` (the caller keeps them alive).
FARPTR Place(char* data, std::size_t size);

// The reply a tutor window gives to a lesson request, and a start's result.
constexpr DWORD kTutorReply = 0x00010042;
constexpr UINT kStarted = 33;

}  // namespace bare
