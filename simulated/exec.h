// Programs: wsprintf for the command line, and WinExec.
#pragma once

#include "frame/win_types.h"
#include "simulated/memory.h"

namespace sim {

// Formats `format` into `buffer` (at most 1024 bytes with the NUL, as Windows
// does), with `text`, read through its far pointer, for the one "%s"; "%%"
// gives '%', every other character stands for itself. The text is never read
// as a format. Returns the characters written without the NUL. A "%" followed
// by anything else is a std::invalid_argument: the library uses no other.
zev::INT16 Wsprintf(Memory& memory, char* buffer, const char* format, zev::LPSTR text);

}  // namespace sim
