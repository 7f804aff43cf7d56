// What a run of the library leaves behind, as the model's replay reads it: a
// tree of export invocations into the library and of the Windows services the
// library called during them. A service during which other code ran (a
// SendMessage to the tutor, a CallNextHookEx) holds the export invocations
// made meanwhile.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/win_types.h"

namespace model {

enum class EventKind : std::uint8_t { Service, Export };

struct Event {
  EventKind kind = EventKind::Service;
  std::string name;  // a service ("SetWindowsHookEx", "AllocShared") or an export
  // Arguments in the order of the declaration, each as the unsigned value of
  // its own width (an INT16 of -1 is 0xFFFF). String arguments are not here.
  std::vector<zev::DWORD> args;
  // The string argument of GetProcAddress (the name), wsprintf (the format)
  // and WinExec (the command line).
  std::string text;
  zev::DWORD result = 0;  // zero-extended; for AllocShared 1 when it gave a block
  std::string output;     // text a service wrote for its caller (wsprintf's buffer)
  bool failed = false;    // the platform made the service fail
  std::vector<Event> inner;

  // Caller memory an export reads, as it stood when the export was entered
  // and when it returned: for TUTOR_RUNLESSON the bytes from the lesson
  // pointer to the end of its segment (nothing when it names no memory).
  std::optional<std::string> memoryAtEntry;
  std::optional<std::string> memoryAtEnd;
  // For HOOKMOUSEPROC: the window field of the MOUSEHOOKSTRUCT its lParam
  // points to, or nothing when that cannot be read.
  std::optional<zev::HWND> mouseHookWindow;
};

// "0x1F": a number as the descriptions of events, records and states write it.
std::string Hex(zev::DWORD value);

// "Name(0x1, 0x2, "text") -> 0x3"
std::string Describe(const Event& event);

// A flat recording: an event is opened, things happen inside it, it is
// closed. The closing mark carries the result (and memoryAtEnd).
struct Mark {
  bool begin = true;
  Event event;  // on a closing mark only result and memoryAtEnd are used
};

// Nests a flat recording into its tree. Returns nothing, with `error` set,
// when the marks are not balanced.
std::optional<std::vector<Event>> BuildTree(std::vector<Mark> marks, std::string& error);

}  // namespace model
