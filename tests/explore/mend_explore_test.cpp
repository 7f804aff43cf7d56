// The mending after a killed writer, over every point where the writer may
// die and every schedule within the bounds: the next writer takes the
// abandoned lock, mends the state and goes on, a lookup meanwhile posts a
// whole record or nothing, and the state is whole at the end, with the
// killed push undone or kept whole.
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
constexpr HWND kWatchedA = 1;
constexpr HWND kWatchedB = 2;

std::vector<LPARAM> Stack(const zevtest::StateAudit& audit) {
  std::vector<LPARAM> ids;
  for (const zev::Permission* p : audit.stack) {
    ids.push_back(p->lParam);
  }
  return ids;
}

// Thread 0 pushes record 3 and may be killed at any of its steps; thread 1
// pops; thread 2 looks window A up. Then one more writer, which mends what
// a kill left, and the state is audited.
TEST(MendExplore, AWriterKilledAnywhereInAPushIsMendedByTheNext) {
  const auto make = [] {
    explore_windows::Reset();
    explore_windows::NewWindow(0);
    explore_windows::NewWindow(0);
    zev::TUTOR_PUSHPERMISSION(kWatchedA, kNotify, kMsg, 0, 1);
    zev::TUTOR_PUSHPERMISSION(kWatchedB, kNotify, kMsg, 0, 2);
    return explore::Test{
        {[] { zev::TUTOR_PUSHPERMISSION(kWatchedA, kNotify, kMsg, 0, 3); },
         [] { zev::TUTOR_POPPERMISSION(); }, [] { zev::NotifyIfWatched(kWatchedA); }},
        {0},
        [] {
          zev::TUTOR_INITIALIZE(0, 0, 0);  // the next writer, who changes no permission
          const zevtest::StateAudit audit = zevtest::Audit(zev::g_state, explore_windows::Shared());
          std::string problems;
          for (const std::string& p : audit.problems) {
            problems += "\n  " + p;
          }
          explore::Expect(audit.problems.empty(), "the state is not whole:" + problems);
          // The pop took 3 or 2; the push of 3 kept whole or undone.
          const std::vector<LPARAM> ids = Stack(audit);
          const std::vector<std::vector<LPARAM>> whole{{2, 1}, {3, 1}, {1}};
          explore::Expect(std::find(whole.begin(), whole.end(), ids) != whole.end(),
                          "the stack is not one a push and a pop leave");
          for (const explore_windows::Posted& p : explore_windows::PostsOf(2)) {
            explore::Expect(p.hwnd == kNotify && p.msg == kMsg && (p.lParam == 1 || p.lParam == 3),
                            "a notification from a record not whole");
          }
        }};
  };
  ExpectEverySchedulePasses(make, {.preemptions = 1, .kills = 1});
}

}  // namespace
