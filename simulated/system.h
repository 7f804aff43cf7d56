// The simulated Windows 3.1: one process-wide system, as Windows is one
// system. `sim::System& sys = sim::System::Reset();` gives a fresh machine.
//
// The system owns the memory, the tasks, the loader, the hook chains, the
// shared heap, the recorder and the fault switches. Its member functions are
// the Windows that programs (tests, the runner) call directly: those calls are
// neither recorded nor failed. The library reaches the same functions only
// through frame/windows_services.h (services.cpp), where each call is counted,
// recorded and can be made to fail.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "frame/win_types.h"
#include "simulated/callconv.h"
#include "simulated/exec.h"
#include "simulated/faults.h"
#include "simulated/heap.h"
#include "simulated/hooks.h"
#include "simulated/input.h"
#include "simulated/memory.h"
#include "simulated/module.h"
#include "simulated/queue.h"
#include "simulated/recorder.h"
#include "simulated/task.h"
#include "simulated/window.h"

namespace sim {

class System {
 public:
  // Discards the current machine (without running anything of it) and
  // starts a fresh one. Not allowed while a call is on the way.
  static System& Reset();
  // The current machine; Reset() must have run.
  static System& Get();

  System(const System&) = delete;
  System& operator=(const System&) = delete;
  ~System();

  Memory& memory() { return memory_; }
  Recorder& recorder() { return recorder_; }
  Faults& faults() { return faults_; }
  SharedHeap& heap() { return heap_; }
  HookTable& hooks() { return hooks_; }
  Loader& loader() { return loader_; }
  HostCode& hostCode() { return hostCode_; }

  // ---- Tasks (system.cpp) ----
  Task& CreateTask(std::string name);
  // Frees the task's memory, removes its hooks and host procedures; the task
  // must not be running.
  void EndTask(Task& task);
  // The task ends itself, as a program that quits does: at once when none of
  // its calls is on the way, otherwise when the last of them returns (so a
  // message it is handling gets its reply first).
  void ExitTask(Task& task);
  Task* FindTask(zev::HTASK handle);
  Task* CurrentTask() const { return current_; }
  void SetCurrentTask(Task* task) { current_ = task; }
  const std::deque<std::unique_ptr<Task>>& tasks() const { return tasks_; }

  // ---- Modules (module.cpp) ----
  zev::HINSTANCE LoadLibrary(Task& by, std::string_view name,
                             WORD heapBytes = zev::kLocalHeapBytes) {
    return loader_.LoadLibrary(by, name, heapBytes);
  }
  bool FreeLibrary(Task& by, zev::HINSTANCE instance) { return loader_.FreeLibrary(by, instance); }
  const Library* library() const { return loader_.Loaded(); }
  FARPROC GetProcAddress(zev::HINSTANCE instance, std::string_view name) const {
    return loader_.GetProcAddress(instance, name);
  }
  FARPROC GetProcAddress(zev::HINSTANCE instance, WORD ordinal) const {
    return loader_.GetProcAddress(instance, ordinal);
  }
  // Whether a far call to `address` reaches code.
  bool IsCode(FARPROC address) const;

  // ---- Hooks (hooks.cpp) ----
  // 0 for a hook type other than WH_MOUSE and WH_KEYBOARD, a procedure
  // address that names no code, a task (not 0) that is not running, or when
  // every hook handle is taken. A hook for a task sees only its input.
  HHOOK SetWindowsHookEx(INT16 type, FARPROC proc, zev::HINSTANCE instance, zev::HTASK task);
  zev::BOOL UnhookWindowsHookEx(HHOOK hhk);
  // The next hook along the input of the given one, in the current task.
  LRESULT CallNextHookEx(HHOOK hhk, INT16 code, WPARAM wParam, LPARAM lParam);
  // Calls the hooks of `type` that see `in`'s input, from the first, in its
  // context; 0 when there are none.
  LRESULT CallHooks(Task& in, INT16 type, INT16 code, WPARAM wParam, LPARAM lParam);

  // ---- Load and memory (module.cpp) ----
  // 1 when `dataSegment` is a library's data segment that can hold the heap.
  zev::BOOL LocalInit(WORD dataSegment, WORD heapBytes);

  // ---- Windows (window.cpp) ----
  // A window of `owner`, below `parent` (0: top-level), with `wndProc` (0:
  // the default, which replies 0); `handle` 0 takes the lowest free value.
  HWND CreateWindow(Task& owner, HWND parent = 0, FARPROC wndProc = 0, std::string name = {},
                    HWND handle = 0);
  // The window and all its children; false when there is no such window.
  bool DestroyWindow(HWND hwnd);
  zev::BOOL IsWindow(HWND hwnd) const;
  HWND GetParent(HWND hwnd) const;
  HWND GetActiveWindow() const;
  // Activates the top-level window of `hwnd` (0: none); returns the one before.
  HWND SetActiveWindow(HWND hwnd);
  const WindowTable& windows() const { return windows_; }

  // ---- Messages (queue.cpp) ----
  // 0 when the window is gone or its task's queue is full.
  zev::BOOL PostMessage(HWND hwnd, zev::UINT msg, WPARAM wParam, LPARAM lParam);
  // Runs the window procedure in the window's task and returns its reply; 0
  // for a window that is gone.
  LRESULT SendMessage(HWND hwnd, zev::UINT msg, WPARAM wParam, LPARAM lParam);
  // Takes every message from the task's queue and dispatches it (as its
  // message loop would); returns how many it took.
  std::size_t PumpMessages(Task& task);

  // ---- Input (input.cpp) ----
  Verdict Press(HWND hwnd, Button button, Area area = Area::Client);
  Verdict Release(HWND hwnd, Button button, Area area = Area::Client);
  // Press and release; down, up, double-click, up.
  void Click(HWND hwnd, Button button, Area area = Area::Client);
  void DoubleClick(HWND hwnd, Button button, Area area = Area::Client);
  Verdict MouseMove(HWND hwnd, Area area = Area::Client);
  // Any mouse message for `hwnd`, through the mouse chain alone (no
  // activation).
  Verdict MouseMessage(HWND hwnd, zev::UINT msg);
  // To the active window's task, or to `to` when no window is active.
  Verdict Key(zev::UINT vk, KeyStroke stroke, Task* to = nullptr);

  // ---- Programs (exec.cpp) ----
  // A program WinExec can start, by its file name ("DURIZUZ.EXE").
  void RegisterProgram(std::string_view fileName, ProgramEntry entry);
  // An instance handle above 31, or 2 when no such program is known.
  zev::UINT WinExec(const char* commandLine, zev::UINT show);
  const std::vector<StartedProgram>& started() const { return started_; }

 private:
  System() = default;
  LRESULT Deliver(const Message& m, Delivery how);
  Verdict ThroughHooks(Task& task, INT16 type, WPARAM wParam, LPARAM lParam);
  Verdict MouseThroughHooks(Task& task, HWND hwnd, zev::UINT msg);
  void NoteInput(Task& task, const char* device, const Message& m);
  void NoteVerdict(Task& task, Verdict verdict, const Message& m);

  Memory memory_;
  Recorder recorder_;
  Faults faults_;
  SharedHeap heap_;
  HookTable hooks_;
  Loader loader_;
  HostCode hostCode_;
  WindowTable windows_;
  HWND active_ = 0;
  Keyboard keyboard_;
  std::vector<Program> programs_;
  std::vector<StartedProgram> started_;
  std::deque<std::unique_ptr<Task>> tasks_;
  Task* current_ = nullptr;
};

}  // namespace sim
