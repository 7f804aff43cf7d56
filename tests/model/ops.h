// The operations of a differential run: what tasks, windows, the user and the
// platform do to the library, one step at a time. A fuzz input decodes to a
// sequence of them; a regression test writes one out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/win_types.h"

namespace differential {

using zev::DWORD;
using zev::WORD;

enum class Kind : std::uint8_t {
  // An export called by a task through the 16-bit call.
  Push,  // windows[0] watched, windows[1] notify; values: msg, wParam, lParam
  Pop,
  Terminate,
  Initialize,  // windows[0]; values: msg, wParam
  RunLesson,   // text, place
  LockKeys,    // values[0]: fLock
  MouseProc,   // values: code, wParam, lParam when place is Raw; windows[0] in the hook record
  KeyProc,     // values: code, wParam, lParam
  Wep,         // values[0]: exit type
  LibMain,     // values: instance, data segment, heap size, command line
  // What the tutor does with the next lesson request it receives: what it
  // does meanwhile (`during`: the exports, destroying a window, ending its own
  // task, freeing its use of the library, taking input) and its reply
  // (values[0]).
  TutorPlan,
  // Windows: created by `task` below windows[0] (0: a top-level window),
  // destroyed, made active.
  CreateWindow,
  DestroyWindow,
  Activate,
  // Input through the hook chains: a mouse message (values[0]) aimed at
  // windows[0], peeked at first when values[1] is not 0; a keystroke
  // (values[0]: virtual key, values[1]: 0 down, 1 up, 2 autorepeat).
  Mouse,
  Key,
  // Fault injection: service values[0], its values[1]-th call from now, only
  // that call (values[2] == 0) or every call from there on.
  Fail,
  ClearFaults,
  // A task ends (and a new one takes its place; the uses of the library it
  // held stay counted, as Windows keeps them); every use of the library is
  // freed, or it is loaded again by the first task when it is not loaded.
  EndTask,
  Unload,
  Reload,
  // Every task takes the messages queued for it (and drops them).
  Drain,
  // Whether a tutor that WinExec starts from now on registers its window
  // (values[0] not 0) or leaves the link unregistered.
  StartedTutor,
  // Another program of `task` installs a hook at the head of the mouse
  // (values[0] not 0) or keyboard chain that passes on (values[2] not 0) or
  // answers values[1] itself; system-wide, or for its own task's input alone
  // (values[3] not 0).
  ForeignHook,
  // `task` loads the library (one more use; the first load runs the entry
  // point), or frees one use it holds (the last runs WEP).
  Load,
  Free,
};
inline constexpr std::size_t kKindCount = static_cast<std::size_t>(Kind::Free) + 1;

// A window as an operation names it: 0, one of the windows created so far
// (alive or destroyed), or a raw handle value.
struct WindowRef {
  enum class Form : std::uint8_t { Zero, Created, Raw };
  Form form = Form::Zero;
  WORD value = 0;  // Created: the index among the windows created (modulo their count)
  static WindowRef Null() { return {}; }
  static WindowRef Nth(WORD n) { return {Form::Created, n}; }
  static WindowRef Handle(WORD h) { return {Form::Raw, h}; }
  bool operator==(const WindowRef&) const = default;
};

// Where a lesson text or a mouse hook record lies in the caller's memory.
enum class Place : std::uint8_t {
  Terminated,    // a block in the caller's data segment, with its NUL
  ToSegmentEnd,  // the text's last byte is the last byte of its segment: no NUL
  Null,          // a null pointer
  PastEnd,       // offset at the end of a live segment
  Freed,         // a segment that has been freed
  Raw,           // values[2] as the pointer (MouseProc only)
};

struct Op {
  Kind kind = Kind::Pop;
  std::uint8_t task = 0;  // 0: the tutor's task, 1 and 2: applications
  std::array<WindowRef, 2> windows{};
  std::array<DWORD, 4> values{};
  std::string text;  // a lesson text of up to kMaxTextBytes
  Place place = Place::Terminated;
  std::vector<Op> during;
  bool operator==(const Op&) const = default;
};

inline constexpr std::size_t kTasks = 3;
inline constexpr std::size_t kMaxOps = 96;
// The longest lesson text: with guard bytes around it and its NUL it fills
// one 64 KiB segment.
inline constexpr std::size_t kMaxTextBytes = 0x10000 - 33;
// Lesson text lengths the input format reaches in two bytes: the limit of the
// start path and the sizes where 8-, 12- and 16-bit counts or buffers end,
// each with its neighbours.
inline constexpr std::array<std::size_t, 24> kTextLengths = {
    0,   1,   84,   85,   86,   98,   99,   100,  101,   254,   255,   256,
    257, 999, 1000, 1001, 4094, 4095, 4096, 4097, 32767, 32768, 65000, kMaxTextBytes};
// The lesson text lengths where a text's handling changes or a count or
// buffer of 8, 12 or 16 bits would end: what the seeds run on both routes
// and the corpus replay says it reached.
inline constexpr std::array<std::size_t, 11> kTextLengthClasses = {0,   85,   86,   99,   100,  255,
                                                                   256, 1000, 4095, 4096, 65000};

std::string Describe(const Op& op);
std::string_view KindName(Kind kind);

// Decodes any bytes to a sequence of at most kMaxOps operations.
std::vector<Op> Decode(std::span<const std::uint8_t> data);

// The bytes that decode to `ops`, for writing seed inputs. Fields the
// decoder cannot express (a task beyond kTasks, a created-window index of
// 0xD0 or more, a fault count above 8) come out as what it can.
std::vector<std::uint8_t> Encode(std::span<const Op> ops);

// Builders for regression tests.
namespace op {
Op Push(WindowRef watch, WindowRef notify, WORD msg, WORD wParam, DWORD lParam,
        std::uint8_t task = 0);
Op Pop(std::uint8_t task = 0);
Op Terminate(std::uint8_t task = 0);
Op Initialize(WindowRef tutor, WORD msg, WORD wParam, std::uint8_t task = 0);
Op RunLesson(std::string text, Place place = Place::Terminated, std::uint8_t task = 1);
Op LockKeys(WORD fLock, std::uint8_t task = 0);
Op MouseProc(WORD code, WORD msg, WindowRef target, Place place = Place::Terminated,
             std::uint8_t task = 1);
Op KeyProc(WORD code, WORD vk, DWORD lParam, std::uint8_t task = 1);
Op Wep(WORD exitType, std::uint8_t task = 0);
Op TutorPlan(DWORD reply, std::vector<Op> during);
Op CreateWindow(std::uint8_t task, WindowRef parent);
Op DestroyWindow(WindowRef window);
Op Activate(WindowRef window);
Op Mouse(WORD msg, WindowRef target, bool peekFirst = false);
Op Key(WORD vk, bool up = false);
Op KeyRepeat(WORD vk);
Op ForeignHook(std::uint8_t task, bool mouse, DWORD result, bool passesOn,
               bool ownTaskOnly = false);
Op Fail(std::uint8_t service, DWORD nth, bool fromThereOn);
Op ClearFaults();
Op EndTask(std::uint8_t task);
Op Unload();
Op Reload();
Op Drain();
Op StartedTutor(bool registers);
Op Load(std::uint8_t task);
Op Free(std::uint8_t task);
// What a tutor does during a request: it ends its own task, frees its use of
// the library.
Op EndOwnTask();
Op FreeOwnUse();
}  // namespace op

}  // namespace differential
