// The lesson text on its way to a tutor window in another process.
//
// A pointer into the caller's memory means nothing in the tutor's process, so
// the text has to be copied there, and the copy must belong to the request:
// sized to its text, and gone when the request is over even if the caller is
// killed while it waits.
//
// The courier does that with no shared memory. When a thread registers a
// window of its own as the tutor window (TUTOR_INITIALIZE), the library puts
// a message-only window of its own class, the courier, on that thread. A
// request from another process finds the courier of the tutor window's thread
// and sends it WM_COPYDATA: a parcel with the tutor window, the message and
// wParam, and the text with its NUL. Windows copies the parcel into the
// tutor's process and frees it when the courier returns, whether or not the
// caller still lives. The courier copies the text into a buffer of its own
// (writable, NUL-terminated, valid in the tutor's process), calls the tutor
// window on its own thread, frees the buffer and returns the reply marked as
// delivered.
//
// A tutor window whose thread has no courier (registered by another process
// or thread) gets a copy that the caller makes in the tutor's process
// (VirtualAllocEx, WriteProcessMemory) and frees when the send returns; the
// copy of a caller killed meanwhile stays until the tutor's process ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/platform/win32_api.h"

namespace zev::win32 {

// What a cross-process request came to.
struct Carried {
  bool delivered;   // false: the text could not be carried, nothing was sent
  ::LRESULT reply;  // the tutor window's reply when delivered
};

// Puts a courier on the calling thread when `tutor` is a window of this
// thread and the thread has none yet. Pins the library in this process
// first, so that the courier's window procedure lives as long as the window.
void OpenCourier(::HWND tutor) noexcept;

// Sends `msg`, `wParam` and a copy of the `length` bytes at `text` (plus a
// NUL) to `tutor`, a window of another process whose process id is `owner`.
// Waits for the tutor's reply as long as the tutor takes.
Carried CarryLesson(::HWND tutor, ::DWORD owner, ::UINT msg, ::WPARAM wParam, const char* text,
                    std::size_t length) noexcept;

// Whether the last lesson request of the calling thread could not carry its
// text. The export clears it before it calls the library and reads it after.
void NoteLessonRefused(bool refused) noexcept;
bool LessonRefused() noexcept;

// The WM_COPYDATA parcel: this header, then the text and its NUL.
struct LessonParcel {
  std::uint32_t tutor;   // the tutor window (handles fit 32 bits)
  std::uint16_t msg;     // the library's 16-bit message number
  std::uint16_t wParam;  // and wParam
};
static_assert(sizeof(LessonParcel) == 8);
static_assert(offsetof(LessonParcel, tutor) == 0);
static_assert(offsetof(LessonParcel, msg) == 4);
static_assert(offsetof(LessonParcel, wParam) == 6);

// COPYDATASTRUCT.dwData of a lesson parcel.
constexpr std::uint32_t kLessonParcelTag = 0x5A45564CU;

// The courier's reply: the low 16 bits of the tutor's reply with this bit
// set, so that no reply of a tutor that returns reads as a refusal.
constexpr std::uint32_t kDeliveredMark = 0x10000U;

// The courier's refusal: it could not make its copy, or the parcel was not
// one; the tutor was not called. Every other value is the tutor's reply:
// marked, or 0 from a courier gone with its thread (as a send to a window
// that is gone gives), or the value of a tutor that replied early with
// ReplyMessage, which reaches the caller as the tutor gave it. Only such an
// early reply of exactly this value is taken for a refusal.
constexpr std::uint32_t kCourierRefused = 0xFFFE0000U;
static_assert((kCourierRefused & kDeliveredMark) == 0);

}  // namespace zev::win32
