// A Windows of threads on the host: every service of frame/windows_services.h
// for a core whose callers run at the same time, each thread standing for a
// process. The writers take turns through a lock that a thread can die
// holding, the lookups count in their thread's reader slot, and the shared
// heap is the Windows build's record store with its reclaimer, all with the
// Windows build's own code (win32/platform/writers.h); what differs is only
// how a lock is had and how a process is found ended.
//
// Windows are a parent table set up before the threads start; the mouse
// hook's lParam is the window itself; hooks end their chain at once; a
// notification is counted, and kept, in the thread that posted it.
#pragma once

#include <cstdint>

#include "frame/win_types.h"
#include "win32/platform/shared_section.h"

namespace threads {

using zev::HWND;

// A fresh system: no windows, the shared section and TutorState as a first
// load leaves them (the library's entry point run), no process ended, no
// stopping point asked for. Only while no other thread uses it.
void Reset();

// A new window below `parent` (0: a top-level window); before threads start.
HWND NewWindow(HWND parent);
void SetActiveWindow(HWND hwnd);

// From now on the calling thread is process `id` (1 and up): it claims a
// reader slot and takes the writer lock as that process.
void BecomeProcess(std::uint32_t id);

// Process `id` counts as ended from now on: the lock it holds can be taken
// over, its reader slot emptied. Waits first until its thread has stopped
// (StopAt or SetTrap).
void EndProcess(std::uint32_t id);

// The next thread to pass `point` (after `skip` passes) stops there for
// good, as a killed process does; StoppedProcess() then names it (0 until).
void StopAt(zev::win32::Checkpoint point, std::uint32_t skip);
std::uint32_t StoppedProcess();

// GetParent of `window` stops the calling thread for good, inside its
// lookup (once: the trap is gone after it), as StopAt does.
void SetTrap(HWND window);

zev::win32::SharedSection& Shared();

// What the calling thread posted.
struct Posted {
  HWND hwnd;
  zev::UINT msg;
  zev::WPARAM wParam;
  zev::LPARAM lParam;
};
std::uint64_t PostsHere();
Posted LastPostHere();

}  // namespace threads
