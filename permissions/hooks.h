// How the permission exports keep the two system-wide hooks in step with the
// stack: installed by a push while missing, removed when the stack empties.
// Every function here expects its caller to hold the writer lock
// (frame/sections.h).
#pragma once

#include "frame/win_types.h"

namespace zev {

// Installs each missing hook, mouse first.
void InstallMissingHooks();

// Removes each installed hook, mouse first, and zeroes both handles.
void RemoveHooks();

// TUTOR_POPPERMISSION for a caller that holds the writer lock already.
BOOL PopPermission();

// Pops and frees every record, one pop at a time; the pop that empties the
// stack removes the hooks.
void PopAllPermissions();

// PopAllPermissions, and removes the hooks even when the stack was empty
// already. Used where the library must leave nothing behind.
void ReleaseAllPermissions();

}  // namespace zev
