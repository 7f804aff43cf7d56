/*
 * Builds the named lists of operations that the seed corpus is encoded from; none of them runs
 * here. Small helpers make the window references and service bytes, Desktop gives a shared opening
 * of four windows, and Join puts it before a story's own steps. LongLessons computes its story
 * from the length classes, and SeedStories gathers everything into one table. The order in a list
 * is the order of execution, so a window, a fault or a tutor plan has to come before the operation
 * that relies on it.
 */
#include "tests/fuzz/seeds.h"

#include "frame/win_types.h"
#include "simulated/services.h"

namespace differential {
namespace {

// op::Fail is given the service as one byte; a service numbered above 255 would lose its higher
// bits here without any error.
std::uint8_t S(sim::Service s) { return static_cast<std::uint8_t>(s); }
// Names a window by its place in the order of creation, counted from zero.
WindowRef Nth(zev::WORD n) { return WindowRef::Nth(n); }
// Names a window by a fixed handle value, for the stories that create no window; H(0) gives the
// zero handle.
WindowRef H(zev::WORD h) { return WindowRef::Handle(h); }

// Windows 0 (tutor), 1 (application), 2 (its child), 3 (the child's child).
std::vector<Op> Desktop() {
  // The order gives the windows their numbers: Nth(1) in the third call is the window made by the
  // second, and Nth(2) in the fourth is the one made by the third. An extra window in between
  // would shift the numbers that the joined stories use.
  return {op::CreateWindow(0, WindowRef::Null()), op::CreateWindow(1, WindowRef::Null()),
          op::CreateWindow(1, Nth(1)), op::CreateWindow(1, Nth(2))};
}

// Takes a by value, so the copy can be extended and returned while b stays untouched.
std::vector<Op> Join(std::vector<Op> a, const std::vector<Op>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The lesson lengths that matter, each on the start route (a started tutor
// that does not register, so every request starts one) and then on the
// message route (a registered window that replies with the length).
std::vector<Op> LongLessons() {
  std::vector<Op> ops = {op::StartedTutor(false)};
  // corpus_replay counts the reached lengths against this same list, so a class added to it is
  // tried on both routes without a change here.
  for (std::size_t n : kTextLengthClasses) {
    ops.push_back(op::RunLesson(std::string(n, 'a')));
  }
  ops.push_back(op::RunLesson(std::string(65000, '!')));
  // Up to here no window is registered. Window 0 has to exist before Initialize can name it.
  ops.push_back(op::CreateWindow(0, WindowRef::Null()));
  ops.push_back(op::Initialize(Nth(0), 0x500, 1));
  for (std::size_t n : kTextLengthClasses) {
    // The plan sets the reply for the lesson after it, so the two stay in pairs. The empty list
    // gives the tutor nothing else to do during the request.
    ops.push_back(op::TutorPlan(static_cast<zev::DWORD>(n), {}));
    ops.push_back(op::RunLesson(std::string(n, 'b')));
  }
  ops.push_back(op::RunLesson(std::string(4096, '(')));
  return ops;
}

}  // namespace

// Each name becomes a file name, seed_ plus the name, and CommittedInputsAreTheStories compares
// that file with the encoded list. After a change to a story the corpus has to be written again.
// After a rename the old file stays in the folder as well, since make_seeds deletes nothing, and
// is still replayed.
std::vector<std::pair<std::string, std::vector<Op>>> SeedStories() {
  // lessons_started runs these 85 characters and then the same text with a b added, 86 in all, so
  // both neighbouring lengths are covered.
  const std::string longest(85, 'a');
  // FuzzOne makes a new Session for each input, so a story cannot build on windows, tasks or
  // faults from another. Edge cases sit among the ordinary steps: nested_permissions pops before
  // anything is pushed, then makes three pushes and four pops.
  return {
      {"nested_permissions",
       {op::Pop(), op::Push(H(0x30), H(0x40), 0x401, 1, 0x12345678),
        op::Push(H(0), H(0), 0x400, 0, 0), op::Push(H(0x30), H(0x40), 0x402, 2, 1, 2), op::Pop(1),
        op::Pop(), op::Pop(), op::Pop()}},
      {"hook_failures",
       {op::Fail(S(sim::Service::SetWindowsHookEx), 2, false),
        op::Push(H(0x30), H(0x40), 0x401, 1, 0), op::Push(H(0x31), H(0x40), 0x401, 1, 0),
        op::Fail(S(sim::Service::UnhookWindowsHookEx), 1, false), op::Pop(), op::Pop(),
        op::Fail(S(sim::Service::GetProcAddress), 1, true), op::Push(H(0x30), H(0x40), 0x401, 1, 0),
        op::ClearFaults(), op::Terminate()}},
      {"allocation_failures",
       {op::Fail(S(sim::Service::AllocShared), 1, false), op::Push(H(0x30), H(0x40), 0x400, 0, 0),
        op::Push(H(0x30), H(0x40), 0x400, 0, 0), op::Fail(S(sim::Service::AllocShared), 2, false),
        op::Push(H(0x31), H(0x40), 0x400, 0, 0), op::Push(H(0x32), H(0x40), 0x400, 0, 0),
        op::Fail(S(sim::Service::AllocShared), 1, true), op::Push(H(0x33), H(0x40), 0x400, 0, 0),
        op::Terminate()}},
      {"lessons_started",
       {op::StartedTutor(false), op::RunLesson(""), op::RunLesson("(x"),
        op::RunLesson("a!b(c!d(e!"), op::RunLesson(longest), op::RunLesson(longest + "b"),
        op::RunLesson("\"%s\"%%"), op::Fail(S(sim::Service::WinExec), 1, false),
        op::RunLesson("again")}},
      {"lesson_placements",
       {op::RunLesson("", Place::Null), op::RunLesson("no end", Place::ToSegmentEnd),
        op::RunLesson("x", Place::PastEnd), op::RunLesson("x", Place::Freed)}},
      {"lock_and_direct_hooks",
       {op::Push(H(0x30), H(0x40), 0x401, 1, 2), op::LockKeys(0), op::LockKeys(0),
        op::MouseProc(0, zev::WM_LBUTTONDOWN, H(0x30)), op::LockKeys(2),
        op::MouseProc(0, zev::WM_LBUTTONDOWN, H(0x30)), op::KeyProc(0, 0x41, 0),
        op::MouseProc(3, zev::WM_LBUTTONDOWN, H(0x30)),
        op::MouseProc(0xFFFF, zev::WM_NCLBUTTONDOWN, H(0x30)),
        op::MouseProc(0, zev::WM_LBUTTONDOWN, H(0x30), Place::Null),
        op::MouseProc(0, zev::WM_LBUTTONDOWN, H(0x30), Place::Freed),
        op::MouseProc(0, zev::WM_LBUTTONDOWN, H(0x30), Place::ToSegmentEnd), op::LockKeys(0xFFFF),
        op::Pop()}},
      {"tutor_registered",
       Join(Desktop(), {op::Initialize(Nth(0), 0x500, 7),
                        op::TutorPlan(0x1002A, {op::Push(Nth(1), Nth(0), 0x401, 1, 0), op::Pop(),
                                                op::Push(Nth(2), Nth(0), 0x402, 2, 0)}),
                        op::RunLesson("first!(lesson"),
                        op::TutorPlan(1, {op::Terminate(), op::Initialize(Nth(0), 0x501, 1)}),
                        op::RunLesson("second"),
                        op::TutorPlan(2, {op::RunLesson("inner", Place::Terminated, 0)}),
                        op::RunLesson("third"), op::DestroyWindow(Nth(0)), op::RunLesson("gone")})},
      {"input",
       Join(Desktop(),
            {op::Push(Nth(1), Nth(0), 0x401, 1, 0), op::Push(Nth(3), Nth(0), 0x402, 2, 0),
             op::Activate(Nth(1)), op::Mouse(zev::WM_LBUTTONDOWN, Nth(2)),
             op::Mouse(zev::WM_LBUTTONUP, Nth(2)), op::Mouse(zev::WM_LBUTTONDOWN, Nth(3), true),
             op::Mouse(zev::WM_MOUSEMOVE, Nth(3)), op::Mouse(zev::WM_NCRBUTTONDBLCLK, Nth(1)),
             op::Key(0x41), op::Key(0x41, true), op::LockKeys(0), op::Key(0x41), op::LockKeys(1),
             op::DestroyWindow(Nth(0)), op::Mouse(zev::WM_MBUTTONDOWN, Nth(1)), op::Pop(),
             op::Pop(), op::Key(0x41)})},
      {"foreign_hooks",
       Join(Desktop(),
            {op::ForeignHook(2, true, 0x12345678, false), op::ForeignHook(2, false, 1, false),
             op::ForeignHook(1, true, 0, true, true), op::Push(Nth(1), Nth(0), 0x401, 1, 0),
             op::Activate(Nth(1)), op::Mouse(zev::WM_MOUSEMOVE, Nth(2)),
             op::Mouse(zev::WM_LBUTTONDOWN, Nth(2)), op::Key(0x41), op::KeyRepeat(0x41),
             op::LockKeys(0), op::KeyRepeat(0x41), op::ForeignHook(1, true, 0, true),
             op::Mouse(zev::WM_LBUTTONUP, Nth(2)), op::EndTask(2),
             op::Mouse(zev::WM_LBUTTONUP, Nth(2)), op::Pop()})},
      {"tasks_and_unload",
       Join(Desktop(), {op::Push(Nth(1), Nth(0), 0x401, 1, 0, 0), op::EndTask(0), op::Pop(1),
                        op::Push(Nth(2), Nth(0), 0x401, 1, 0, 2), op::Initialize(Nth(0), 0x500, 0),
                        op::Unload(), op::Mouse(zev::WM_LBUTTONDOWN, Nth(2)), op::Reload(),
                        op::Push(Nth(2), Nth(0), 0x401, 1, 0), op::Wep(0, 1), op::Pop(),
                        op::Fail(S(sim::Service::LocalInit), 1, false), op::Unload(), op::Reload(),
                        op::Reload()})},
      {"long_lessons", LongLessons()},
      // Loads from two tasks: one frees its use while the other still works
      // with the library; WEP runs only at the last free, and the use of a
      // task that ended keeps the library loaded.
      {"loads_from_two_tasks",
       Join(Desktop(),
            {op::Load(1), op::Push(Nth(2), Nth(0), 0x401, 1, 0, 1), op::Free(0),
             op::Mouse(zev::WM_LBUTTONDOWN, Nth(2)), op::Load(2), op::Free(1), op::Pop(2),
             op::Free(2), op::Reload(), op::Load(1), op::EndTask(1), op::Free(0),
             op::Push(Nth(1), Nth(0), 0x401, 1, 0, 2), op::Unload(), op::Reload()})},
      // While it handles a request the tutor pushes, takes a click on its own
      // watched window and a key, frees its own use of the library (another
      // keeps it loaded), destroys a window; at the next request it ends its
      // own task; the request after that finds it gone.
      {"reentrant_requests",
       Join(Desktop(), {op::Load(0), op::Initialize(Nth(0), 0x500, 1), op::Activate(Nth(0)),
                        op::TutorPlan(7, {op::Push(Nth(0), Nth(0), 0x401, 1, 0),
                                          op::Mouse(zev::WM_LBUTTONDOWN, Nth(0)), op::Key(0x41),
                                          op::FreeOwnUse(), op::DestroyWindow(Nth(3))}),
                        op::RunLesson("first"), op::TutorPlan(8, {op::Pop(), op::EndOwnTask()}),
                        op::RunLesson("second"), op::RunLesson("third"), op::Pop()})},
  };
}

}  // namespace differential
