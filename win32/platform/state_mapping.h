// The names of the library's system objects, and the view of the state
// through which this process follows links.
//
// Both objects, the state's file mapping and the writers' mutex, are named
// after the user, in the session's own namespace:
//   Local\ZEVEZERU-<user SID>-state     Local\ZEVEZERU-<user SID>-writers
// so that only that user's processes of that session find them, and a
// process of another user cannot create them first under the name that the
// user's processes look for (the library also checks the owner of one it
// finds, state_objects.cpp). The names are the same for both bitnesses:
// ZEVEZERU.DLL and ZEVEZERU64.DLL open one mapping and one mutex, so that a
// tutor of either bitness pushes onto the one stack that the hooks of both
// read, and writers of both bitnesses take turns through the one lock. The
// layout allows it: fixed-width fields, links as block numbers, the same
// size in both builds (shared_section.h). Programs that read the state (the
// tests, the session runner's program) open the mapping by the same name.
#pragma once

#include <cstddef>

#include "win32/platform/shared_section.h"

namespace zev::win32 {

enum class StateObject { Mapping, Writers };

// The object's name for the user this process runs as, into `name` (room
// for `room` wide characters with the NUL); false when the user's SID cannot
// be read.
bool ObjectName(StateObject which, wchar_t* name, std::size_t room) noexcept;
inline constexpr std::size_t kObjectNameRoom = 256;

// The view whose record store links resolve in (frame/link.h). Set once, at
// load, before any link is followed; nothing resolves before.
void UseView(const StateMapping& view) noexcept;

// For a program that reads the state (the tests, the session runner's
// program): the mapping opened by its name, read-only unless `write` (a test
// that sets the checked build's stopping points), and made the view links
// resolve in; nullptr when no process of this user has it.
const StateMapping* OpenStateForReading(bool write = false) noexcept;
// Lets a view from OpenStateForReading go, with the mapping's handle.
void CloseStateView(const StateMapping* view) noexcept;

}  // namespace zev::win32
