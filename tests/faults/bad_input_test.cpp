// The catalogue of bad input: what a careless or hostile caller can hand the
// library, each tried on the simulated Windows and compared with the model,
// with the outcome that matters stated as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/tutor_state.h"
#include "simulated/callconv.h"
#include "tests/model/agreement.h"
#include "tests/model/differential.h"
#include "tests/support/fixtures.h"
#include "tests/support/sequence.h"

namespace differential {
namespace {

using zevtest::RecordedSince;
using zevtest::Rows;

void Tried(const char* what, std::size_t n) { std::printf("bad input %s: %zu tried\n", what, n); }

// The result of the last export a task called.
zev::DWORD LastResult(Session& run) {
  const auto& records = run.sys().recorder().records();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->kind == sim::RecordKind::ExportLeave && it->depth == 0) {
      return it->result;
    }
  }
  return 0xDEADBEEF;
}

std::vector<const sim::Record*> WindowsCallsSince(Session& run, std::size_t mark) {
  return run.sys().recorder().Since(mark, sim::kWindowsCalls);
}

WindowRef Nth(zev::WORD n) { return WindowRef::Nth(n); }

// Windows 0 (the tutor's), 1 (an application's), 2 (its child), 3 (the
// child's child).
const std::vector<Op> kDesktop = {op::CreateWindow(0, WindowRef::Null()),
                                  op::CreateWindow(1, WindowRef::Null()),
                                  op::CreateWindow(1, Nth(1)), op::CreateWindow(1, Nth(2))};

// ---- Lesson texts -------------------------------------------------------------

TEST(BadInput, LessonTextsOnEveryRoute) {
  struct Text {
    const char* what;
    Op lesson;
    bool unreadable;  // refused before anything is read or written
  };
  const std::string q85(85, '"');
  const std::vector<Text> texts = {
      {"null", op::RunLesson("", Place::Null), true},
      {"past the end of its segment", op::RunLesson("x", Place::PastEnd), true},
      {"in a freed segment", op::RunLesson("x", Place::Freed), true},
      {"one byte, no end", op::RunLesson("y", Place::ToSegmentEnd), true},
      {"85 bytes, no end", op::RunLesson(std::string(85, 'a'), Place::ToSegmentEnd), true},
      {"4000 bytes, no end", op::RunLesson(std::string(4000, '!'), Place::ToSegmentEnd), true},
      {"a parenthesis, then no end", op::RunLesson("ab(cd", Place::ToSegmentEnd), true},
      {"86 characters", op::RunLesson(std::string(86, 'b')), false},
      {"86 characters, then a parenthesis", op::RunLesson(std::string(86, 'c') + "(d"), false},
      {"4000 characters", op::RunLesson(std::string(4000, 'e')), false},
      {"4000 exclamation marks", op::RunLesson(std::string(4000, '!')), false},
      {"85 double quotes", op::RunLesson(q85), false},
      {"86 double quotes", op::RunLesson(q85 + '"'), false},
      {"percent signs", op::RunLesson("%s%d%n%%%"), false},
      {"85 percent signs", op::RunLesson(std::string(85, '%')), false},
      {"formats after a parenthesis", op::RunLesson("ok(%s%s%s%s%n"), false},
      {"quotes and percents mixed", op::RunLesson("\"%s\" \"%%\" \"\""), false},
  };
  std::size_t tried = 0;
  for (const Text& t : texts) {
    // Unregistered, so the start path; registered, so a message; registered
    // and gone, so the tutor is forgotten and then started.
    for (int route = 0; route < 3; ++route) {
      Session run;
      run.tutorProgram().options().registerAtStart = false;
      std::vector<Op> setup = kDesktop;
      setup.push_back(op::Push(Nth(1), Nth(0), 0x401, 0, 0));
      if (route > 0) {
        setup.push_back(op::Initialize(Nth(0), 0x500, 1));
        setup.push_back(op::TutorPlan(0x4242, {}));
      }
      if (route == 2) {
        setup.push_back(op::DestroyWindow(Nth(0)));
      }
      EXPECT_AGREE(run, setup);
      const std::size_t mark = run.sys().recorder().Mark();
      const auto problems = run.Step(t.lesson);
      ++tried;
      EXPECT_TRUE(problems.empty()) << t.what << ", route " << route << "\n" << Joined(problems);
      const bool overLong =
          !t.unreadable && t.lesson.text.find('(') > 85 && t.lesson.text.size() > 85;
      if (t.unreadable) {
        EXPECT_EQ(LastResult(run), zev::kLessonRefused) << t.what;
        EXPECT_TRUE(WindowsCallsSince(run, mark).empty()) << t.what << ", route " << route;
        EXPECT_EQ(zev::g_state.permissions.Count(), 1U) << t.what;
      } else if (route == 1) {
        EXPECT_EQ(LastResult(run), 0x4242U) << t.what;
      } else if (overLong) {
        EXPECT_EQ(LastResult(run), zev::kLessonRefused) << t.what;
        EXPECT_TRUE(run.sys().started().empty()) << t.what;
      } else {
        ASSERT_EQ(run.sys().started().size(), 1U) << t.what;
        const std::string& line = run.sys().started()[0].commandLine;
        EXPECT_EQ(line, "DURIZUZ.EXE \"" + t.lesson.text.substr(0, t.lesson.text.find('(')) + "\"")
            << t.what;
      }
    }
  }
  Tried("lesson texts", tried);
}

// ---- Hook procedures called directly with every code -------------------------

// Both procedures with every 16-bit code, on input that would be swallowed:
// 3 and every negative code pass on with nothing but CallNextHookEx, every
// other code is intercepted.
TEST(BadInput, HookProceduresWithEveryCodeClassByClass) {
  Session run;
  std::vector<Op> setup = kDesktop;
  setup.push_back(op::Push(Nth(1), Nth(0), 0x401, 7, 8));
  setup.push_back(op::Activate(Nth(1)));
  EXPECT_AGREE(run, setup);

  sim::Task& app = run.task(1);
  const zev::HWND watched = run.sys().windows().TopLevelOf(run.sys().GetActiveWindow());
  const zev::FARPTR record = app.Alloc(sizeof(zev::MOUSEHOOKSTRUCT16));
  run.sys().memory().WriteWord(record + zev::kMouseHookStructWindowOffset, watched);
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;

  struct Class {
    const char* name;
    int from;
    int to;
    bool passesOn;
  };
  const std::vector<Class> classes = {{"negative", -32768, -1, true},
                                      {"HC_ACTION", 0, 0, false},
                                      {"1 and 2", 1, 2, false},
                                      {"HC_NOREMOVE", 3, 3, true},
                                      {"4 and above", 4, 32767, false}};
  std::size_t tried = 0;
  for (const Class& c : classes) {
    std::size_t wrong = 0;
    for (int code = c.from; code <= c.to; ++code) {
      const auto word = static_cast<zev::WORD>(code & 0xFFFF);
      for (bool isMouse : {true, false}) {
        const std::size_t mark = run.sys().recorder().Mark();
        const zev::DWORD result =
            isMouse ? sim::CallExport(app, "HOOKMOUSEPROC", sim::Word{word},
                                      sim::Word{zev::WM_LBUTTONDOWN}, sim::Dword{record})
                    : sim::CallExport(app, "HOOKKEYPROC", sim::Word{word}, sim::Word{0x41},
                                      sim::Dword{0x001E0001});
        ++tried;
        const auto calls = WindowsCallsSince(run, mark);
        bool right = false;
        if (c.passesOn) {
          right = result == 0 && calls.size() == 1 &&
                  calls[0]->service == sim::Service::CallNextHookEx &&
                  calls[0]->Arg32(0) == (isMouse ? mouse : keyboard) && calls[0]->Arg16(1) == word;
        } else {
          const sim::Service last =
              calls.empty() ? sim::Service::FreeShared : calls.back()->service;
          right = result == 1 && calls.size() == (isMouse ? 1U : 2U) &&
                  last == sim::Service::PostMessage;
        }
        if (!right && wrong++ == 0) {
          ADD_FAILURE() << (isMouse ? "HOOKMOUSEPROC" : "HOOKKEYPROC") << " with code " << code
                        << " (" << c.name << ") returned " << result << " after " << calls.size()
                        << " call(s)";
        }
      }
    }
    EXPECT_EQ(wrong, 0U) << c.name;
  }
  app.Free(record);
  // One code of each class, and the edges, compared with the model.
  std::vector<Op> edges;
  for (zev::WORD code : {0x8000, 0xFFFE, 0xFFFF, 0, 1, 2, 3, 4, 0x7FFF}) {
    edges.push_back(op::MouseProc(code, zev::WM_LBUTTONDOWN, Nth(1)));
    edges.push_back(op::KeyProc(code, 0x41, 0x001E0001));
  }
  EXPECT_AGREE(run, edges);
  Tried("hook codes", tried + edges.size());
}

// ---- Mouse hook records that cannot be read ----------------------------------

TEST(BadInput, MouseHookRecordPointers) {
  Session run;
  std::vector<Op> setup = kDesktop;
  setup.push_back(op::Push(Nth(1), Nth(0), 0x401, 7, 8));
  EXPECT_AGREE(run, setup);
  const zev::FARPTR gone = zev::MakeFarPtr(run.task(2).dataSelector(), 0x10);
  EXPECT_AGREE(run, std::vector<Op>{op::EndTask(2)});  // and its memory with it
  sim::Memory& memory = run.sys().memory();

  // Exactly six bytes: the window field is the last word of the segment.
  const zev::WORD six = memory.AllocSegment(run.task(1).owner(), 6);
  memory.WriteWord(zev::MakeFarPtr(six, zev::kMouseHookStructWindowOffset),
                   run.sys().windows().TopLevelOf(run.sys().windows().all().rbegin()->first));
  struct Pointer {
    const char* what;
    Op call;
    bool readable;
  };
  auto raw = [](zev::DWORD pointer) {
    Op o = op::MouseProc(0, zev::WM_LBUTTONDOWN, Nth(1), Place::Raw);
    o.values[2] = pointer;
    return o;
  };
  const std::vector<Pointer> pointers = {
      {"null", op::MouseProc(0, zev::WM_LBUTTONDOWN, Nth(1), Place::Null), false},
      {"freed segment", op::MouseProc(0, zev::WM_LBUTTONDOWN, Nth(1), Place::Freed), false},
      {"past the end", op::MouseProc(0, zev::WM_LBUTTONDOWN, Nth(1), Place::PastEnd), false},
      {"cut before the window field ends",
       op::MouseProc(0, zev::WM_LBUTTONDOWN, Nth(1), Place::ToSegmentEnd), false},
      {"an ended task's memory", raw(gone), false},
      {"a selector never given", raw(0xFFF70000), false},
      {"selector 0 with an offset", raw(0x00001234), false},
      {"all ones", raw(0xFFFFFFFF), false},
      {"the window field as the last word", raw(zev::MakeFarPtr(six, 0)), true},
      {"a readable record", op::MouseProc(0, zev::WM_LBUTTONDOWN, Nth(1)), true},
  };
  for (const Pointer& p : pointers) {
    const std::size_t mark = run.sys().recorder().Mark();
    const auto problems = run.Step(p.call);
    EXPECT_TRUE(problems.empty()) << p.what << "\n" << Joined(problems);
    const auto calls = WindowsCallsSince(run, mark);
    ASSERT_EQ(calls.size(), 1U) << p.what;
    EXPECT_EQ(calls[0]->service,
              p.readable ? sim::Service::PostMessage : sim::Service::CallNextHookEx)
        << p.what;
  }
  Tried("mouse hook records", pointers.size());
}

// ---- Permissions on odd windows ----------------------------------------------

TEST(BadInput, PermissionsOnWindowZeroGoneWindowsAndTheNotifyWindow) {
  Session run;
  EXPECT_AGREE(run, kDesktop);
  std::size_t mark = run.sys().recorder().Mark();

  // Window 0 is never watched: the climb from the grandchild ends at 0.
  EXPECT_AGREE(run, (std::vector<Op>{op::Push(WindowRef::Null(), Nth(0), 0x401, 0, 0),
                                     op::Mouse(zev::WM_LBUTTONDOWN, Nth(3))}));
  EXPECT_TRUE(
      RecordedSince(mark, sim::kWindowsCalls | sim::kEvents,
                    {"GetProcAddress*", "SetWindowsHookEx*", "GetProcAddress*", "SetWindowsHookEx*",
                     "input mouse WM_MOUSEACTIVATE* for 0x002C", "GetParent(0x002C) -> 0x0028",
                     "GetParent(0x0028) -> 0x0024", "GetParent(0x0024) -> 0", "CallNextHookEx*",
                     "passed on WM_MOUSEACTIVATE for 0x002C", "0x002C received WM_MOUSEACTIVATE*",
                     "input mouse WM_LBUTTONDOWN* for 0x002C", "GetParent(0x002C) -> 0x0028",
                     "GetParent(0x0028) -> 0x0024", "GetParent(0x0024) -> 0", "CallNextHookEx*",
                     "passed on WM_LBUTTONDOWN for 0x002C", "0x002C received WM_LBUTTONDOWN*"}));

  // A watched window that is gone is matched by its handle value alone: the
  // next window given that value is watched, the others are not.
  mark = run.sys().recorder().Mark();
  EXPECT_AGREE(run,
               (std::vector<Op>{op::Push(Nth(3), Nth(0), 0x402, 0, 0), op::DestroyWindow(Nth(3)),
                                op::CreateWindow(2, WindowRef::Null()),
                                op::Mouse(zev::WM_RBUTTONDOWN, Nth(4)),
                                op::Mouse(zev::WM_RBUTTONDOWN, Nth(2))}));
  ASSERT_EQ(run.sys().windows().all().count(0x002C), 1U);  // the new window took the old value
  EXPECT_TRUE(RecordedSince(
      mark, sim::kEvents,
      {"input mouse WM_MOUSEACTIVATE* for 0x002C", "swallowed WM_MOUSEACTIVATE for 0x002C",
       "input mouse WM_RBUTTONDOWN* for 0x0028", "passed on WM_RBUTTONDOWN for 0x0028",
       "0x0028 received WM_RBUTTONDOWN*"}));

  // The notify window watched by its own permission: its clicks and keys
  // notify it.
  mark = run.sys().recorder().Mark();
  const std::size_t queued = run.task(0).queue().pending().size();
  EXPECT_AGREE(run, (std::vector<Op>{op::Push(Nth(0), Nth(0), 0x403, 3, 4), op::Activate(Nth(0)),
                                     op::Mouse(zev::WM_LBUTTONDOWN, Nth(0)), op::Key(0x41)}));
  EXPECT_TRUE(RecordedSince(
      mark, sim::kEvents,
      {"input mouse WM_LBUTTONDOWN* for 0x0020", "swallowed WM_LBUTTONDOWN for 0x0020",
       "input keyboard WM_KEYDOWN* for 0x0020", "swallowed WM_KEYDOWN for 0x0020"}));
  EXPECT_EQ(run.task(0).queue().pending().size(), queued + 2);
  Tried("odd windows", 3);
}

// ---- The tutor calling back during a lesson request --------------------------

TEST(BadInput, TutorCallsTheLibraryDuringALessonRequest) {
  struct Plan {
    const char* what;
    std::vector<Op> during;
  };
  const std::vector<Plan> plans = {
      {"terminates", {op::Terminate()}},
      {"pushes", {op::Push(Nth(2), Nth(0), 0x402, 0, 0)}},
      {"pops everything and once more", {op::Pop(), op::Pop(), op::Pop()}},
      {"re-registers elsewhere", {op::Initialize(Nth(1), 0x501, 9)}},
      {"unregisters", {op::Initialize(WindowRef::Null(), 0, 0)}},
      {"terminates, re-registers and pushes",
       {op::Terminate(), op::Initialize(Nth(0), 0x500, 2), op::Push(Nth(3), Nth(0), 0x403, 0, 0)}},
      {"asks for a lesson itself", {op::RunLesson("inner!(x", Place::Terminated, 0)}},
      {"locks and unlocks", {op::LockKeys(0), op::LockKeys(0xFFFF), op::LockKeys(0)}},
  };
  for (const Plan& p : plans) {
    Session run;
    std::vector<Op> ops = kDesktop;
    ops.push_back(op::Push(Nth(1), Nth(0), 0x401, 0, 0));
    ops.push_back(op::Push(Nth(2), Nth(0), 0x401, 0, 0));
    ops.push_back(op::Initialize(Nth(0), 0x500, 1));
    ops.push_back(op::TutorPlan(0xABCD1234, p.during));
    ops.push_back(op::RunLesson("lesson!(rest"));
    ops.push_back(op::RunLesson("next"));  // wherever the registration now points
    const auto problems = run.Steps(ops);
    EXPECT_TRUE(problems.empty()) << p.what << "\n" << Joined(problems);
    EXPECT_TRUE(run.Invariants().empty()) << p.what << "\n" << Joined(run.Invariants());
  }
  Tried("tutor call-backs", plans.size());
}

// ---- Unloading with hooks installed ------------------------------------------

TEST(BadInput, UnloadWithHooksInstalled) {
  Session run;
  std::vector<Op> setup = kDesktop;
  for (int i = 0; i < 3; ++i) {
    setup.push_back(op::Push(Nth(1), Nth(0), 0x401, 0, 0));
  }
  EXPECT_AGREE(run, setup);
  const zev::HHOOK mouse = zev::g_state.hhkMouse;
  const zev::HHOOK keyboard = zev::g_state.hhkKeyboard;
  const std::size_t mark = run.sys().recorder().Mark();
  EXPECT_AGREE(run, std::vector<Op>{op::Unload()});
  EXPECT_TRUE(RecordedSince(mark, sim::kWindowsCalls,
                            {"UnhookWindowsHookEx(" + zevtest::Hex8(mouse) + ") -> 1",
                             "UnhookWindowsHookEx(" + zevtest::Hex8(keyboard) + ") -> 1"}));
  EXPECT_EQ(run.sys().heap().LiveBlocks(), 0U);
  EXPECT_TRUE(run.sys().hooks().Chain(zev::WH_MOUSE).empty());
  EXPECT_TRUE(run.sys().hooks().Chain(zev::WH_KEYBOARD).empty());

  // Input reaches the windows without the library; a reload starts afresh,
  // and unloading with a refused removal still leaves nothing behind.
  EXPECT_AGREE(run,
               (std::vector<Op>{
                   op::Mouse(zev::WM_LBUTTONDOWN, Nth(2)), op::Key(0x41), op::Reload(),
                   op::Push(Nth(1), Nth(0), 0x401, 0, 0), op::Push(Nth(1), Nth(0), 0x401, 0, 0),
                   op::Fail(static_cast<std::uint8_t>(sim::Service::UnhookWindowsHookEx), 1, true),
                   op::Unload(), op::ClearFaults(), op::Reload()}));
  EXPECT_EQ(run.sys().heap().LiveBlocks(), 0U);
  model::State fresh;
  fresh.hInstLib = zev::g_state.hInstLib;
  EXPECT_EQ(run.LibraryState(), fresh);
  Tried("unloads", 2);
}

// ---- A million permissions ----------------------------------------------------

// Too deep for the model's recursion: the library alone, against the
// invariants and the counts.
TEST(BadInput, AMillionPermissions) {
  constexpr std::size_t kMillion = 1'000'000;
  Session run;
  EXPECT_AGREE(run, kDesktop);
  sim::Task& tutor = run.task(0);
  const zev::HWND top = run.sys().windows().TopLevelOf(run.sys().windows().all().rbegin()->first);
  {
    sim::RecordingPaused paused(run.sys().recorder());
    // The oldest watches the application; the million after it watch nothing there.
    sim::CallExport(tutor, "TUTOR_PUSHPERMISSION", sim::Word{top}, sim::Word{0x0020},
                    sim::Word{0x401}, sim::Word{1}, sim::Dword{2});
    for (std::size_t i = 1; i < kMillion; ++i) {
      const auto result =
          sim::CallExport(tutor, "TUTOR_PUSHPERMISSION", sim::Word{0x7000}, sim::Word{0x0020},
                          sim::Word{0x402}, sim::Word{0}, sim::Dword{static_cast<zev::DWORD>(i)});
      ASSERT_EQ(result, 1U) << "push " << i;
    }
  }
  EXPECT_EQ(run.sys().heap().LiveBlocks(), 2 * kMillion - 1);
  EXPECT_TRUE(run.Invariants().empty()) << Joined(run.Invariants());

  // A click on the application's grandchild walks the million at every level
  // and finds the oldest at the top.
  const std::size_t mark = run.sys().recorder().Mark();
  run.sys().SetActiveWindow(top);
  run.sys().MouseMessage(run.sys().windows().all().rbegin()->first, zev::WM_LBUTTONDOWN);
  EXPECT_TRUE(RecordedSince(mark, sim::kWindowsCalls,
                            {"GetParent(0x002C) -> 0x0028", "GetParent(0x0028) -> 0x0024",
                             "PostMessage(0x0020, WM_USER+1, 0x0001, 0x00000002) -> 1"}));
  {
    sim::RecordingPaused paused(run.sys().recorder());
    sim::CallExport(tutor, "TUTOR_TERMINATE");
  }
  EXPECT_EQ(run.sys().heap().LiveBlocks(), 0U);
  EXPECT_EQ(zev::g_state.hhkMouse, 0U);
  EXPECT_EQ(zev::g_state.hhkKeyboard, 0U);
  EXPECT_TRUE(run.Invariants().empty()) << Joined(run.Invariants());
  Tried("stacks of a million permissions", 1);
}

}  // namespace
}  // namespace differential
