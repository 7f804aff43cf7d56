// What taking and leaving the writer lock does besides the lock itself, the
// same on every platform where processes run at once, however the lock is
// had (a named mutex in ZEVEZERU.DLL, a host mutex in the tests).
//
// A writer that dies while it holds the lock (its process killed) leaves the
// lock to the next one, and possibly the state part way through a change.
// The shared section says so: `writing` is set from the lock's first change
// to its last. The next writer that finds it set mends the state (mend.h)
// before it changes anything.
#pragma once

#include <cstddef>

#include "frame/tutor_state.h"
#include "win32/platform/shared_section.h"

namespace zev::win32 {

// Right after the lock is taken: mends the state first when a writer died
// part way, or when the writers' fields or the chain do not hold.
void BeginWriting(SharedSection& shared, TutorState& state) noexcept;

// Mends the whole state, whatever it holds (mend.h), and counts it.
void MendState(SharedSection& shared, TutorState& state) noexcept;

// Right before the lock is let go: releases what readers have left behind.
void EndWriting(SharedSection& shared, ProcessAlive alive) noexcept;

// The shared heap of a writer: a block from the store, or nullptr; and a
// freed block retired until no lookup can hold it.
void* AllocateBlock(SharedSection& shared, std::size_t bytes, ProcessAlive alive) noexcept;
void RetireBlock(SharedSection& shared, void* block) noexcept;

}  // namespace zev::win32
