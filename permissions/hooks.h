// How the permission exports keep the two system-wide hooks in step with the
// stack: installed by a push while missing, removed when the stack empties.
#pragma once

namespace zev {

// Installs each missing hook, mouse first.
void InstallMissingHooks();

// Removes each installed hook, mouse first, and zeroes both handles.
void RemoveHooks();

// Pops and frees every record; the pop that empties the stack removes the
// hooks. Used where the library must leave nothing behind.
void ReleaseAllPermissions();

}  // namespace zev
