// A session script after parsing: the tasks and windows it names, and its
// steps in order. Every name is resolved and every number range-checked, so a
// run can only fail on what happens, never on what was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/win_types.h"
#include "runner/script/statements.h"
#include "simulated/services.h"

namespace runner {

using TaskId = std::size_t;    // index into Script::tasks
using WindowId = std::size_t;  // index into Script::windows

struct TaskName {
  std::string name;
  int line = 0;
  bool program = false;   // started by WinExec, not by the script
  std::size_t queue = 0;  // message queue capacity; 0 for the default
  bool peeksFirst = false;
  int bits = 0;  // 32 or 64 (bits=); 0 for the run's own
};

// Why a step cannot use a task that is not running yet: only a program's task
// can be, and a lesson request starts it.
inline std::string NotStarted(const TaskName& t) {
  return "task " + t.name + " has not started" +
         (t.program ? ": it is a program, which a lesson request starts (lesson TASK \"TEXT\")"
                    : "");
}

struct WindowName {
  std::string name;
  int line = 0;
  TaskId task = 0;
  std::optional<WindowId> parent;
  zev::HWND handle = 0;     // asked-for handle value; 0 for the next free one
  std::uint32_t reply = 0;  // what its window procedure replies to every message
  bool program = false;     // the main window of a started program
};

// An argument or an expected value.
struct Value {
  enum class Kind : std::uint8_t {
    Number,
    Window,     // a window's handle (its last one, once it is gone)
    Text,       // a call: a NUL-terminated text placed in the calling task's memory;
                // an expected call: the text the call carried
    MouseHook,  // a MOUSEHOOKSTRUCT naming `window` (or the handle `number`), in the
                // calling task's memory
    Any,        // "*" in an expectation
    Hook,       // an expected call: the library's hook of type `number` (WH_MOUSE ...)
    Export,     // an expected call: the address of the export with ordinal `number`
  };
  Kind kind = Kind::Number;
  std::int64_t number = 0;
  WindowId window = 0;
  std::string text;
  bool byHandle = false;  // MouseHook: the window is the handle `number`, not a name
};

enum class Button : std::uint8_t { Left, Right, Middle };
enum class Area : std::uint8_t { Client, NonClient };

// ---- Steps ---------------------------------------------------------------------

struct NewTask {
  TaskId task;
};
struct NewWindow {
  WindowId window;
};
// The tutor program, DURIZUZ.EXE, made known so that WinExec can start it.
struct NewProgram {
  std::string file;
  TaskId task;
  WindowId window;          // its window
  std::uint32_t reply = 1;  // what it replies to a lesson request
  bool registers = true;    // TUTOR_INITIALIZE at its start
};
struct Library {
  TaskId task;
  bool load;
};
struct Call {
  TaskId task;
  zev::WORD ordinal;
  std::vector<Value> args;
};
struct Activate {
  std::optional<WindowId> window;
};
struct Mouse {
  enum class Action : std::uint8_t { Click, DoubleClick, Press, Release, Move, Message };
  Action action;
  WindowId window;
  Button button = Button::Left;
  Area area = Area::Client;
  zev::UINT message = 0;  // Message
};
struct Key {
  enum class Action : std::uint8_t { Stroke, Down, Up };
  Action action;
  zev::WORD vk;
  unsigned repeat = 0;       // Stroke: autorepeat key-downs between the down and the up
  std::optional<TaskId> to;  // where keys go while no window is active
};
struct Destroy {
  WindowId window;
};
struct End {
  TaskId task;
};
struct Fault {
  enum class Rule : std::uint8_t { Next, Nth, From, Always, Clear };
  std::optional<sim::Service> service;  // none with Clear: every service
  Rule rule;
  std::uint64_t n = 1;
};
struct Queue {
  enum class Action : std::uint8_t { Hold, Pump };
  Action action;
  TaskId task;
};
struct Say {
  bool heading;
  std::string text;
};
// The `body` steps that follow run `count` times.
struct Repeat {
  unsigned count;
  std::size_t body;
};
// The `body` steps that follow run while the tutor program's task handles the
// next lesson request sent to it during the next step that makes something
// happen.
struct OnRequest {
  TaskId task;
  std::size_t body;
};

enum class Compare : std::uint8_t { Eq, Ne, Lt, Gt };  // "", "not", "below", "above"

enum class StateField : std::uint8_t {
  hInstLib,
  fUnlocked,
  hhkMouse,
  hhkKeyboard,
  hwndTutor,
  permissions,  // the number of records on the stack
  msgTutor,
  wParamTutor,
};

// A Windows call as an expectation describes it: the service, then its
// arguments in the order of the call (Any unless given), and its result.
struct CallPattern {
  sim::Service service;
  std::vector<Value> args;
  std::optional<Value> result;
  int line = 0;
  std::string source;
};

struct Expect {
  using What = ExpectKind;
  What what;
  // Result and State: the comparison.
  StateField field = StateField::hInstLib;
  Compare compare = Compare::Eq;
  Value value;
  // Posted, Received (window, message, wParam, lParam), Swallowed and Passed
  // (window, message): each position Any unless given.
  std::vector<Value> filter;
  std::optional<std::string> text;  // Started: the command line; Lesson: the lesson;
                                    // Text: the caller's buffer
  unsigned times = 1;               // how many must match
  std::vector<CallPattern> calls;   // Call: the one; Calls: the sequence
  std::optional<unsigned> uses;     // Loaded: the library's usage count
};

using Action = std::variant<NewTask, NewWindow, NewProgram, Library, Call, Activate, Mouse, Key,
                            Destroy, End, Fault, Queue, Say, Expect, Repeat, OnRequest>;

struct Step {
  int line;
  std::string source;  // the line as written, without its comment and the blanks around it
  Action action;
};

struct Script {
  std::string file;
  std::vector<TaskName> tasks;
  std::vector<WindowName> windows;
  // In the order of the script; a block's statement is followed by its body.
  std::vector<Step> steps;
};

// Whether a step makes something happen: an expectation checks what happened
// since the last such step. A block's statement does not; the steps in it may.
bool IsAction(const Action& action);

// A mouse message as one thing the user does with a real mouse: a press or a
// release of a button, or a move, in an area. A double-click is two presses
// in a row, and the other messages are no one thing the user does: none.
std::optional<Mouse> AsUserAction(const Mouse& m);

// Whether the step moves the mouse on purpose (a move, or a mouse message
// that is one); every other step leaves out the moves on the way to a click.
bool MovesOnPurpose(const Action& action);

// The file a `program` line names as Windows starts it: in upper case, with
// ".EXE" when it has no extension ("durizuz" is "DURIZUZ.EXE").
std::string ProgramFile(std::string_view file);

// The names of the TutorState fields, as a script writes them.
std::string_view StateFieldName(StateField field);
// Whether a TutorState field holds 32 bits (the hook handles and the count of
// permissions); the others hold 16.
constexpr bool IsWideStateField(StateField field) {
  return field == StateField::hhkMouse || field == StateField::hhkKeyboard ||
         field == StateField::permissions;
}

}  // namespace runner
