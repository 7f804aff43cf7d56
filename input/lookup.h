// Finding the permission that covers a window, and posting its notification.
#pragma once

#include "frame/win_types.h"

namespace zev {

// Compares `window` with every record on the stack, newest first, then climbs
// to its parent and does the same, until a record matches or the climb reaches
// 0. On a match posts that record's notification and returns 1; else 0.
// Allocates nothing; calls GetParent once per unmatched window and
// PostMessage at most once.
BOOL NotifyIfWatched(HWND window);

}  // namespace zev
