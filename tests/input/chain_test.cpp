// Passing on: another program's hooks behind the library's get the stored
// handle's successor call with the arguments as they came, and what they
// return comes back unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "tests/input/input_fixture.h"

namespace {

using zevtest::Far;
using zevtest::Hex8;
using zevtest::InputTest;

// One call as the bystander's hook saw it. The defaulted comparison lets whole vectors be
// compared, so the number, order and arguments of the calls are checked together.
struct HookCall {
  zev::INT16 code;
  zev::WPARAM wParam;
  zev::LPARAM lParam;
  bool operator==(const HookCall&) const = default;
};

TEST_F(InputTest, HookBehindOursGetsTheArgumentsUnchangedAndItsResultIsReturned) {
  sim::Task& bystander = sys().CreateTask("BYSTANDER");
  std::vector<HookCall> mouseCalls;
  std::vector<HookCall> keyCalls;
  // The hook outlives this call: it refers to the caller's vector, which has to stay alive while
  // hooks can run, and keeps its own copy of result.
  const auto install = [&](zev::INT16 type, std::vector<HookCall>& calls, zev::LRESULT result) {
    const zev::FARPROC proc = sim::RegisterHookProc(
        bystander.owner(), "BYSTANDER.HOOK",
        [&calls, result](sim::Task&, zev::INT16 code, zev::WPARAM wParam, zev::LPARAM lParam) {
          calls.push_back({code, wParam, lParam});
          return result;
        });
    ASSERT_NE(sys().SetWindowsHookEx(type, proc, bystander.instance(), 0), 0U);
  };
  // The two results differ, so a mix-up of the chains would show, and both have bits set in each
  // 16-bit half, so a lost half would show too.
  install(zev::WH_MOUSE, mouseCalls, 0x12345678);
  install(zev::WH_KEYBOARD, keyCalls, 0x7EADBEEF);
  T().Push(control, 0x0401);  // the library's hooks go in front
  // Read only after the push, which installs the hooks; the expected rows below need these
  // handles.
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  ASSERT_NE(mouse, keyboard);

  // The hook gets the mouse record as a far address in lParam, so it has to lie in simulated
  // memory. Only its window field is filled in.
  const zev::FARPTR record = app->Alloc(sizeof(zev::MOUSEHOOKSTRUCT16));
  sys().memory().WriteWord(record + zev::kMouseHookStructWindowOffset, main);
  const auto lParam = static_cast<zev::LPARAM>(record);
  Mark();

  EXPECT_EQ(sys().CallHooks(*app, zev::WH_MOUSE, zev::HC_ACTION, zev::WM_LBUTTONUP, lParam),
            0x12345678);
  // A press, unlike the release above, is looked up: main is not watched and GetParent gives 0, so
  // the search ends and the call is passed on.
  EXPECT_EQ(sys().CallHooks(*app, zev::WH_MOUSE, zev::HC_ACTION, zev::WM_LBUTTONDOWN, lParam),
            0x12345678);
  // With HC_NOREMOVE the hook passes the key on without asking for the active window, so no such
  // row is expected.
  EXPECT_EQ(sys().CallHooks(*app, zev::WH_KEYBOARD, zev::HC_NOREMOVE, 0x41, 0x001E0001),
            0x7EADBEEF);

  EXPECT_TRUE(Recorded(
      sim::kWindowsCalls | sim::kExportCalls,
      {"> HOOKMOUSEPROC(HC_ACTION, WM_LBUTTONUP, " + Far(record) + ") from Windows",
       "CallNextHookEx(" + Hex8(mouse) + ", HC_ACTION, WM_LBUTTONUP, " + Far(record) +
           ") -> 0x12345678",
       "< HOOKMOUSEPROC -> 0x12345678",
       "> HOOKMOUSEPROC(HC_ACTION, WM_LBUTTONDOWN, " + Far(record) + ") from Windows",
       Parent(main, 0),
       "CallNextHookEx(" + Hex8(mouse) + ", HC_ACTION, WM_LBUTTONDOWN, " + Far(record) +
           ") -> 0x12345678",
       "< HOOKMOUSEPROC -> 0x12345678", "> HOOKKEYPROC(HC_NOREMOVE, 'A', 0x001E0001) from Windows",
       "CallNextHookEx(" + Hex8(keyboard) + ", HC_NOREMOVE, 'A', 0x001E0001) -> 0x7EADBEEF",
       "< HOOKKEYPROC -> 0x7EADBEEF"}));
  // The leading 0 is HC_ACTION.
  EXPECT_EQ(mouseCalls, (std::vector<HookCall>{{0, zev::WM_LBUTTONUP, lParam},
                                               {0, zev::WM_LBUTTONDOWN, lParam}}));
  EXPECT_EQ(keyCalls, (std::vector<HookCall>{{zev::HC_NOREMOVE, 0x41, 0x001E0001}}));
}

}  // namespace
