// A Windows for the schedule explorer: every service of
// frame/windows_services.h for a core whose callers are the explorer's
// threads (explorer.h), each standing for a process, as
// tests/concurrency/threads_windows.h does for host threads. The writers
// take turns through an explorer Mutex, which a killed thread leaves
// abandoned; lookups count in their thread's reader slot; the shared heap is
// the Windows build's record store and reclaimer (win32/platform/writers.h).
//
// Windows are a parent table set up before the threads start; the mouse
// hook's lParam is the window itself; a notification is kept in the thread
// that posted it.
#pragma once

#include <vector>

#include "frame/win_types.h"
#include "win32/platform/shared_section.h"

namespace explore_windows {

using zev::HWND;

constexpr int kMaxThreads = 4;

// A fresh system, as a first load leaves it, with a reader slot claimed for
// each of the explorer's threads. Before a schedule's threads start.
void Reset();

HWND NewWindow(HWND parent);

zev::win32::SharedSection& Shared();

struct Posted {
  HWND hwnd;
  zev::UINT msg;
  zev::WPARAM wParam;
  zev::LPARAM lParam;
};
// What thread `thread` posted in this schedule.
const std::vector<Posted>& PostsOf(int thread);

}  // namespace explore_windows
