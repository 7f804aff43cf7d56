// Input under the lock switch: unlocked, both hooks pass everything on
// without looking; locked again, the same permissions answer. The hooks obey
// the lock as it stands when input comes, whether it was opened before they
// were installed or after.
#include <gtest/gtest.h>

#include "tests/input/input_fixture.h"

namespace {

using sim::Button;
using sim::KeyStroke;
using zev::WM_KEYDOWN;
using zev::WM_LBUTTONDOWN;
using zevtest::InputTest;
using zevtest::Notifications;

using zevtest::kVkA;

TEST_F(InputTest, UnlockedEverythingPassesOnAndLockingAgainResumesWithTheSameStack) {
  for (const bool unlockFirst : {true, false}) {
    SCOPED_TRACE(unlockFirst ? "unlocked on an empty stack, then pushed" : "pushed, then unlocked");
    if (unlockFirst) {
      Mark();
      EXPECT_EQ(T().Lock(0), 1);
      EXPECT_TRUE(Recorded(sim::kWindowsCalls, {})) << "the lock switch touched a hook";
    }
    T().Push(main, 0x0401);
    T().Push(control, 0x0402);
    if (!unlockFirst) {
      EXPECT_EQ(T().Lock(0), 1);
    }
    Mark();

    sys().Press(control, Button::Left);
    sys().Key(kVkA, KeyStroke::Down);

    EXPECT_TRUE(
        Recorded(kStory, {Mouse(WM_LBUTTONDOWN, control), NextMouse("HC_ACTION", WM_LBUTTONDOWN),
                          PassedOn(WM_LBUTTONDOWN, control), Received(control, WM_LBUTTONDOWN),
                          Keyboard(WM_KEYDOWN, main), NextKey("'A'"), PassedOn(WM_KEYDOWN, main),
                          Received(main, WM_KEYDOWN)}))
        << "unlocked, nothing may be looked up, posted or asked of Windows";
    EXPECT_TRUE(Arrived().empty());

    EXPECT_EQ(T().Lock(1), 0);
    Mark();
    sys().Press(control, Button::Left);
    sys().Key(kVkA, KeyStroke::Down);

    EXPECT_TRUE(Recorded(kStory, {Mouse(WM_LBUTTONDOWN, control), Posted(0x0402),
                                  Swallowed(WM_LBUTTONDOWN, control), Keyboard(WM_KEYDOWN, main),
                                  Active(main), Posted(0x0401), Swallowed(WM_KEYDOWN, main)}));
    EXPECT_EQ(Arrived(), (Notifications{{0x0402, 0, 0}, {0x0401, 0, 0}}));
    T().Pop();
    T().Pop();
  }
}

}  // namespace
