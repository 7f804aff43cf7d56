// A Windows whose caller's memory may be read-only: the seam of
// frame/windows_services.h for the core alone, with one lesson text at a
// far pointer of its own and a flag saying whether its view is writable (as
// the Win32 build says of a string literal), the tutor window a single
// handle, and every lesson service it gets written down as a row.
#pragma once

#include <string>
#include <vector>

#include "frame/win_types.h"

namespace read_only {

constexpr zev::FARPTR kText = 0x00370010;  // the one far pointer that names memory
constexpr zev::HWND kTutor = 0x0031;       // the one window that exists
constexpr zev::LRESULT kReply = 0x0001ABCD;
constexpr zev::UINT kStarted = 0x0040;

// From now on kText names `bytes` (its NUL included, if any), writable or not;
// the rows written so far are forgotten.
void PlaceText(const std::string& bytes, bool writable);
// The bytes kText names now, as many as were placed.
std::string TextBytes();

// "SendMessage <text>", "wsprintf <text>", "WinExec <command line>".
const std::vector<std::string>& Rows();

}  // namespace read_only
