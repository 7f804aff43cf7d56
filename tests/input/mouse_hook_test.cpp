// HOOKMOUSEPROC over its message table, hook codes, and hook records it
// cannot read.
#include <gtest/gtest.h>

#include "tests/input/input_fixture.h"

namespace {

using zev::UINT;
using zevtest::Hex4;
using zevtest::Hex8;
using zevtest::InputTest;
using zevtest::Notifications;

// Each test starts with one permission on the stack, message 0x0401 for main. Mark comes after the
// push, so the push is not among the rows a test checks. A press on control needs one GetParent to
// reach the watched window.
class MouseHookTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    T().Push(main, 0x0401);
    Mark();
  }

  // A MOUSEHOOKSTRUCT in APP's memory naming `hwnd`.
  zev::FARPTR HookRecord(zev::HWND hwnd) {
    const zev::FARPTR at = app->Alloc(sizeof(zev::MOUSEHOOKSTRUCT16));
    sys().memory().WriteWord(at + zev::kMouseHookStructWindowOffset, hwnd);
    return at;
  }
  // The lParam Windows gave the library's mouse hook in the last call.
  zev::DWORD LastHookLParam() {
    // Windows chooses the record's address, so an expected row cannot name it in advance. The
    // search covers the whole recording, not just the part since Mark, and runs backwards so that
    // the newest call wins; ask only after the message has been delivered. Without such a call the
    // answer is 0.
    const std::vector<const sim::Record*> calls = sys().recorder().Since(0, sim::kExportCalls);
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      // The arguments are the code, the message and the lParam, so index 2 is the lParam.
      if ((*it)->kind == sim::RecordKind::ExportEnter && (*it)->ordinal == 4) {
        return (*it)->Arg32(2);
      }
    }
    return 0;
  }
  // Reads the hook handle at the moment of the call, so the row must be built while the hook is
  // still installed.
  std::string Next(zev::INT16 code, UINT msg, zev::DWORD lParam) {
    return "CallNextHookEx(" + Hex8(zev::g_state.hhkMouse) + ", " + trace::HookCodeName(code) +
           ", " + sim::MessageName(msg) + ", " + zevtest::Far(lParam) + ") -> 0";
  }
};

TEST_F(MouseHookTest, EveryInterceptedMessageIsSwallowedAndNotifiedOnce) {
  const UINT intercepted[] = {
      zev::WM_MOUSEACTIVATE,   zev::WM_NCLBUTTONDOWN,   zev::WM_NCLBUTTONDBLCLK,
      zev::WM_NCRBUTTONDOWN,   zev::WM_NCRBUTTONDBLCLK, zev::WM_NCMBUTTONDOWN,
      zev::WM_NCMBUTTONDBLCLK, zev::WM_LBUTTONDOWN,     zev::WM_LBUTTONDBLCLK,
      zev::WM_RBUTTONDOWN,     zev::WM_RBUTTONDBLCLK,   zev::WM_MBUTTONDOWN,
      zev::WM_MBUTTONDBLCLK,
  };
  for (const UINT msg : intercepted) {
    SCOPED_TRACE(sim::MessageName(msg));
    Mark();
    EXPECT_EQ(sys().MouseMessage(control, msg), sim::Verdict::Swallowed);
    EXPECT_TRUE(Recorded(kStory, {Mouse(msg, control), Parent(control, main), Posted(0x0401),
                                  Swallowed(msg, control)}));
    EXPECT_EQ(Arrived(), (Notifications{{0x0401, 0, 0}}));
  }
  EXPECT_TRUE(app->received().empty());
}

TEST_F(MouseHookTest, ReleasesMovesAndOtherMessagesPassOnUntouched) {
  const UINT passed[] = {
      zev::WM_LBUTTONUP,
      zev::WM_RBUTTONUP,
      zev::WM_MBUTTONUP,
      zev::WM_NCLBUTTONUP,
      zev::WM_NCRBUTTONUP,
      zev::WM_NCMBUTTONUP,
      zev::WM_MOUSEMOVE,
      zev::WM_NCMOUSEMOVE,
      0x0020,
      0x00AA,
      0x020A,
      0x0401,
  };
  for (const UINT msg : passed) {
    SCOPED_TRACE(sim::MessageName(msg));
    Mark();
    EXPECT_EQ(sys().MouseMessage(control, msg), sim::Verdict::PassedOn);
    // There is no Parent row: these messages go on before any window lookup, although main above
    // control has a permission.
    EXPECT_TRUE(Recorded(kStory, {Mouse(msg, control), Next(0, msg, LastHookLParam()),
                                  PassedOn(msg, control), Received(control, msg)}));
  }
  EXPECT_TRUE(Arrived().empty());
}

TEST_F(MouseHookTest, PeekedPressIsNotifiedOnlyWhenItIsRemoved) {
  // A task that peeks first makes the hook see one input twice, with HC_NOREMOVE and then with
  // HC_ACTION. Notifying on both would post two messages for one press.
  app->SetPeeksFirst(true);

  sys().Click(control, sim::Button::Left);

  const UINT down = zev::WM_LBUTTONDOWN;
  const UINT up = zev::WM_LBUTTONUP;
  // The press has one CallNextHookEx row, because its HC_ACTION call is swallowed, while the
  // release has two, one for each code.
  EXPECT_TRUE(Recorded(
      kStory, {Mouse(down, control), "CallNextHookEx(*, HC_NOREMOVE, WM_LBUTTONDOWN, *) -> *",
               Parent(control, main), Posted(0x0401), Swallowed(down, control), Mouse(up, control),
               "CallNextHookEx(*, HC_NOREMOVE, WM_LBUTTONUP, *) -> *",
               "CallNextHookEx(*, HC_ACTION, WM_LBUTTONUP, *) -> *", PassedOn(up, control),
               Received(control, up)}));
  EXPECT_EQ(Arrived(), (Notifications{{0x0401, 0, 0}}));
}

// A window that takes double-clicks gets the second press as a double-click
// message, any other as a plain press: either way each press is notified and
// both releases pass on.
TEST_F(MouseHookTest, DoubleClickPostsOneNotificationPerPressHoweverTheSecondPressComes) {
  const UINT down = zev::WM_LBUTTONDOWN;
  const UINT up = zev::WM_LBUTTONUP;
  for (const UINT second : {zev::WM_LBUTTONDBLCLK, zev::WM_LBUTTONDOWN}) {
    SCOPED_TRACE(sim::MessageName(second));
    Mark();
    for (const UINT msg : {down, up, second, up}) {
      sys().MouseMessage(control, msg);
    }
    // Both releases are matched against the lParam of the last hook call, so the rows also expect
    // the same record address for each.
    EXPECT_TRUE(Recorded(
        kStory,
        {Mouse(down, control), Parent(control, main), Posted(0x0401), Swallowed(down, control),
         Mouse(up, control), Next(0, up, LastHookLParam()), PassedOn(up, control),
         Received(control, up), Mouse(second, control), Parent(control, main), Posted(0x0401),
         Swallowed(second, control), Mouse(up, control), Next(0, up, LastHookLParam()),
         PassedOn(up, control), Received(control, up)}));
    EXPECT_EQ(Arrived(), Notifications(2, {0x0401, 0, 0}));
  }
}

TEST_F(MouseHookTest, NegativeCodesPassOnAtOnce) {
  // The record is readable and names the watched main, so with HC_ACTION the press would be
  // swallowed; only the negative code makes it pass.
  const zev::FARPTR record = HookRecord(main);
  for (const zev::INT16 code : {zev::INT16{-1}, zev::INT16{-32768}}) {
    SCOPED_TRACE(code);
    Mark();
    EXPECT_EQ(sys().CallHooks(*app, zev::WH_MOUSE, code, zev::WM_LBUTTONDOWN,
                              static_cast<zev::LPARAM>(record)),
              0);
    EXPECT_TRUE(Recorded(kStory, {Next(code, zev::WM_LBUTTONDOWN, record)}));
  }
}

// Any program may call the hook procedure; a record it cannot read passes on.
TEST_F(MouseHookTest, HookRecordThatCannotBeReadPassesOn) {
  sim::Task& ended = sys().CreateTask("ENDED");
  const zev::FARPTR stale = ended.Alloc(sizeof(zev::MOUSEHOOKSTRUCT16));
  sys().EndTask(ended);
  // The window field starts 4 bytes into the record and is 2 bytes wide. A record at end - 4 puts
  // it at end, the first byte outside; one at end - 6 puts it at end - 2, the last word inside.
  const auto end = static_cast<zev::WORD>(sim::Task::kDataBytes);
  const struct {
    const char* what;
    zev::FARPTR lParam;
  } cases[] = {
      {"null", 0},
      {"freed segment", stale},
      {"window field past the end of its segment",
       zev::MakeFarPtr(app->dataSelector(), static_cast<zev::WORD>(end - 4))},
      {"offset past the end of its segment", zev::MakeFarPtr(app->dataSelector(), 0xFFFE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mark();
    EXPECT_EQ(sys().CallHooks(*app, zev::WH_MOUSE, zev::HC_ACTION, zev::WM_LBUTTONDOWN,
                              static_cast<zev::LPARAM>(c.lParam)),
              0);
    // No lookup and no post, and the unread pointer is handed on unchanged.
    EXPECT_TRUE(Recorded(kStory, {Next(zev::HC_ACTION, zev::WM_LBUTTONDOWN, c.lParam)}));
  }

  // Six bytes before the end, the window field still lies inside.
  const zev::FARPTR last = zev::MakeFarPtr(app->dataSelector(), static_cast<zev::WORD>(end - 6));
  sys().memory().WriteWord(last + zev::kMouseHookStructWindowOffset, main);
  Mark();
  // The fields after the window run past the segment here, so the hook may require only the window
  // field to be readable.
  EXPECT_EQ(sys().CallHooks(*app, zev::WH_MOUSE, zev::HC_ACTION, zev::WM_LBUTTONDOWN,
                            static_cast<zev::LPARAM>(last)),
            1);
  EXPECT_TRUE(Recorded(kStory, {Posted(0x0401)}));
}

}  // namespace
