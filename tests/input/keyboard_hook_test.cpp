// HOOKKEYPROC: every keystroke for a watched active window is swallowed and
// notified; the lookup starts at the active window.
#include <gtest/gtest.h>

#include "tests/input/input_fixture.h"

namespace {

using sim::Button;
using sim::KeyStroke;
using zev::WM_KEYDOWN;
using zev::WM_KEYUP;
using zevtest::InputTest;
using zevtest::Notifications;

using zevtest::kVkA;

TEST_F(InputTest, PressRepeatAndReleaseEachPostANotificationAndNoneReachesTheApplication) {
  // The permission is on the active window itself, so the lookup succeeds at once and no GetParent
  // row appears.
  T().Push(main, 0x0401, 5, 0x00050005);
  Mark();

  for (const KeyStroke stroke : {KeyStroke::Down, KeyStroke::Repeat, KeyStroke::Up}) {
    EXPECT_EQ(sys().Key(kVkA, stroke), sim::Verdict::Swallowed);
  }

  // Four rows for each stroke. Down and Repeat both arrive as WM_KEYDOWN, so the first two groups
  // are equal.
  EXPECT_TRUE(Recorded(
      kStory, {Keyboard(WM_KEYDOWN, main), Active(main), Posted(0x0401, 5, 0x50005),
               Swallowed(WM_KEYDOWN, main), Keyboard(WM_KEYDOWN, main), Active(main),
               Posted(0x0401, 5, 0x50005), Swallowed(WM_KEYDOWN, main), Keyboard(WM_KEYUP, main),
               Active(main), Posted(0x0401, 5, 0x50005), Swallowed(WM_KEYUP, main)}));
  // Parentheses choose the count constructor: three equal notifications, one for each stroke.
  EXPECT_EQ(Arrived(), Notifications(3, {0x0401, 5, 0x00050005}));
  EXPECT_TRUE(app->received().empty());
}

TEST_F(InputTest, PermissionOnAChildControlCatchesItsClicksButNotTheKeysTypedIntoIt) {
  // The key lookup starts at main and climbs through parents. The control lies below main, so its
  // permission is never met.
  T().Push(control, 0x0401);
  Mark();

  sys().Click(control, Button::Left);
  sys().Key(kVkA, KeyStroke::Down);

  const zev::UINT down = zev::WM_LBUTTONDOWN;
  const zev::UINT up = zev::WM_LBUTTONUP;
  // Of the click only the press is looked up and swallowed; the release goes to the control
  // without a GetParent call. The key asks for main's parent, gets 0 and passes on.
  EXPECT_TRUE(Recorded(
      kStory, {Mouse(down, control), Posted(0x0401), Swallowed(down, control), Mouse(up, control),
               NextMouse("HC_ACTION", up), PassedOn(up, control), Received(control, up),
               Keyboard(WM_KEYDOWN, main), Active(main), Parent(main, 0), NextKey("'A'"),
               PassedOn(WM_KEYDOWN, main), Received(main, WM_KEYDOWN)}));
  EXPECT_EQ(Arrived(), (Notifications{{0x0401, 0, 0}}));
}

TEST_F(InputTest, WithNoActiveWindowEveryKeyPassesOn) {
  T().Push(main, 0x0401);
  // The permission on main stays in place, so only the missing active window can let the keys
  // through.
  sys().SetActiveWindow(0);
  Mark();

  sys().Key(kVkA, KeyStroke::Down, app);
  sys().Key(kVkA, KeyStroke::Up, app);

  // GetActiveWindow gives 0, so there is nothing to climb from: no GetParent and no PostMessage
  // row.
  EXPECT_TRUE(
      Recorded(kStory, {Keyboard(WM_KEYDOWN, 0), Active(0), NextKey("'A'"), PassedOn(WM_KEYDOWN, 0),
                        Keyboard(WM_KEYUP, 0), Active(0), NextKey("'A'"), PassedOn(WM_KEYUP, 0)}));
  EXPECT_TRUE(Arrived().empty());
}

}  // namespace
