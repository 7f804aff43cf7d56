#include "win32/platform/carry.h"

#include <cstdint>
#include <cstring>

#include "win32/platform/courier.h"
#include "win32/platform/low_memory.h"

namespace zev::win32 {
namespace {

thread_local bool t_refused = false;

// What became of a parcel: delivered (the tutor's reply), refused by the
// courier or for want of memory here, or not sent at all (the courier is
// gone, or Windows could not carry it).
enum class Parcel { kDelivered, kRefused, kUnsent };

Parcel Send(::HWND courier, std::uint32_t tag, const void* bytes, std::size_t size,
            ::LRESULT& reply) {
  ::COPYDATASTRUCT data{tag, static_cast<::DWORD>(size), const_cast<void*>(bytes)};
  // SendMessage gives a failed send as a reply of 0; this call tells it. Its
  // time-out is the longest there is, so the caller waits for the tutor as
  // long as the tutor takes.
  ::DWORD_PTR result = 0;
  if (::SendMessageTimeoutA(courier, WM_COPYDATA, 0, reinterpret_cast<::LPARAM>(&data), SMTO_NORMAL,
                            INFINITE, &result) == 0) {
    return ::GetLastError() == ERROR_TIMEOUT ? Parcel::kRefused : Parcel::kUnsent;
  }
  if (static_cast<std::uint32_t>(result) == kCourierRefused) {
    return Parcel::kRefused;
  }
  reply = static_cast<::LRESULT>(result);
  return Parcel::kDelivered;
}

LessonParcel Header(::HWND tutor, ::UINT msg, ::WPARAM wParam) {
  return LessonParcel{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(tutor)),
                      LowWord(msg), LowWord(wParam)};
}

// The text inside the parcel.
Parcel SendText(::HWND courier, const LessonParcel& header, const char* text, std::size_t length,
                ::LRESULT& reply) {
  const std::size_t size = sizeof(header) + length + 1;
  const ::HANDLE heap = ::GetProcessHeap();
  auto* bytes = static_cast<char*>(::HeapAlloc(heap, 0, size));
  if (bytes == nullptr) {
    return Parcel::kRefused;
  }
  std::memcpy(bytes, &header, sizeof(header));
  std::memcpy(bytes + sizeof(header), text, length);
  bytes[size - 1] = '\0';
  const Parcel sent = Send(courier, kTextParcelTag, bytes, size, reply);
  ::HeapFree(heap, 0, bytes);
  return sent;
}

// Where the text lies in this process, for the courier to read it.
Parcel SendReference(::HWND courier, const LessonParcel& header, const char* text,
                     std::size_t length, ::LRESULT& reply) {
  if (length > 0xFFFFFFFFU) {
    return Parcel::kUnsent;
  }
  const LessonReference where{::GetCurrentProcessId(), static_cast<std::uint32_t>(length),
                              reinterpret_cast<std::uintptr_t>(text)};
  char bytes[sizeof(header) + sizeof(where)];
  std::memcpy(bytes, &header, sizeof(header));
  std::memcpy(bytes + sizeof(header), &where, sizeof(where));
  const Parcel sent = Send(courier, kReferenceParcelTag, bytes, sizeof(bytes), reply);
  return sent == Parcel::kRefused ? Parcel::kUnsent : sent;  // perhaps it could not read here
}

#ifdef _WIN64
// A text that does not end below 2 GiB, for the courier of a 32-bit tutor,
// which can read only below 4 GiB and may not be large-address aware: a copy
// of it in this process below 2 GiB (low_memory.h) is what the reference
// names, freed when the send returns. It is this process's memory, so a
// caller killed meanwhile leaves nothing behind; the courier has made its
// own copy by the time it calls the tutor.
Parcel SendLowReference(::HWND courier, const LessonParcel& header, const char* text,
                        std::size_t length, ::LRESULT& reply) {
  const ::HANDLE self = ::GetCurrentProcess();
  auto* low = static_cast<char*>(AllocateBelow2GiB(self, length));
  if (low == nullptr) {
    return Parcel::kUnsent;
  }
  std::memcpy(low, text, length);
  const Parcel sent = SendReference(courier, header, low, length, reply);
  ::VirtualFreeEx(self, low, 0, MEM_RELEASE);
  return sent;
}

// Whether the courier of a tutor in the process `owner` may not read `length`
// bytes at `text`: the text does not end below 2 GiB, and the tutor's
// process runs 32-bit code or cannot be told.
bool OutOfTutorsReach(::DWORD owner, const char* text, std::size_t length) {
  const auto end = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text)) + length;
  if (end <= 0x7FFFFFFFU) {
    return false;
  }
  const ::HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
  if (process == nullptr) {
    return true;
  }
  const bool thirtyTwo = MayRunThirtyTwoBit(process);
  ::CloseHandle(process);
  return thirtyTwo;
}
#endif

// A copy in the tutor's process, made and freed by the caller.
Carried CopyIntoTutor(::HWND tutor, ::DWORD owner, ::UINT msg, ::WPARAM wParam, const char* text,
                      std::size_t length) {
  const ::HANDLE process = ::OpenProcess(
      PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION, FALSE, owner);
  if (process == nullptr) {
    return Carried{false, 0};
  }
#ifdef _WIN64
  // A 32-bit tutor is handed an address it can use: Windows may choose one
  // above 4 GiB for this 64-bit process.
  void* copy = MayRunThirtyTwoBit(process)
                   ? AllocateBelow2GiB(process, length + 1)
                   : ::VirtualAllocEx(process, nullptr, length + 1, MEM_RESERVE | MEM_COMMIT,
                                      PAGE_READWRITE);
#else
  void* copy =
      ::VirtualAllocEx(process, nullptr, length + 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#endif
  ::SIZE_T written = 0;
  Carried carried{false, 0};
  if (copy != nullptr && ::WriteProcessMemory(process, copy, text, length + 1, &written) != FALSE &&
      written == length + 1) {
    carried = Carried{true, ::SendMessageA(tutor, msg, wParam, reinterpret_cast<::LPARAM>(copy))};
  }
  if (copy != nullptr) {
    ::VirtualFreeEx(process, copy, 0, MEM_RELEASE);
  }
  ::CloseHandle(process);
  return carried;
}

}  // namespace

Carried CarryLesson(::HWND tutor, ::DWORD owner, ::UINT msg, ::WPARAM wParam, const char* text,
                    std::size_t length) noexcept {
  const ::DWORD thread = ::GetWindowThreadProcessId(tutor, nullptr);
  const ::HWND courier = thread != 0 ? FindCourier(thread) : nullptr;
  if (courier != nullptr) {
    const LessonParcel header = Header(tutor, msg, wParam);
    ::LRESULT reply = 0;
    const bool inParcel = sizeof(header) + length + 1 <= kTextParcelBytes;
#ifdef _WIN64
    const Parcel sent = inParcel ? SendText(courier, header, text, length, reply)
                        : OutOfTutorsReach(owner, text, length)
                            ? SendLowReference(courier, header, text, length, reply)
                            : SendReference(courier, header, text, length, reply);
#else
    const Parcel sent = inParcel ? SendText(courier, header, text, length, reply)
                                 : SendReference(courier, header, text, length, reply);
#endif
    if (sent != Parcel::kUnsent) {
      return Carried{sent == Parcel::kDelivered, reply};
    }
    if (::IsWindow(tutor) == FALSE) {
      return Carried{true, 0};  // gone with its thread meanwhile: what a send to it gives
    }
  }
  return CopyIntoTutor(tutor, owner, msg, wParam, text, length);
}

void NoteLessonRefused(bool refused) noexcept { t_refused = refused; }
bool LessonRefused() noexcept { return t_refused; }

}  // namespace zev::win32
