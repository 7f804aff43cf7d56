// Creating or opening the library's two system objects, the state's file
// mapping and the writers' mutex, so that no other user can have made them
// first and no process of lower integrity can write them.
//
// Each is created with an explicit security descriptor: owner the user, a
// DACL that grants the user and SYSTEM alone, and a mandatory label at the
// creator's integrity level with no write up (where the system cannot set a
// label, the object is made without one). An object found under the name is
// taken only when it is of the right kind (Windows refuses the other kinds
// by name) and its owner is the user; the mapping also only when it is at
// least as large as the state.
#pragma once

#include "win32/platform/shared_section.h"
#include "win32/platform/win32_api.h"

namespace zev::win32 {

struct StateObjects {
  StateMapping* view;  // nullptr when the state cannot be had
  ::HANDLE writers;    // the writers' mutex; nullptr with it
};

// Both objects, or neither. Makes only kernel calls that wait for nobody, so
// it may run while the loader holds its lock.
StateObjects OpenStateObjects() noexcept;

// The writers' mutex of this process's view; nullptr while the state is not
// had (shared_section.cpp).
::HANDLE WritersLock() noexcept;

}  // namespace zev::win32
