// Which permission answers: nearness in the window tree before age on the
// stack, the newest first for one window, a window of 0 never matching, every
// match posting again, and an empty stack climbing all the same.
#include <gtest/gtest.h>

#include <functional>

#include "tests/input/input_fixture.h"

namespace {

using sim::Button;
using sim::KeyStroke;
using zev::WM_KEYDOWN;
using zev::WM_LBUTTONDOWN;
using zevtest::InputTest;
using zevtest::Notifications;
using zevtest::Rows;

using zevtest::kVkA;

Rows TenTimes(const Rows& rows) {
  Rows out;
  for (int i = 0; i < 10; ++i) {
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

// The steps share one stack and run in order, so a later step depends on what earlier ones popped
// or set. From the oldest up the stack holds 0x0401 for control, 0x0402 and 0x0403 for main, and
// 0x0404 for window 0; the differing wParam and lParam values show which record answered.
TEST_F(InputTest, NearestWindowFirstThenTheNewestPermission) {
  T().Push(control, 0x0401, 1, 0x11);
  T().Push(main, 0x0402, 2, 0x22);
  T().Push(main, 0x0403, 3, 0x33);
  // This is the newest record, so it would answer the presses below if age came before nearness
  // and 0 matched any window.
  T().Push(0, 0x0404, 4, 0x44);
  // act runs after Mark, so Windows calls caused by its setup count too: the last step's rows
  // begin with the two hook removals its pops cause.
  struct Step {
    const char* what;
    std::function<void()> act;
    Rows rows;
    Notifications arrived;
  };
  const Step steps[] = {
      {"press on the control: its own permission beats the newer ones on its parent",
       [&] { sys().Press(control, Button::Left); },
       {Mouse(WM_LBUTTONDOWN, control), Posted(0x0401, 1, 0x11),
        Swallowed(WM_LBUTTONDOWN, control)},
       {{0x0401, 1, 0x11}}},
      {"press on the main window: the newer of its two permissions",
       [&] { sys().Press(main, Button::Left); },
       {Mouse(WM_LBUTTONDOWN, main), Posted(0x0403, 3, 0x33), Swallowed(WM_LBUTTONDOWN, main)},
       {{0x0403, 3, 0x33}}},
      {"press on the panel: one climb",
       [&] { sys().Press(panel, Button::Left); },
       {Mouse(WM_LBUTTONDOWN, panel), Parent(panel, main), Posted(0x0403, 3, 0x33),
        Swallowed(WM_LBUTTONDOWN, panel)},
       {{0x0403, 3, 0x33}}},
      {"press on the field: the grandparent after two climbs",
       [&] { sys().Press(field, Button::Left); },
       {Mouse(WM_LBUTTONDOWN, field), Parent(field, panel), Parent(panel, main),
        Posted(0x0403, 3, 0x33), Swallowed(WM_LBUTTONDOWN, field)},
       {{0x0403, 3, 0x33}}},
      {"ten presses on the field: ten notifications, none merged",
       [&] {
         T().task().queue().Reset(16);  // room for all ten, as SetMessageQueue gives
         for (int i = 0; i < 10; ++i) {
           sys().Press(field, Button::Left);
         }
       },
       TenTimes({Mouse(WM_LBUTTONDOWN, field), Parent(field, panel), Parent(panel, main),
                 Posted(0x0403, 3, 0x33), Swallowed(WM_LBUTTONDOWN, field)}),
       Notifications(10, {0x0403, 3, 0x33})},
      {"key with no active window: the permission for window 0 does not match",
       [&] {
         // With no active window there is nothing to climb from, so no Parent row follows
         // Active(0). This lasts until the next step makes main active again.
         sys().SetActiveWindow(0);
         sys().Key(kVkA, KeyStroke::Down, app);
       },
       {Keyboard(WM_KEYDOWN, 0), Active(0), NextKey("'A'"), PassedOn(WM_KEYDOWN, 0)},
       {}},
      {"press on the main window after two pops: the older permission again",
       [&] {
         // Removes 0x0404 and then 0x0403, which leaves 0x0402 as the newest for main.
         T().Pop();
         T().Pop();
         sys().SetActiveWindow(main);
         sys().Press(main, Button::Left);
       },
       {Mouse(WM_LBUTTONDOWN, main), Posted(0x0402, 2, 0x22), Swallowed(WM_LBUTTONDOWN, main)},
       {{0x0402, 2, 0x22}}},
      {"an empty stack, the mouse procedure called directly: the climb still runs to the top",
       [&] {
         // These pops empty the stack, and both hooks are removed with it. Windows then no longer
         // calls the procedure, hence the direct call below, and CallNextHookEx gets hook handle
         // 0.
         T().Pop();
         T().Pop();
         const zev::FARPTR record = app->Alloc(sizeof(zev::MOUSEHOOKSTRUCT16));
         // From field the climb asks for panel, main and then 0: three GetParent calls, though no
         // record is left to match.
         sys().memory().WriteWord(record + zev::kMouseHookStructWindowOffset, field);
         EXPECT_EQ(Call(*app, "HOOKMOUSEPROC", sim::Word{zev::HC_ACTION}, sim::Word{WM_LBUTTONDOWN},
                        sim::Dword{record}),
                   0U);
       },
       {"UnhookWindowsHookEx(*) -> 1", "UnhookWindowsHookEx(*) -> 1", Parent(field, panel),
        Parent(panel, main), Parent(main, 0), "CallNextHookEx(0, HC_ACTION, 0x0201, *) -> 0"},
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Mark();
    step.act();
    EXPECT_TRUE(Recorded(kStory, step.rows));
    EXPECT_EQ(Arrived(), step.arrived);
  }
}

TEST_F(InputTest, PermissionWhoseNotifyWindowIsGoneStillSwallows) {
  T().Push(main, 0x0401);
  // The permission stays on the stack when its notify window is destroyed. Swallowing rests on the
  // match, not on whether the post gets through; otherwise the press would reach control.
  sys().DestroyWindow(notify);
  Mark();

  sys().Press(control, Button::Left);

  EXPECT_TRUE(Recorded(kStory, {Mouse(WM_LBUTTONDOWN, control), Parent(control, main),
                                Posted(0x0401, 0, 0, 0), Swallowed(WM_LBUTTONDOWN, control)}))
      << "nothing may arrive anywhere";
  EXPECT_TRUE(app->received().empty());
}

}  // namespace
