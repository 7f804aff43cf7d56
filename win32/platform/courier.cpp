#include "win32/platform/courier.h"

#include <cstring>

namespace {
// Outside the library's namespace, where HWND is Windows's own.
const ::HWND kMessageOnly = HWND_MESSAGE;
}  // namespace

namespace zev::win32 {
namespace {

constexpr const char* kCourierClass = "ZEVEZERU.DLL courier";

// More couriers than this on the desktop would be more tutor threads than
// any desktop runs; the search stops there.
constexpr int kMaxCouriers = 4096;

thread_local bool t_refused = false;

::LRESULT Refused() { return static_cast<::LRESULT>(kCourierRefused); }

::LRESULT Delivered(::LRESULT reply) {
  return static_cast<::LRESULT>(kDeliveredMark | (static_cast<std::uint32_t>(reply) & 0xFFFFU));
}

// A parcel as Windows hands it over, checked whole before any of it is used:
// it comes from whichever process sent it.
::LRESULT Deliver(const ::COPYDATASTRUCT* data) {
  if (data == nullptr || data->dwData != kLessonParcelTag || data->lpData == nullptr ||
      data->cbData <= sizeof(LessonParcel)) {
    return Refused();
  }
  const auto* bytes = static_cast<const char*>(data->lpData);
  const std::size_t size = data->cbData - sizeof(LessonParcel);
  if (bytes[sizeof(LessonParcel) + size - 1] != '\0') {
    return Refused();
  }
  LessonParcel parcel{};
  std::memcpy(&parcel, bytes, sizeof(parcel));
  const auto tutor = FromInteger<::HWND>(parcel.tutor);
  ::DWORD owner = 0;
  ::GetWindowThreadProcessId(tutor, &owner);
  if (owner != ::GetCurrentProcessId()) {
    // Gone since the caller looked: what a send to it would have given.
    return ::IsWindow(tutor) != FALSE ? Refused() : Delivered(0);
  }
  const ::HANDLE heap = ::GetProcessHeap();
  void* copy = ::HeapAlloc(heap, 0, size);
  if (copy == nullptr) {
    return Refused();
  }
  std::memcpy(copy, bytes + sizeof(LessonParcel), size);
  const ::LRESULT reply =
      ::SendMessageA(tutor, parcel.msg, parcel.wParam, reinterpret_cast<::LPARAM>(copy));
  ::HeapFree(heap, 0, copy);
  return Delivered(reply);
}

::LRESULT CALLBACK CourierProc(::HWND hwnd, ::UINT msg, ::WPARAM wParam, ::LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    return Deliver(FromInteger<const ::COPYDATASTRUCT*>(static_cast<std::uintptr_t>(lParam)));
  }
  if (msg == WM_CLOSE) {
    return 0;  // it lives as long as its thread
  }
  return ::DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The courier on `thread`: a window of the library's class there. Only the
// thread itself can create a window on it, so a window found there was put
// there by the library of the tutor's own process.
::HWND FindCourier(::DWORD thread) {
  ::HWND found = nullptr;
  for (int seen = 0; seen < kMaxCouriers; ++seen) {
    found = ::FindWindowExA(kMessageOnly, found, kCourierClass, nullptr);
    if (found == nullptr || ::GetWindowThreadProcessId(found, nullptr) == thread) {
      return found;
    }
  }
  return nullptr;
}

Carried SendParcel(::HWND courier, ::HWND tutor, ::UINT msg, ::WPARAM wParam, const char* text,
                   std::size_t length) {
  const std::size_t size = sizeof(LessonParcel) + length + 1;
  if (size > 0xFFFFFFFFU) {
    return Carried{false, 0};
  }
  const ::HANDLE heap = ::GetProcessHeap();
  auto* bytes = static_cast<char*>(::HeapAlloc(heap, 0, size));
  if (bytes == nullptr) {
    return Carried{false, 0};
  }
  const LessonParcel parcel{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(tutor)),
                            LowWord(msg), LowWord(wParam)};
  std::memcpy(bytes, &parcel, sizeof(parcel));
  std::memcpy(bytes + sizeof(parcel), text, length);
  bytes[size - 1] = '\0';
  ::COPYDATASTRUCT data{kLessonParcelTag, static_cast<::DWORD>(size), bytes};
  const ::LRESULT reply =
      ::SendMessageA(courier, WM_COPYDATA, 0, reinterpret_cast<::LPARAM>(&data));
  ::HeapFree(heap, 0, bytes);
  const bool delivered = static_cast<std::uint32_t>(reply) != kCourierRefused;
  return Carried{delivered, delivered ? static_cast<::LRESULT>(reply & 0xFFFF) : 0};
}

// No courier: a copy in the tutor's process, made and freed by the caller.
Carried CopyIntoTutor(::HWND tutor, ::DWORD owner, ::UINT msg, ::WPARAM wParam, const char* text,
                      std::size_t length) {
  const ::HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, owner);
  if (process == nullptr) {
    return Carried{false, 0};
  }
  void* copy =
      ::VirtualAllocEx(process, nullptr, length + 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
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

void OpenCourier(::HWND tutor) noexcept {
  const ::DWORD thread = ::GetCurrentThreadId();
  if (tutor == nullptr || ::GetWindowThreadProcessId(tutor, nullptr) != thread ||
      FindCourier(thread) != nullptr) {
    return;
  }
  ::HMODULE pinned = nullptr;
  if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<::LPCSTR>(&CourierProc), &pinned) == FALSE) {
    return;  // then the copy is made in the tutor's process
  }
  ::WNDCLASSEXA courierClass{};
  courierClass.cbSize = sizeof(courierClass);
  courierClass.lpfnWndProc = CourierProc;
  courierClass.hInstance = LibraryModule();
  courierClass.lpszClassName = kCourierClass;
  ::RegisterClassExA(&courierClass);  // once per process; later calls find it there
  ::CreateWindowExA(0, kCourierClass, nullptr, 0, 0, 0, 0, 0, kMessageOnly, nullptr,
                    LibraryModule(), nullptr);
}

Carried CarryLesson(::HWND tutor, ::DWORD owner, ::UINT msg, ::WPARAM wParam, const char* text,
                    std::size_t length) noexcept {
  const ::DWORD thread = ::GetWindowThreadProcessId(tutor, nullptr);
  const ::HWND courier = thread != 0 ? FindCourier(thread) : nullptr;
  if (courier != nullptr) {
    return SendParcel(courier, tutor, msg, wParam, text, length);
  }
  return CopyIntoTutor(tutor, owner, msg, wParam, text, length);
}

void NoteLessonRefused(bool refused) noexcept { t_refused = refused; }
bool LessonRefused() noexcept { return t_refused; }

}  // namespace zev::win32
