// Programs: wsprintf for the command line, and WinExec.
#pragma once

#include <functional>
#include <string>

#include "frame/win_types.h"
#include "simulated/memory.h"

namespace sim {

class Task;

// A program's start: runs at once in its new task, may create windows and call
// the library. `cmdLine` is the far pointer of the arguments (the command line
// after the program name and its blanks), as WinMain gets them; the whole line
// is Task::commandLine().
using ProgramEntry = std::function<void(Task& task, FARPTR cmdLine, zev::UINT show)>;

struct Program {
  std::string fileName;  // in capitals
  ProgramEntry entry;
};

struct StartedProgram {
  std::string fileName;
  std::string commandLine;
  zev::UINT show;
  zev::HTASK task;
};

// WinExec's result for a command line that names no known program.
inline constexpr zev::UINT kExecFileNotFound = 2;

// Formats `format` into `buffer` (at most 1024 bytes with the NUL, as Windows
// does), with `text`, read through its far pointer, for the one "%s"; "%%"
// gives '%', every other character stands for itself. The text is never read
// as a format. Returns the characters written without the NUL. A "%" followed
// by anything else is a std::invalid_argument: the library uses no other.
zev::INT16 Wsprintf(Memory& memory, char* buffer, const char* format, zev::LPSTR text);

}  // namespace sim
