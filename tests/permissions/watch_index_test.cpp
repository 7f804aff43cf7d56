// The index of watched windows answers as a walk of the whole stack would:
// the library against the reference model, which walks, with every Windows
// call, its arguments and the state compared after each step. The stories
// stack several records on one window and on windows of one chain, and
// change the stack every way there is while input arrives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/model/agreement.h"
#include "tests/model/differential.h"

namespace differential {
namespace {

constexpr auto kAlloc = static_cast<std::uint8_t>(sim::Service::AllocShared);
constexpr zev::WORD kPress = zev::WM_LBUTTONDOWN;

// The windows every story starts from, by creation index.
WindowRef Top() { return WindowRef::Nth(0); }
WindowRef Middle() { return WindowRef::Nth(1); }  // child of Top
WindowRef Low() { return WindowRef::Nth(2); }     // child of Middle
WindowRef Other() { return WindowRef::Nth(3); }   // another top-level window
WindowRef Notify() { return WindowRef::Nth(4); }  // the tutor's

std::vector<Op> Windows() {
  return {op::CreateWindow(1, WindowRef::Null()), op::CreateWindow(1, Top()),
          op::CreateWindow(1, Middle()), op::CreateWindow(2, WindowRef::Null()),
          op::CreateWindow(0, WindowRef::Null())};
}

Op Push(WindowRef watch, zev::WORD msg) { return op::Push(watch, Notify(), msg, msg, msg); }

// A press on each window of the chain and on the other one, and a keystroke
// with each top-level window active: which record answers shows in the
// notification posted.
std::vector<Op> Probe() {
  return {op::Mouse(kPress, Low()),
          op::Mouse(kPress, Middle()),
          op::Mouse(kPress, Top()),
          op::Mouse(kPress, Other()),
          op::Activate(Top()),
          op::Key(0x41),
          op::Activate(Other()),
          op::Key(0x42),
          op::Drain()};
}

struct Story {
  const char* what;
  std::vector<Op> steps;  // each followed by a probe
};

TEST(WatchIndex, AnswersAsTheWalkOfTheStackAtEveryStep) {
  const std::vector<Story> stories = {
      {"several records for one window, popped through",
       {Push(Top(), 1), Push(Top(), 2), Push(Middle(), 3), Push(Top(), 4), Push(Other(), 5),
        op::Pop(), op::Pop(), op::Pop(), op::Pop(), op::Pop(), op::Pop()}},
      {"nearer windows pushed first, farther ones over them",
       {Push(Low(), 1), Push(Middle(), 2), Push(Top(), 3), Push(Low(), 4), op::Pop(), op::Pop(),
        op::Pop(), op::Pop()}},
      {"window 0 and handles that name no window",
       {op::Push(WindowRef::Null(), Notify(), 1, 1, 1),
        op::Push(WindowRef::Handle(0xFFFF), Notify(), 2, 2, 2), Push(Middle(), 3),
        op::Push(WindowRef::Null(), Notify(), 4, 4, 4), op::Pop(), op::Pop(), op::Pop(),
        op::Pop()}},
      {"refused pushes, for a window already watched and for a new one",
       {Push(Top(), 1), op::Fail(kAlloc, 2, false), Push(Top(), 2), op::Fail(kAlloc, 1, false),
        Push(Low(), 3), Push(Low(), 4), op::Fail(kAlloc, 1, true), Push(Middle(), 5),
        op::ClearFaults(), op::Pop(), op::Pop(), op::Pop()}},
      {"a watched window destroyed, its handle given to a new window",
       {Push(Middle(), 1), Push(Low(), 2), op::DestroyWindow(Low()), op::CreateWindow(1, Top()),
        op::Pop(), op::Pop()}},
      {"terminate, unload and reload with records on the stack",
       {Push(Top(), 1), Push(Low(), 2), Push(Top(), 3), op::Terminate(), Push(Middle(), 4),
        Push(Middle(), 5), op::Unload(), op::Reload(), Push(Low(), 6), op::Pop(), op::Pop()}},
  };
  for (const Story& story : stories) {
    SCOPED_TRACE(story.what);
    Session run;
    std::vector<Op> ops = Windows();
    for (const Op& step : story.steps) {
      ops.push_back(step);
      const std::vector<Op> probe = Probe();
      ops.insert(ops.end(), probe.begin(), probe.end());
    }
    EXPECT_AGREE(run, ops);
  }
}

}  // namespace
}  // namespace differential
