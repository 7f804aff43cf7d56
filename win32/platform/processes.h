// The writer lock and the reader slot of the calling process, set up when a
// process loads the library (dll/dll_main.cpp) and given up when it lets it
// go; the seam operations of frame/windows_services.h that use them are in
// processes.cpp.
#pragma once

namespace zev::win32 {

// How long a writer waits for its turn: a holder frozen or looping inside
// the lock costs every other writer this much, and its export fails
// (win32/README.md, "Security").
inline constexpr unsigned long kTurnMilliseconds = 1500;

// Claims a reader slot with compare-exchange; takes no lock.
void JoinProcesses() noexcept;

// Gives the reader slot back.
void LeaveProcesses() noexcept;

// While the loader runs the library's entry point a writer turn is only
// tried, never waited for (dll/dll_main.cpp).
void WhileLoading(bool loading) noexcept;

// Why the calling thread's last writer turn since ForgetTurnRefused was
// refused: ERROR_TIMEOUT (not had in time), ERROR_NOT_READY (no state), or 0.
void ForgetTurnRefused() noexcept;
unsigned long TurnRefused() noexcept;

// For a caller that holds a writer turn: makes the whole state sound
// (mend.h), whatever it held before. Not counted in `mended`, which counts
// the writers that found a state to mend.
void MendNow() noexcept;

}  // namespace zev::win32
