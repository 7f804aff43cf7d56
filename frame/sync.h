// The atomic operations and fences of the state that processes share, named
// once so that a test build can watch each of them.
//
// In every shipped and host build these are exactly std::atomic,
// std::atomic_ref and std::atomic_thread_fence: the same types, the same
// instructions. The schedule explorer (tests/explore) builds the code that
// uses them once more with ZEV_SYNC_EXPLORE defined, and then each operation
// is a point where its scheduler picks the thread that runs next.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(ZEV_SYNC_EXPLORE)
#include "tests/explore/sync_explore.h"
#else

namespace zev::sync {

template <typename T>
using Atomic = std::atomic<T>;

template <typename T>
using AtomicRef = std::atomic_ref<T>;

inline void Fence(std::memory_order order) noexcept { std::atomic_thread_fence(order); }

// Plain (not atomic) writes and reads of `bytes` at `at`, about to be made,
// that other threads must be ordered against: nothing here, a choice point
// and a race check in the explorer.
inline void Wrote(const void* /*at*/, std::size_t /*bytes*/) noexcept {}
inline void Read(const void* /*at*/, std::size_t /*bytes*/) noexcept {}

}  // namespace zev::sync

#endif
