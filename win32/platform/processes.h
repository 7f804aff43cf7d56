// The writer lock and the reader slot of the calling process, set up when a
// process loads the library (dll/dll_main.cpp) and given up when it lets it
// go; the seam operations of frame/windows_services.h that use them are in
// processes.cpp.
#pragma once

namespace zev::win32 {

// Opens the writer lock, a mutex named for the library, and claims a reader
// slot. False when the mutex cannot be had: the library cannot serve this
// process safely.
bool JoinProcesses() noexcept;

// Gives the reader slot back and closes the mutex. Before it, the process
// removes its hooks under the writer lock.
void LeaveProcesses() noexcept;

}  // namespace zev::win32
