// The index of watched windows as the hook procedures' lookups and the
// exports' writers use it, over every schedule within the bounds: a lookup
// posts a record whole or nothing, never one a writer has not finished nor
// one whose block the reclaimer has poisoned or handed out again, and reads
// it inside its reader section (a read the release of its block is not
// ordered after is a data race). The state is whole once all have run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/exports.h"
#include "frame/tutor_state.h"
#include "input/lookup.h"
#include "tests/concurrency/state_audit.h"
#include "tests/explore/explore_test.h"
#include "tests/explore/explore_windows.h"

namespace {

using zev::HWND;
using zev::LPARAM;
using zevtest::ExpectEverySchedulePasses;

constexpr HWND kNotify = 0x30;
constexpr zev::UINT kMsg = 0x0600;

// Window 1, with child 2; window 3.
constexpr HWND kTop = 1;
constexpr HWND kChild = 2;
constexpr HWND kOther = 3;

void World() {
  explore_windows::Reset();
  explore_windows::NewWindow(0);
  explore_windows::NewWindow(kTop);
  explore_windows::NewWindow(0);
}

void Push(HWND watched, LPARAM id) {
  explore::Expect(zev::TUTOR_PUSHPERMISSION(watched, kNotify, kMsg, 0, id) == 1, "a push failed");
}

// Thread `thread`'s lookups posted at most one notification each, all of them
// whole records among `ids`.
void PostedWhole(int thread, std::size_t lookups, const std::vector<LPARAM>& ids) {
  const std::vector<explore_windows::Posted>& posts = explore_windows::PostsOf(thread);
  explore::Expect(posts.size() <= lookups, "a lookup posted twice");
  for (const explore_windows::Posted& p : posts) {
    explore::Expect(p.hwnd == kNotify && p.msg == kMsg && p.wParam == 0,
                    "a notification from a record not whole");
    explore::Expect(std::find(ids.begin(), ids.end(), p.lParam) != ids.end(),
                    "a notification from record " + std::to_string(p.lParam));
  }
}

void StateWhole() {
  const zevtest::StateAudit audit = zevtest::Audit(zev::g_state, explore_windows::Shared());
  std::string problems;
  for (const std::string& p : audit.problems) {
    problems += "\n  " + p;
  }
  explore::Expect(audit.problems.empty(), "the state is not whole:" + problems);
}

// A pop frees the newest record of the window a lookup climbs to, and the
// reclaimer releases its block at once when no lookup is under way; a push
// for another window takes blocks meanwhile.
TEST(LookupExplore, ALookupRacingAPopAndAPushPostsAWholeRecordOrNone) {
  const auto make = [] {
    World();
    Push(kTop, 1);
    Push(kTop, 2);
    return explore::Test{{[] { zev::NotifyIfWatched(kChild); }, [] { zev::TUTOR_POPPERMISSION(); },
                          [] { Push(kOther, 3); }},
                         {},
                         [] {
                           PostedWhole(0, 1, {1, 2});
                           explore::Expect(explore_windows::PostsOf(0).size() == 1,
                                           "the lookup found nothing");
                           StateWhole();
                         }};
  };
  ExpectEverySchedulePasses(make, {.preemptions = 2});
}

// Two lookups in two processes while the last record is popped and another
// pushed for the same window: each posts the old record, the new one or
// nothing, and the old one's block is released only after both have left.
TEST(LookupExplore, TwoLookupsRacingAPopThenAPushOfTheSameWindow) {
  const auto make = [] {
    World();
    Push(kTop, 1);
    return explore::Test{{[] { zev::NotifyIfWatched(kTop); }, [] { zev::NotifyIfWatched(kChild); },
                          [] {
                            zev::TUTOR_POPPERMISSION();
                            Push(kTop, 2);
                          }},
                         {},
                         [] {
                           PostedWhole(0, 1, {1, 2});
                           PostedWhole(1, 1, {1, 2});
                           StateWhole();
                         }};
  };
  ExpectEverySchedulePasses(make, {.preemptions = 2});
}

}  // namespace
