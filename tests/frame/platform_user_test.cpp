// The simulated user side: windows and their handles, queues, SendMessage,
// input through the hook chains, WinExec and wsprintf.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "frame/windows_services.h"
#include "tests/support/fixtures.h"

namespace {

using sim::Area;
using sim::Button;
using sim::KeyStroke;
using sim::Verdict;
using zev::HWND;
using zev::LPARAM;
using zev::LRESULT;
using zev::UINT;
using zev::WORD;
using zev::WPARAM;

// Gives each test two running tasks, so that it can tell what belongs to one from what belongs to
// the other. The pointers stay usable after EndTask, and tests rely on that to ask an ended task
// for its state.
class UserTest : public zevtest::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    app = &sys().CreateTask("APP");
    other = &sys().CreateTask("OTHER");
  }
  sim::Task* app = nullptr;
  sim::Task* other = nullptr;
};

TEST_F(UserTest, HandlesAreTheLowestFreeValueAndComeBackAfterDestroy) {
  // A chain of three, a over b over c, and a separate top-level window of the other task.
  const HWND a = sys().CreateWindow(*app);
  const HWND b = sys().CreateWindow(*app, a);
  const HWND c = sys().CreateWindow(*app, b);
  const HWND d = sys().CreateWindow(*other);
  EXPECT_EQ(a, sim::WindowTable::kFirstHandle);
  EXPECT_EQ(sys().GetParent(c), b);
  EXPECT_EQ(sys().GetParent(b), a);
  EXPECT_EQ(sys().GetParent(a), 0);

  EXPECT_TRUE(sys().DestroyWindow(b));  // and its child c
  EXPECT_EQ(sys().IsWindow(b), 0);
  EXPECT_EQ(sys().IsWindow(c), 0);
  EXPECT_EQ(sys().IsWindow(a), 1);
  EXPECT_EQ(sys().GetParent(c), 0) << "a gone window has no parent";
  EXPECT_FALSE(sys().DestroyWindow(b));

  // Destroying b freed two values, b and c. They are given out lowest first, to any task, and only
  // then does the table go on past d.
  EXPECT_EQ(sys().CreateWindow(*other), b) << "the lowest free value is given again";
  EXPECT_EQ(sys().CreateWindow(*other), c);
  EXPECT_GT(sys().CreateWindow(*other), d);
  // The last argument asks for one particular handle. A handle in use is refused with an
  // exception, since two windows can't share it.
  EXPECT_EQ(sys().CreateWindow(*app, 0, 0, "asked", 0x0F00), 0x0F00);
  EXPECT_THROW(sys().CreateWindow(*app, 0, 0, "taken", a), std::invalid_argument);
}

TEST_F(UserTest, EndedTaskLosesItsWindowsAndItsQueue) {
  const HWND mine = sys().CreateWindow(*app);
  const HWND theirs = sys().CreateWindow(*other);
  sys().SetActiveWindow(mine);
  // Left unread on purpose, so that the empty queue at the end shows that the task's messages went
  // with it.
  sys().PostMessage(mine, 0x400, 0, 0);
  sys().EndTask(*app);
  EXPECT_EQ(sys().IsWindow(mine), 0);
  EXPECT_EQ(sys().IsWindow(theirs), 1);
  EXPECT_EQ(sys().GetActiveWindow(), theirs) << "the window below the one that went";
  EXPECT_TRUE(app->queue().Empty());
}

// Windows activates another top-level window when the active one goes: the
// next one below it, where a new window and an activated one go on top.
TEST_F(UserTest, DestroyingTheActiveWindowActivatesTheNextOneBelow) {
  // Each new top-level window goes on top, so after these three the order from the top is dialog,
  // middle, bottom.
  const HWND bottom = sys().CreateWindow(*app);
  const HWND middle = sys().CreateWindow(*other);
  const HWND dialog = sys().CreateWindow(*app);
  const HWND button = sys().CreateWindow(*app, dialog);
  sys().SetActiveWindow(bottom);  // now on top: bottom, dialog, middle
  sys().SetActiveWindow(button);  // its top-level window: dialog, bottom, middle
  EXPECT_EQ(sys().GetActiveWindow(), dialog);
  EXPECT_TRUE(sys().DestroyWindow(button));
  EXPECT_EQ(sys().GetActiveWindow(), dialog) << "a child going leaves the activation";
  EXPECT_TRUE(sys().DestroyWindow(dialog));
  EXPECT_EQ(sys().GetActiveWindow(), bottom);
  EXPECT_TRUE(sys().DestroyWindow(middle));
  EXPECT_EQ(sys().GetActiveWindow(), bottom) << "only the active window going moves it";
  EXPECT_TRUE(sys().DestroyWindow(bottom));
  EXPECT_EQ(sys().GetActiveWindow(), 0) << "no window is left to activate";
}

TEST_F(UserTest, QueueHoldsEightMessagesAndPostToAGoneWindowFails) {
  const HWND w = sys().CreateWindow(*app);
  for (WORD i = 0; i < 8; ++i) {
    EXPECT_EQ(sys().PostMessage(w, 0x400, i, i), 1) << i;
  }
  EXPECT_EQ(sys().PostMessage(w, 0x400, 8, 8), 0) << "the ninth message";
  EXPECT_EQ(sys().PumpMessages(*app), 8U);
  ASSERT_EQ(app->received().size(), 8U);
  // The eighth message still carries 7, so the refused ninth neither replaced it nor pushed out an
  // older one.
  EXPECT_EQ(app->received()[7], (sim::Received{{w, 0x400, 7, 7}, sim::Delivery::Posted}));
  EXPECT_EQ(sys().PostMessage(w, 0x400, 9, 9), 1) << "room again after the drain";

  sys().DestroyWindow(w);
  EXPECT_EQ(sys().PostMessage(w, 0x400, 0, 0), 0);
  app->ClearReceived();
  // Message 9 was posted while the window still existed. The pump takes it off the queue and
  // counts it, but has no window to give it to.
  EXPECT_EQ(sys().PumpMessages(*app), 1U);
  EXPECT_TRUE(app->received().empty()) << "a message for a gone window was dispatched";
}

TEST_F(UserTest, SendMessageRunsTheProcedureInItsOwnTaskAndReturnsItsReply) {
  sim::Task* ranIn = nullptr;
  std::string text;
  const zev::FARPROC proc = sim::RegisterWndProc(
      app->owner(), "AppWndProc",
      [&](sim::Task& running, HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
        ranIn = sys().CurrentTask();
        EXPECT_EQ(&running, app);
        text = sys().memory().ReadString(static_cast<zev::FARPTR>(lParam));
        // The message number is in the low word and a marker in the high one, so 0x12340401 at the
        // caller shows that all 32 bits of the reply come back.
        return static_cast<LRESULT>(0x12340000 | msg);
      });
  const HWND w = sys().CreateWindow(*app, 0, proc);
  const zev::FARPTR lesson = other->PutString("from the other task");

  // Makes OTHER the running task for the rest of the test. SendMessage must switch to APP for the
  // window procedure and back again before it returns.
  sim::RunningIn caller(*other);
  EXPECT_EQ(sys().SendMessage(w, 0x0401, 0, static_cast<LPARAM>(lesson)), 0x12340401);
  EXPECT_EQ(ranIn, app);
  EXPECT_EQ(sys().CurrentTask(), other);
  EXPECT_EQ(text, "from the other task") << "every task reaches every far pointer";
  EXPECT_EQ(sys().SendMessage(0x7FF0, 0x0401, 0, 0), 0) << "no such window";
}

// A task that ends itself while it handles a sent message replies first and
// ends as its window procedure returns; one that is not running ends at once.
TEST_F(UserTest, TaskThatEndsItselfEndsWhenItsLastCallReturns) {
  const zev::FARPROC proc = sim::RegisterWndProc(
      app->owner(), "AppWndProc", [&](sim::Task& running, HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        // The procedure is still running on behalf of APP here, so the task may only be marked to
        // end. Ending it at once would take away its windows and memory in the middle of the call.
        sys().ExitTask(running);
        EXPECT_TRUE(running.alive()) << "it ended under its own window procedure";
        return 7;
      });
  const HWND w = sys().CreateWindow(*app, 0, proc);

  sim::RunningIn caller(*other);
  // The reply, 7, arrives although the task that gave it is gone by the time the call returns.
  EXPECT_EQ(sys().SendMessage(w, 0x0401, 0, 0), 7);
  EXPECT_FALSE(app->alive());
  EXPECT_EQ(sys().IsWindow(w), 0);
  EXPECT_EQ(sys().CurrentTask(), other);

  sim::Task& idle = sys().CreateTask("IDLE");
  sys().ExitTask(idle);
  EXPECT_FALSE(idle.alive());
}

// A program's mouse hook that notes what it is given and lets everything pass.
class InputTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    const zev::FARPROC proc = sim::RegisterHookProc(
        other->owner(), "Watcher",
        [this](sim::Task& running, zev::INT16 code, WPARAM wParam, LPARAM lParam) -> LRESULT {
          HWND target = 0;
          const bool readable = zev::win::MouseHookWindow(lParam, target);
          // One line per call, such as "0 WM_LBUTTONDOWN <hwnd> in APP". The suffix appears if the
          // structure can't be read or isn't in the data segment of the running task, so a test
          // that compares whole lines checks that as well.
          seen.push_back(std::to_string(code) + " " + sim::MessageName(wParam) + " " +
                         zevtest::Hex4(target) + " in " + running.name() +
                         (readable && zev::SelectorOf(static_cast<zev::FARPTR>(lParam)) ==
                                          running.dataSelector()
                              ? ""
                              : " (struct not in the task's memory)"));
          // A non-zero result swallows the message. The hook doesn't call CallNextHookEx, so a
          // mouse hook installed before it would see nothing.
          return swallow.count(static_cast<UINT>(wParam)) != 0 ? 1 : 0;
        });
    // Installed for no particular task, so OTHER's hook also sees the input of APP and runs there.
    mouseHook = sys().SetWindowsHookEx(zev::WH_MOUSE, proc, other->instance(), 0);
    top = sys().CreateWindow(*app, 0, 0, "top");
    child = sys().CreateWindow(*app, top, 0, "child");
  }
  std::vector<std::string> seen;
  // Messages to swallow, looked up at each call, so a test may change the set between two inputs.
  std::set<UINT> swallow;
  zev::HHOOK mouseHook = 0;
  HWND top = 0;
  HWND child = 0;
};

TEST_F(InputTest, ClickOnAnInactiveWindowActivatesFirst) {
  // Creating the windows activated neither of them, so the press has to bring its top-level window
  // forward first.
  sys().Click(child, Button::Left);
  const std::string c = zevtest::Hex4(child);
  EXPECT_TRUE(zevtest::SequenceIs(
      seen, {"0 WM_MOUSEACTIVATE " + c + " in APP", "0 WM_LBUTTONDOWN " + c + " in APP",
             "0 WM_LBUTTONUP " + c + " in APP"}));
  EXPECT_EQ(sys().GetActiveWindow(), top);
  // Each message finishes its way through the hook and to the window before the next one begins:
  // input, verdict, delivery, three times over.
  EXPECT_TRUE(zevtest::RecordedSince(
      0, sim::kEvents,
      {"input mouse WM_MOUSEACTIVATE * for " + c, "passed on WM_MOUSEACTIVATE for " + c,
       c + " received WM_MOUSEACTIVATE * [input]", "input mouse WM_LBUTTONDOWN * for " + c,
       "passed on WM_LBUTTONDOWN for " + c, c + " received WM_LBUTTONDOWN * [input]",
       "input mouse WM_LBUTTONUP * for " + c, "passed on WM_LBUTTONUP for " + c,
       c + " received WM_LBUTTONUP * [input]"}));

  seen.clear();
  sys().Press(top, Button::Right, Area::NonClient);
  EXPECT_TRUE(zevtest::SequenceIs(seen, {"0 WM_NCRBUTTONDOWN " + zevtest::Hex4(top) + " in APP"}))
      << "an active window is not activated again";
}

TEST_F(InputTest, SwallowedMessagesNeverReachTheWindow) {
  // A double click is down, up, double-click, up. Only the first is swallowed, as the second press
  // comes as WM_LBUTTONDBLCLK, a message of its own.
  swallow = {zev::WM_LBUTTONDOWN};
  sys().SetActiveWindow(top);
  sys().DoubleClick(child, Button::Left);
  std::vector<std::string> received;
  for (const sim::Received& r : app->received()) {
    received.push_back(sim::MessageName(r.message.msg));
  }
  EXPECT_TRUE(zevtest::SequenceIs(received, {"WM_LBUTTONUP", "WM_LBUTTONDBLCLK", "WM_LBUTTONUP"}));

  app->ClearReceived();
  swallow = {zev::WM_MOUSEACTIVATE};
  // With no active window the next press starts with WM_MOUSEACTIVATE again. Swallowing that ends
  // the whole press: no activation and no button message.
  sys().SetActiveWindow(0);
  EXPECT_EQ(sys().Press(child, Button::Left), Verdict::Swallowed);
  EXPECT_TRUE(app->received().empty()) << "a swallowed activation lets the press through";
  EXPECT_EQ(sys().GetActiveWindow(), 0);
}

TEST_F(InputTest, PeekingTaskShowsEachMessageFirstWithHcNoRemove) {
  sys().SetActiveWindow(top);
  app->SetPeeksFirst(true);
  sys().MouseMove(child);
  const std::string c = zevtest::Hex4(child);
  // One move gives two hook calls, first with code 3 (HC_NOREMOVE) for the peek and then with 0
  // (HC_ACTION) for the removal. A hook that counts messages must look at the code.
  EXPECT_TRUE(zevtest::SequenceIs(
      seen, {"3 WM_MOUSEMOVE " + c + " in APP", "0 WM_MOUSEMOVE " + c + " in APP"}));
}

TEST_F(InputTest, KeystrokesGoToTheActiveWindowsTask) {
  std::vector<std::string> keys;
  const zev::FARPROC proc = sim::RegisterHookProc(
      {sim::OwnerKind::System, 0}, "Keys",
      [&](sim::Task& running, zev::INT16 code, WPARAM vk, LPARAM data) -> LRESULT {
        keys.push_back(std::to_string(code) + " " + zevtest::Hex4(vk) + " " +
                       zevtest::Hex8(static_cast<unsigned long>(static_cast<zev::DWORD>(data))) +
                       " in " + running.name());
        return 0;
      });
  sys().SetWindowsHookEx(zev::WH_KEYBOARD, proc, 0, 0);
  sys().SetActiveWindow(child);
  EXPECT_EQ(sys().GetActiveWindow(), top) << "the active window is a top-level window";
  sys().Key('A', KeyStroke::Down);
  sys().Key('A', KeyStroke::Repeat);
  sys().Key('A', KeyStroke::Up);
  sys().SetActiveWindow(0);
  // With no active window to tell whose input it is, the task must be named; without one, Key
  // throws. The hook still sees this key, in OTHER, but no window receives it.
  sys().Key('B', KeyStroke::Down, other);
  EXPECT_THROW(sys().Key('B', KeyStroke::Down), std::invalid_argument);
  // The low word is the repeat count, 1, and the byte above it the scan code, for which the
  // simulation uses the key's own value. Bit 30 says that the key was already down and bit 31 that
  // it is being released: a press has neither, a repeat adds 0x40000000, a release adds both,
  // 0xC0000000.
  EXPECT_TRUE(
      zevtest::SequenceIs(keys, {"0 0x0041 0x00410001 in APP", "0 0x0041 0x40410001 in APP",
                                 "0 0x0041 0xC0410001 in APP", "0 0x0042 0x00420001 in OTHER"}));
  ASSERT_EQ(app->received().size(), 3U);
  EXPECT_EQ(app->received()[2].message.msg, zev::WM_KEYUP);
  EXPECT_EQ(app->received()[2].message.hwnd, top);
  EXPECT_TRUE(other->received().empty()) << "a key with no active window reached a window";
}

TEST_F(InputTest, F10AndKeysWithAltHeldAreSystemKeys) {
  constexpr zev::WORD kAlt = 0x12;
  constexpr zev::WORD kControl = 0x11;
  constexpr zev::WORD kF10 = 0x79;
  struct Case {
    std::string what;
    std::vector<std::pair<zev::WORD, KeyStroke>> keys;
    std::vector<std::string> messages;  // what the active window receives
  };
  // 0x0100 and 0x0101 are WM_KEYDOWN and WM_KEYUP, 0x0104 and 0x0105 their system forms. Held keys
  // are remembered from one stroke to the next, so every case must release what it pressed or it
  // would change the cases after it.
  const std::vector<Case> cases = {
      {"a letter", {{'A', KeyStroke::Down}, {'A', KeyStroke::Up}}, {"0x0100", "0x0101"}},
      {"F10", {{kF10, KeyStroke::Down}, {kF10, KeyStroke::Up}}, {"0x0104", "0x0105"}},
      {"ALT alone",
       {{kAlt, KeyStroke::Down}, {kAlt, KeyStroke::Repeat}, {kAlt, KeyStroke::Up}},
       {"0x0104", "0x0104", "0x0105"}},
      {"ALT+A: the letter is a system key, ALT's release is not",
       {{kAlt, KeyStroke::Down},
        {'A', KeyStroke::Down},
        {'A', KeyStroke::Up},
        {kAlt, KeyStroke::Up}},
       {"0x0104", "0x0104", "0x0105", "0x0101"}},
      {"CTRL+ALT+A: no system keys at all",
       {{kControl, KeyStroke::Down},
        {kAlt, KeyStroke::Down},
        {'A', KeyStroke::Down},
        {'A', KeyStroke::Up},
        {kAlt, KeyStroke::Up},
        {kControl, KeyStroke::Up}},
       {"0x0100", "0x0100", "0x0100", "0x0101", "0x0101", "0x0101"}},
  };
  sys().SetActiveWindow(top);
  for (const Case& c : cases) {
    // Messages pile up over the cases, so each one compares only those that arrived after this
    // point.
    const std::size_t from = app->received().size();
    for (const auto& [vk, stroke] : c.keys) {
      sys().Key(vk, stroke);
    }
    std::vector<std::string> got;
    for (std::size_t i = from; i < app->received().size(); ++i) {
      got.push_back(zevtest::Hex4(app->received()[i].message.msg));
    }
    EXPECT_EQ(got, c.messages) << c.what;
  }
}

TEST_F(UserTest, WinExecStartsAKnownProgramAtOnceWithItsCommandLine) {
  std::vector<std::string> starts;
  // The program's start routine runs inside WinExec, as the new task, so all its effects can be
  // checked as soon as the call returns.
  sys().RegisterProgram("DURIZUZ.EXE", [&](sim::Task& task, zev::FARPTR args, UINT show) {
    starts.push_back(task.ReadString(args) + " show " + std::to_string(show));
    EXPECT_EQ(sys().CurrentTask(), &task);
    sys().CreateWindow(task, 0, 0, "tutor");
  });
  // Lower case and a missing extension still find DURIZUZ.EXE, and both spaces before the argument
  // are dropped. The record of the start keeps the command line exactly as it was given.
  const UINT started = sys().WinExec("durizuz  \"a lesson\"", zev::SW_SHOW);
  // WinExec returns the new instance, and values below 32 are error codes.
  EXPECT_GE(started, 32U);
  EXPECT_TRUE(zevtest::SequenceIs(starts, {"\"a lesson\" show 5"}));
  ASSERT_EQ(sys().started().size(), 1U);
  EXPECT_EQ(sys().started()[0].fileName, "DURIZUZ.EXE");
  EXPECT_EQ(sys().started()[0].commandLine, "durizuz  \"a lesson\"");
  sim::Task* task = sys().FindTask(sys().started()[0].task);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->instance(), started);
  EXPECT_EQ(sys().windows().OwnedBy(task->handle()).size(), 1U);

  const UINT again = sys().WinExec("C:\\TUTOR\\DURIZUZ.EXE", 3);
  EXPECT_GE(again, 32U);
  EXPECT_NE(again, started) << "each start is a new instance";
  // An unregistered name, an empty line, blanks alone and a wrong extension all count as a file
  // not found. None adds to the list of starts, which stays at two.
  for (const char* unknown : {"NOTEPAD.EXE x", "", "   ", "DURIZUZ.COM \"x\""}) {
    EXPECT_EQ(sys().WinExec(unknown, zev::SW_SHOW), sim::kExecFileNotFound) << unknown;
  }
  EXPECT_EQ(sys().started().size(), 2U);
}

TEST_F(UserTest, WsprintfReadsTheTextThroughItsFarPointerAndNeverAsAFormat) {
  struct Row {
    const char* format;
    const char* text;
    const char* out;
  };
  // The text "50%s %d" comes out unchanged: only the format is scanned for %, and what is inserted
  // is not scanned again. In the format itself %% gives a single %.
  for (const Row& row :
       {Row{"DURIZUZ.EXE \"%s\"", "lesson", "DURIZUZ.EXE \"lesson\""}, Row{"%s", "", ""},
        Row{"100%% %s", "50%s %d", "100% 50%s %d"}, Row{"no text", "unused", "no text"}}) {
    char buffer[64];
    const zev::INT16 n =
        sim::Wsprintf(sys().memory(), buffer, row.format, app->PutString(row.text));
    EXPECT_STREQ(buffer, row.out) << row.format;
    // The result is the number of characters without the NUL.
    EXPECT_EQ(n, static_cast<zev::INT16>(std::strlen(row.out)));
  }
  char buffer[8];
  // A null far pointer for %s faults like any other bad read; it is not taken as an empty string.
  EXPECT_THROW(sim::Wsprintf(sys().memory(), buffer, "%s", 0), sim::GeneralProtectionFault);
}

}  // namespace
