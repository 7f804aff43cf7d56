// How intercepted input meets the rest of Windows: a notify window whose
// queue is full, and activation by the mouse.
#include <gtest/gtest.h>

#include "tests/input/input_fixture.h"

namespace {

using sim::Button;
using zev::WM_LBUTTONDOWN;
using zev::WM_MOUSEACTIVATE;
using zevtest::InputTest;
using zevtest::Notifications;

TEST_F(InputTest, FullQueueStillSwallowsAndNothingArrives) {
  T().Push(main, 0x0401);
  constexpr zev::UINT kPaint = 0x000F;
  while (sys().PostMessage(notify, kPaint, 0, 0) != 0) {
  }
  ASSERT_EQ(T().task().queue().pending().size(), sim::MessageQueue::kDefaultCapacity);
  Mark();

  EXPECT_EQ(sys().Press(control, Button::Left), sim::Verdict::Swallowed);

  EXPECT_TRUE(Recorded(kStory, {Mouse(WM_LBUTTONDOWN, control), Parent(control, main),
                                Posted(0x0401, 0, 0, 0), Swallowed(WM_LBUTTONDOWN, control)}));
  EXPECT_TRUE(Arrived().empty());
  EXPECT_TRUE(app->received().empty());
}

TEST_F(InputTest, ClickOnAnInactiveWindowGoesThroughTheHookAsActivationFirst) {
  sys().SetActiveWindow(notify);
  T().Push(panel, 0x0401);
  Mark();

  // Nothing covers the control: the activation passes on, then the press.
  sys().Press(control, Button::Left);

  EXPECT_TRUE(Recorded(
      kStory, {Mouse(WM_MOUSEACTIVATE, control), Parent(control, main), Parent(main, 0),
               NextMouse("HC_ACTION", WM_MOUSEACTIVATE), PassedOn(WM_MOUSEACTIVATE, control),
               Received(control, WM_MOUSEACTIVATE), Mouse(WM_LBUTTONDOWN, control),
               Parent(control, main), Parent(main, 0), NextMouse("HC_ACTION", WM_LBUTTONDOWN),
               PassedOn(WM_LBUTTONDOWN, control), Received(control, WM_LBUTTONDOWN)}));
  EXPECT_EQ(sys().GetActiveWindow(), main);

  // The panel is covered: its activation is swallowed and notified, and the
  // press that came with it goes nowhere.
  sys().SetActiveWindow(notify);
  Mark();
  sys().Press(panel, Button::Left);

  EXPECT_TRUE(Recorded(kStory, {Mouse(WM_MOUSEACTIVATE, panel), Posted(0x0401),
                                Swallowed(WM_MOUSEACTIVATE, panel)}));
  EXPECT_EQ(Arrived(), (Notifications{{0x0401, 0, 0}}));
  EXPECT_EQ(sys().GetActiveWindow(), notify);
}

}  // namespace
