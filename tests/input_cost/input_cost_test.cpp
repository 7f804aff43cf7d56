// What one input event costs the system while a lesson runs, counted on the
// simulated Windows: the library calls GetParent once per window it climbs,
// posts at most once, asks for the active window only for a keystroke, passes
// on with exactly one CallNextHookEx, calls nothing else, and takes nothing
// from the shared heap.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "simulated/input.h"
#include "simulated/services.h"
#include "tests/support/fixtures.h"

namespace {

using sim::Service;
using sim::Verdict;
using zev::HWND;

enum class Act : std::uint8_t {
  Press,          // left button down in the client area
  PressCaption,   // left button down in the non-client area
  Move,           // WM_MOUSEMOVE
  MoveNonClient,  // WM_NCMOUSEMOVE
  Release,        // left button up
  Key,            // a key going down
};

// A lesson: the application's top-level window with a chain of `depth`
// windows below it, the input aimed at the lowest; `records` permissions, the
// oldest for the top-level window when `covered`, the others for unrelated
// windows, so the lookup meets every record at every window it climbs.
struct Story {
  const char* what;
  std::size_t records;
  std::size_t depth;
  bool covered;
  Act act;
  // How Windows and the application stand when the input comes.
  bool unlocked = false;
  bool noActiveWindow = false;
  bool otherWindowActive = false;  // the press activates first
  bool taskPeeksFirst = false;     // HC_NOREMOVE before HC_ACTION
};

// Calls per service, the ones made only.
using Calls = std::map<std::string, std::uint64_t>;

struct Row {
  Story story;
  Calls calls;
};

class InputCostTest : public zevtest::LibraryTest {
 protected:
  // Builds the lesson; returns the window the input is aimed at.
  HWND Build(const Story& s) {
    const HWND notify = sys().CreateWindow(*tutor, 0, 0, "notify");
    const HWND top = sys().CreateWindow(*app, 0, 0, "main");
    HWND target = top;
    for (std::size_t i = 0; i < s.depth; ++i) {
      target = sys().CreateWindow(*app, target, 0, "child");
    }
    for (std::size_t i = 0; i < s.records; ++i) {
      const bool watchesTop = s.covered && i == 0;
      const HWND watched = watchesTop ? top : sys().CreateWindow(*app, 0, 0, "other");
      Call(*tutor, "TUTOR_PUSHPERMISSION", sim::Word{watched}, sim::Word{notify}, sim::Word{0x0401},
           sim::Word{static_cast<zev::WORD>(i)}, sim::Dword{0});
    }
    if (s.unlocked) {
      Call(*tutor, "TUTOR_LOCKKEYS", sim::Word{0});
    }
    sys().SetActiveWindow(top);
    if (s.otherWindowActive) {
      sys().SetActiveWindow(sys().CreateWindow(*app, 0, 0, "elsewhere"));
    }
    if (s.noActiveWindow) {
      sys().SetActiveWindow(0);
    }
    app->SetPeeksFirst(s.taskPeeksFirst);
    return target;
  }

  Verdict Deliver(const Story& s, HWND target) {
    switch (s.act) {
      case Act::Press:
        return sys().Press(target, sim::Button::Left);
      case Act::PressCaption:
        return sys().Press(target, sim::Button::Left, sim::Area::NonClient);
      case Act::Move:
        return sys().MouseMove(target);
      case Act::MoveNonClient:
        return sys().MouseMove(target, sim::Area::NonClient);
      case Act::Release:
        return sys().Release(target, sim::Button::Left);
      case Act::Key:
        return sys().Key(0x41, sim::KeyStroke::Down, app);
    }
    return Verdict::PassedOn;
  }

  std::vector<std::uint64_t> Counters() {
    std::vector<std::uint64_t> counts;
    for (std::size_t i = 0; i < sim::kServiceCount; ++i) {
      counts.push_back(sys().faults().Calls(static_cast<Service>(i)));
    }
    return counts;
  }

  static Calls Made(const std::vector<std::uint64_t>& before,
                    const std::vector<std::uint64_t>& after) {
    Calls made;
    for (std::size_t i = 0; i < sim::kServiceCount; ++i) {
      if (after[i] != before[i]) {
        made[std::string(sim::kServiceNames[i])] = after[i] - before[i];
      }
    }
    return made;
  }
};

TEST_F(InputCostTest, EachEventMakesOnlyTheCallsItNeeds) {
  const Calls passOn = {{"CallNextHookEx", 1}};
  const std::vector<Row> rows = {
      {{"mouse move over a watched window", 4, 1, true, Act::Move}, passOn},
      {{"non-client move over a watched window", 4, 0, true, Act::MoveNonClient}, passOn},
      {{"release on a watched window", 4, 1, true, Act::Release}, passOn},
      {{"press on the watched window itself", 1, 0, true, Act::Press}, {{"PostMessage", 1}}},
      {{"press on its caption", 4, 0, true, Act::PressCaption}, {{"PostMessage", 1}}},
      {{"press one window below, 4 records", 4, 1, true, Act::Press},
       {{"GetParent", 1}, {"PostMessage", 1}}},
      {{"press four windows below, 16 records", 16, 4, true, Act::Press},
       {{"GetParent", 4}, {"PostMessage", 1}}},
      {{"press sixteen windows below, 16 records", 16, 16, true, Act::Press},
       {{"GetParent", 16}, {"PostMessage", 1}}},
      {{"press that nothing covers, 5 windows to the top", 16, 4, false, Act::Press},
       {{"GetParent", 5}, {"CallNextHookEx", 1}}},
      {{"press while unlocked", 4, 1, true, Act::Press, true}, passOn},
      {{"press that activates first", 4, 1, true, Act::Press, false, false, true},
       {{"GetParent", 1}, {"PostMessage", 1}}},
      {{"press in a task that peeks first", 4, 1, true, Act::Press, false, false, false, true},
       {{"CallNextHookEx", 1}, {"GetParent", 1}, {"PostMessage", 1}}},
      {{"key with the watched window active", 4, 0, true, Act::Key},
       {{"GetActiveWindow", 1}, {"PostMessage", 1}}},
      {{"key with an unwatched window active", 4, 0, false, Act::Key},
       {{"GetActiveWindow", 1}, {"GetParent", 1}, {"CallNextHookEx", 1}}},
      {{"key with no window active", 4, 0, true, Act::Key, false, true},
       {{"GetActiveWindow", 1}, {"CallNextHookEx", 1}}},
      {{"key while unlocked", 4, 0, true, Act::Key, true}, passOn},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.story.what);
    LibraryTest::SetUp();  // a fresh machine for each row
    const HWND target = Build(row.story);
    const std::vector<std::uint64_t> before = Counters();
    const std::uint64_t allocations = sys().heap().TotalAllocations();
    const std::size_t live = sys().heap().LiveBlocks();

    const Verdict verdict = Deliver(row.story, target);

    EXPECT_EQ(Made(before, Counters()), row.calls);
    EXPECT_EQ(verdict, row.calls.contains("PostMessage") ? Verdict::Swallowed : Verdict::PassedOn);
    EXPECT_EQ(sys().heap().TotalAllocations(), allocations) << "the input path took heap memory";
    EXPECT_EQ(sys().heap().LiveBlocks(), live);
  }
}

}  // namespace
