// A schedule explorer for code whose threads meet only through atomic
// operations, fences and locks.
//
// A test names a few threads and a check. The explorer runs them
// cooperatively on one host thread: each atomic operation, fence and lock
// step (sync_explore.h, Mutex below), and each plain access marked for it
// (Wrote, Read), is a choice point where it picks the
// thread that runs next, and it runs the test again and again, depth first
// over those choices, until every schedule within the bounds has run or one
// fails. A schedule counts a preemption each time it switches away from a
// thread that could have gone on; Bounds::preemptions caps them.
//
// What a schedule may observe:
// - Atomic operations take effect one at a time, in the order the schedule
//   runs them, and a load reads the latest store: sequential consistency for
//   the values. A relaxed or acquire load that reads an older value, and the
//   reorderings a store buffer allows, are not explored.
// - Happens-before follows the memory orders of the C++ model: a release
//   (or a release fence before a relaxed store), read by an acquire (or a
//   relaxed load followed by an acquire fence), orders what came before it;
//   read-modify-writes carry a release sequence on; relaxed operations order
//   nothing. Plain accesses that must be ordered (Wrote, Read) are checked
//   against each other with vector clocks: two of them, one a write, from
//   different threads and not ordered by happens-before, are a data race and
//   fail the schedule, whichever ran first. So a release weakened to relaxed
//   is found even though the values stay sequentially consistent.
// - A thread the test allows to be killed may be killed at any of its choice
//   points (Bounds::kills of them at most): it never runs again, and a lock it
//   holds passes to the next taker marked abandoned, as a Windows mutex does.
//
// A failing schedule is reported as a trace of runs, each a thread and how
// many of its operations it ran ("0:12 1:3 k2 0:4": thread 0 runs 12, thread
// 1 runs 3, thread 2 is killed, thread 0 runs 4 more), which Replay runs
// again alone (a shorter one as far as it goes, and then each thread left
// runs to its end in turn).
//
// An operation on a location that only one thread touches, or that no
// thread stores to, is not a choice point: it commutes with everything the
// other threads do. Which locations are shared and stored to is learnt as
// the schedules run, and the search starts over whenever that grows, so the
// schedules explored in the end are all there are within the bounds.
// A location is known by its address: a test keeps its shared state at the
// same addresses in every schedule (in static storage, made afresh by its
// `make`), or the explorer finds it running differently and says so.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace explore {

enum class Op : std::uint8_t { Load, Store, Rmw, Fence, Lock, Unlock, Plain };

namespace detail {
// True while one of an exploration's threads runs.
extern bool g_inside;
void Before(Op op, const void* at) noexcept;
void AfterLoad(const void* at, std::memory_order order) noexcept;
void AfterStore(const void* at, std::memory_order order) noexcept;
void AfterRmw(const void* at, std::memory_order order) noexcept;
void AfterFence(std::memory_order order) noexcept;
void Access(const void* at, std::size_t bytes, bool write) noexcept;
}  // namespace detail

// Called by the instrumented operations: a choice point before each, and
// what it ordered after it took effect. Outside an exploration's threads
// they do nothing.
inline void Before(Op op, const void* at, std::memory_order /*order*/) noexcept {
  if (detail::g_inside) {
    detail::Before(op, at);
  }
}
inline void AfterLoad(const void* at, std::memory_order order) noexcept {
  if (detail::g_inside) {
    detail::AfterLoad(at, order);
  }
}
inline void AfterStore(const void* at, std::memory_order order) noexcept {
  if (detail::g_inside) {
    detail::AfterStore(at, order);
  }
}
inline void AfterRmw(const void* at, std::memory_order order) noexcept {
  if (detail::g_inside) {
    detail::AfterRmw(at, order);
  }
}
inline void AfterFence(std::memory_order order) noexcept {
  if (detail::g_inside) {
    detail::AfterFence(order);
  }
}

// Plain accesses of `bytes` at `at`, about to be made: choice points, and
// checked for data races.
inline void Wrote(const void* at, std::size_t bytes) noexcept {
  if (detail::g_inside) {
    detail::Access(at, bytes, true);
  }
}
inline void Read(const void* at, std::size_t bytes) noexcept {
  if (detail::g_inside) {
    detail::Access(at, bytes, false);
  }
}

// Ends the schedule as a failure, from a thread or from the check.
void Fail(const std::string& why);
inline void Expect(bool holds, const std::string& what) {
  if (!holds) {
    Fail(what);
  }
}

// The thread running now (0 and up); -1 outside a thread.
int Current() noexcept;

// A lock whose steps are choice points, which a killed thread leaves
// abandoned.
class Mutex {
 public:
  // True when the holder before was killed holding it.
  bool Lock() noexcept;
  void Unlock() noexcept;

 private:
  friend class Explorer;
  int owner_ = -1;
};

struct Test {
  std::vector<std::function<void()>> threads;
  std::vector<int> killable;    // threads that may be killed
  std::function<void()> check;  // once every thread has ended or been killed
};

struct Bounds {
  int preemptions = 2;
  int kills = 0;
  long schedules = 1'000'000;  // more than this is a failure of the test itself
  int steps = 10'000;          // choice points in one schedule, the same
};

struct Outcome {
  long schedules = 0;   // run, the failing one and those before a restart among them
  bool failed = false;  // one failed, or the bounds were too small
  std::string failure;  // why, with its trace
  std::string trace;
};

// `make` builds the test's state afresh for each schedule (outside any
// thread) and returns its threads and check.
Outcome Explore(const std::function<Test()>& make, const Bounds& bounds);
Outcome Replay(const std::function<Test()>& make, const std::string& trace);

}  // namespace explore
