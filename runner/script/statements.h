// Every statement of a session script and every kind of expectation, in one
// place: the words that start it and how it is written. The parser finds a
// line's statement here, its messages quote the usage, and whatever must be
// said of each statement (which platforms can carry it out, say) belongs in
// these tables too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace runner {

enum class Verb : std::uint8_t {
  Task,
  Window,
  Program,
  Load,
  Unload,
  Call,
  Lesson,
  Activate,
  Click,
  DoubleClick,
  Press,
  Release,
  Move,
  Mouse,
  Key,
  KeyDown,
  KeyUp,
  Destroy,
  End,  // ends a task, or (alone) the block that is open
  Fail,
  Clear,
  Hold,
  Pump,
  Heading,
  Note,
  Repeat,
  OnRequest,  // "on request TASK"
  Expect,
};

struct VerbInfo {
  Verb verb;
  std::string_view word;   // the line's first word
  std::string_view usage;  // how the statement is written
  // Why Wine cannot carry the statement out, when only the simulated Windows
  // can (empty: both can; runner/wine/sim_only.cpp has the options and values
  // Wine cannot carry out).
  std::string_view simulatedOnly = {};
};

inline constexpr std::array<VerbInfo, 28> kVerbs = {{
    {Verb::Task, "task", "task NAME [queue=N] [peeks=yes|no] [bits=32|64]"},
    {Verb::Window, "window", "window NAME [task=TASK] [parent=WINDOW] [handle=N] [reply=N]"},
    {Verb::Program, "program", "program DURIZUZ.EXE as NAME [reply=N] [register=yes|no]"},
    {Verb::Load, "load", "load TASK"},
    {Verb::Unload, "unload", "unload TASK"},
    {Verb::Call, "call", "call TASK EXPORT [ARGUMENT...]"},
    {Verb::Lesson, "lesson", "lesson TASK \"TEXT\"|null|FARPTR"},
    {Verb::Activate, "activate", "activate WINDOW|none"},
    {Verb::Click, "click", "click WINDOW [button=left|right|middle] [area=client|nc]"},
    {Verb::DoubleClick, "dblclick", "dblclick WINDOW [button=left|right|middle] [area=client|nc]"},
    {Verb::Press, "press", "press WINDOW [button=left|right|middle] [area=client|nc]"},
    {Verb::Release, "release", "release WINDOW [button=left|right|middle] [area=client|nc]"},
    {Verb::Move, "move", "move WINDOW [area=client|nc]"},
    {Verb::Mouse, "mouse", "mouse WINDOW MESSAGE"},
    {Verb::Key, "key", "key KEY [repeat=N] [to=TASK]"},
    {Verb::KeyDown, "keydown", "keydown KEY [to=TASK]"},
    {Verb::KeyUp, "keyup", "keyup KEY [to=TASK]"},
    {Verb::Destroy, "destroy", "destroy WINDOW"},
    {Verb::End, "end", "end TASK, or end alone to close a block"},
    {Verb::Fail, "fail", "fail SERVICE [next|always|nth=N|from=N]"},
    {Verb::Clear, "clear", "clear SERVICE|all"},
    {Verb::Hold, "hold", "hold TASK"},
    {Verb::Pump, "pump", "pump TASK"},
    {Verb::Heading, "heading", "heading TEXT"},
    {Verb::Note, "note", "note TEXT"},
    {Verb::Repeat, "repeat", "repeat N ... end"},
    {Verb::OnRequest, "on", "on request TASK ... end"},
    {Verb::Expect, "expect", "expect [no] WHAT ..."},
}};

enum class ExpectKind : std::uint8_t {
  Result,
  State,
  Posted,
  Received,
  Swallowed,
  Passed,
  Started,
  Lesson,    // a lesson the tutor program got, on its command line or as a request
  Call,      // a Windows call the library made
  Calls,     // the library's Windows calls, in order, and no others
  Text,      // the caller's text after the last call
  Loaded,    // the library is loaded
  Unloaded,  // ... or not
};

struct ExpectInfo {
  ExpectKind kind;
  std::string_view word;         // after "expect" (and "no")
  std::string_view usage;        // how it is written
  bool counted;                  // takes "no" and times=N
  std::string_view counts = {};  // what a failed count counted: "message received"
  // Why only the simulated Windows can show what it checks (empty: Wine can
  // too). A run on Wine alone refuses it; a run on both checks it on the
  // simulated Windows.
  std::string_view simulatedOnly = {};
};

inline constexpr std::array<ExpectInfo, 13> kExpectations = {{
    {ExpectKind::Result, "result", "expect result [not|above|below] VALUE", false},
    {ExpectKind::State, "state", "expect state FIELD [not|above|below] VALUE", false},
    {ExpectKind::Posted, "posted", "expect [no] posted [WINDOW [MESSAGE [WPARAM [LPARAM]]]]", true,
     "notification posted"},
    {ExpectKind::Received, "received", "expect [no] received [WINDOW [MESSAGE [WPARAM [LPARAM]]]]",
     true, "message received"},
    {ExpectKind::Swallowed, "swallowed", "expect [no] swallowed [WINDOW [MESSAGE]]", true,
     "message swallowed"},
    {ExpectKind::Passed, "passed", "expect [no] passed [WINDOW [MESSAGE]]", true,
     "message passed on"},
    {ExpectKind::Started, "started", "expect [no] started [\"COMMAND LINE\"]", true,
     "program started"},
    {ExpectKind::Lesson, "lesson", "expect [no] lesson [\"TEXT\"]", true, "lesson"},
    {ExpectKind::Call, "call", "expect [no] call SERVICE [ARGUMENT...] [result=VALUE]", true},
    {ExpectKind::Calls, "calls", "expect calls ... end", false},
    {ExpectKind::Text, "text", "expect text \"TEXT\"", false},
    {ExpectKind::Loaded,
     "loaded",
     "expect loaded [uses=N]",
     false,
     {},
     "Win32 loads the library into each process on its own: there is no one count of its uses"},
    {ExpectKind::Unloaded,
     "unloaded",
     "expect unloaded",
     false,
     {},
     "Win32 loads the library into each process on its own: there is no one count of its uses"},
}};

constexpr const VerbInfo& InfoOf(Verb verb) { return kVerbs[static_cast<std::size_t>(verb)]; }
constexpr const ExpectInfo& InfoOf(ExpectKind kind) {
  return kExpectations[static_cast<std::size_t>(kind)];
}

namespace detail {
constexpr bool TablesInOrder() {
  for (std::size_t i = 0; i < kVerbs.size(); ++i) {
    if (static_cast<std::size_t>(kVerbs[i].verb) != i) {
      return false;
    }
  }
  for (std::size_t i = 0; i < kExpectations.size(); ++i) {
    if (static_cast<std::size_t>(kExpectations[i].kind) != i) {
      return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::TablesInOrder(), "one row per statement, in enum order");

}  // namespace runner
