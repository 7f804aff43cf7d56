// The index of watched windows: for every window handle, the newest record on
// the permission stack that watches it, or nothing.
//
// The lookup reads one entry per window it climbs, so a window that no record
// watches costs it one load however many records the stack holds, and a
// watched one the same load plus the post. The stack keeps the entries up to
// date as it pushes and pops (permission_stack.h): a push makes its record the
// entry of its window and remembers the record it hides; the pop of that
// record, which is always the newest for its window, puts the hidden one
// back. Both take constant time. It is the field `watched` of TutorState.
//
// It is a fixed table in the library's own data, one entry for each of the
// 65536 handle values, so it allocates nothing, needs no hashing and holds
// any number of records. Every entry is one link (frame/link.h), written with a
// single atomic store: a reader in another process sees the entry before a
// change or after it, never half of one. A push fills its record before the
// store that names it (release), so a reader that finds the record (the load
// pairs with it) finds it whole. The load is sequentially consistent so that
// it also pairs with a platform's reclamation: either the reader's section
// (frame/sections.h), entered before the load, is seen by a writer that
// freed the record after taking it out of the index, or the load sees the
// record already taken out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>

#include "frame/link.h"
#include "frame/win_types.h"

namespace zev {

struct Permission;

class WatchIndex {
 public:
  static constexpr std::size_t kHandles = std::size_t{std::numeric_limits<HWND>::max()} + 1;

  // Nothing watched. Only while no reader can run (at load).
  void Clear() noexcept {
    std::fill(std::begin(newest_), std::end(newest_), Link<const Permission>{});
  }

  // The newest record that watches `window`; nullptr when none does.
  const Permission* Newest(HWND window) const noexcept { return newest_[window].Load(); }

  // Makes `record` (or nothing, with nullptr) the entry of `window`.
  void Set(HWND window, const Permission* record) noexcept { newest_[window].Publish(record); }

 private:
  Link<const Permission> newest_[kHandles];
};

static_assert(WatchIndex::kHandles == 65536, "one entry for every 16-bit window handle");
static_assert(sizeof(WatchIndex) == WatchIndex::kHandles * sizeof(LinkWord),
              "one link per handle and nothing else");

}  // namespace zev
