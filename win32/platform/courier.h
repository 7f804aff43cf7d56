// The courier: the library's window on a tutor window's thread that takes a
// lesson text from another process and hands it to the tutor window.
//
// A pointer into the caller's memory means nothing in the tutor's process, so
// the text has to be copied there, and the copy must belong to the request:
// sized to its text, and gone when the request is over even if the caller is
// killed while it waits. When a thread registers a window of its own as the
// tutor window (TUTOR_INITIALIZE), the library puts a message-only window of
// its own class on that thread. A request from another process (carry.h)
// sends it WM_COPYDATA with a parcel: the tutor window, the message and
// wParam, and either the text itself or where to read it in the caller's
// process. Windows copies the parcel into the tutor's process and frees it
// when the courier returns, whether or not the caller still lives. The
// courier makes a copy of the text of its own (writable, NUL-terminated,
// valid in the tutor's process), calls the tutor window on its own thread,
// frees the copy and returns the reply marked as delivered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/platform/win32_api.h"

namespace zev::win32 {

// Puts a courier on the calling thread when `tutor` is a window of this
// thread and the thread has none yet. Pins the library in this process
// first, so that the courier's window procedure lives as long as the window.
void OpenCourier(::HWND tutor) noexcept;

// The courier on `thread`, or null. Only a thread itself can create a window
// on it, so a window of the courier's class found there was put there by the
// library in the tutor's own process.
::HWND FindCourier(::DWORD thread) noexcept;

// Every parcel starts with this.
struct LessonParcel {
  std::uint32_t tutor;   // the tutor window (handles fit 32 bits)
  std::uint16_t msg;     // the library's 16-bit message number
  std::uint16_t wParam;  // and wParam
};
static_assert(sizeof(LessonParcel) == 8);
static_assert(offsetof(LessonParcel, tutor) == 0);
static_assert(offsetof(LessonParcel, msg) == 4);
static_assert(offsetof(LessonParcel, wParam) == 6);

// A parcel that carries its text: LessonParcel, then the text and its NUL,
// at most kTextParcelBytes in all. (Wine ends the process that receives a
// message of more than about 2 MiB.)
constexpr std::uint32_t kTextParcelTag = 0x5A45564CU;  // COPYDATASTRUCT.dwData
constexpr std::size_t kTextParcelBytes = std::size_t{64} * 1024;

// A parcel that says where the text is: LessonParcel, then this. The
// courier reads the text from the caller's process with its own process's
// rights, which is no more than the tutor could read there by itself.
constexpr std::uint32_t kReferenceParcelTag = 0x5A455652U;
struct LessonReference {
  std::uint32_t process;  // the caller's process id
  std::uint32_t length;   // the text's bytes, without its NUL
  std::uint64_t address;  // where it lies in the caller's process
};
static_assert(sizeof(LessonReference) == 16);
static_assert(offsetof(LessonReference, process) == 0);
static_assert(offsetof(LessonReference, length) == 4);
static_assert(offsetof(LessonReference, address) == 8);

// The courier's refusal: it could not make its copy, or the parcel was not
// one; the tutor was not called. Every other value is the tutor's reply, all
// 32 bits of it as SendMessage gives it, or 0 from a courier whose tutor
// window is gone (as a send to a window that is gone gives). Only a reply of
// exactly this value is taken for a refusal.
constexpr std::uint32_t kCourierRefused = 0xFFFE0000U;

}  // namespace zev::win32
