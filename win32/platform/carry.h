// A lesson text on its way to a tutor window in another process.
//
// With a courier on the tutor window's thread (courier.h), the text goes to
// it in a parcel: in the parcel itself up to kTextParcelBytes, beyond that as
// where to read it. Windows owns the parcel and the courier owns its copy, so
// nothing is left behind by a caller killed while it waits. A 32-bit
// courier reads only below 4 GiB, so a 64-bit caller whose text lies higher
// names a copy of it in its own process below 2 GiB (low_memory.h), freed
// when the send returns.
//
// Without a courier (the window was registered by another process or
// thread), or when the courier cannot be sent the parcel or cannot read the
// text, the caller copies the text into the tutor's process itself
// (VirtualAllocEx, WriteProcessMemory) and frees the copy when the send
// returns; the copy of a caller killed meanwhile stays until the tutor's
// process ends. A 64-bit caller puts that copy below 2 GiB when the tutor's
// process may be a 32-bit one.
#pragma once

#include <cstddef>

#include "win32/platform/win32_api.h"

namespace zev::win32 {

// What a cross-process request came to.
struct Carried {
  bool delivered;   // false: the text could not be carried, nothing was sent
  ::LRESULT reply;  // the tutor window's reply when delivered
};

// Sends `msg`, `wParam` and a copy of the `length` bytes at `text` (plus a
// NUL) to `tutor`, a window of another process whose process id is `owner`.
// Waits for the tutor's reply as long as the tutor takes.
Carried CarryLesson(::HWND tutor, ::DWORD owner, ::UINT msg, ::WPARAM wParam, const char* text,
                    std::size_t length) noexcept;

// Whether the last lesson request of the calling thread could not carry its
// text. The export clears it before it calls the library and reads it after.
void NoteLessonRefused(bool refused) noexcept;
bool LessonRefused() noexcept;

}  // namespace zev::win32
