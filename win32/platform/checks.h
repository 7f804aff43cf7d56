// What the checked build of the library (ZEV_CHECKED, for the tests under
// Wine) adds: points inside the writer lock and the reader section where a
// process can be made to stop, so that a test can kill it there, and a count
// of notifications posted from a released (poisoned) record. In the shipped
// build the points are nothing; the counters stay in the shared section, so
// that its layout is one.
#pragma once

#include <atomic>
#include <cstdint>

namespace zev::win32 {

enum class Checkpoint : std::uint32_t {
  None = 0,
  LockHeld = 1,   // the writer lock just taken and marked, nothing changed yet
  Allocated = 2,  // a block just claimed from the store (record, then node)
  Retired = 3,    // a block just retired (node, then record, in a pop)
  Reading = 4,    // a lookup's reader section just entered
};

struct Checks {
  std::atomic<std::uint32_t> stopAt;       // the Checkpoint to stop at, once
  std::atomic<std::uint32_t> stopSkip;     // passes of it to let go first
  std::atomic<std::uint32_t> stopped;      // the process that stopped there
  std::atomic<std::uint32_t> poisonPosts;  // notifications made from poison
};

// Asks the next process that passes `point`, after `skip` passes of it, to
// stop there; `stopped` names it once it has.
inline void StopAt(Checks& checks, Checkpoint point, std::uint32_t skip) noexcept {
  checks.stopped.store(0);
  checks.stopSkip.store(skip);
  checks.stopAt.store(static_cast<std::uint32_t>(point));
}

// True, once, at the pass of `point` a test asked to stop at; the test is
// then told which process stopped.
inline bool StopHere(Checks& checks, Checkpoint point) noexcept {
  if (checks.stopAt.load() != static_cast<std::uint32_t>(point)) {
    return false;
  }
  const std::uint32_t skip = checks.stopSkip.load();
  if (skip > 0) {
    checks.stopSkip.store(skip - 1);
    return false;
  }
  checks.stopAt.store(0);
  return true;
}

// Stops the calling thread for good at `point` when a test asked for it.
#if ZEV_CHECKED
void Pass(Checkpoint point) noexcept;
#else
inline void Pass(Checkpoint /*point*/) noexcept {}
#endif

}  // namespace zev::win32
