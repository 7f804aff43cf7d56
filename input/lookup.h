// Finding the permission that covers a window, and posting its notification.
#pragma once

#include "frame/win_types.h"

namespace zev {

// Asks the index of watched windows for the newest record that watches
// `window`, then climbs to its parent and asks again, until a record is found
// or the climb reaches 0: nearness in the window tree before age on the
// stack, and the newest for one window first, as a walk of the whole stack at
// each window would find. On a find posts that record's notification and
// returns 1; else 0. One index entry per window, whatever the number of
// records; allocates nothing; calls GetParent once per unmatched window and
// PostMessage at most once.
BOOL NotifyIfWatched(HWND window);

}  // namespace zev
