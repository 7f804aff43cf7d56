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

// The longest text a reference parcel may name.
constexpr std::uint32_t kMaxReferencedBytes = 0x7FFFFFFEU;

::LRESULT Refused() { return static_cast<::LRESULT>(kCourierRefused); }

::LRESULT Delivered(::LRESULT reply) { return reply; }

// The text a parcel carries, copied to the heap; null when the parcel is not
// a whole one.
char* TextOf(::HANDLE heap, const char* bytes, std::size_t size) {
  const std::size_t text = size - sizeof(LessonParcel);
  if (size > kTextParcelBytes || text == 0 || bytes[size - 1] != '\0') {
    return nullptr;
  }
  auto* copy = static_cast<char*>(::HeapAlloc(heap, 0, text));
  if (copy != nullptr) {
    std::memcpy(copy, bytes + sizeof(LessonParcel), text);
  }
  return copy;
}

// The text a parcel names, read from the caller's process onto the heap;
// null when the parcel is not a whole one or the text cannot be read whole.
char* TextReferenced(::HANDLE heap, const char* bytes, std::size_t size) {
  LessonReference where{};
  if (size != sizeof(LessonParcel) + sizeof(where)) {
    return nullptr;
  }
  std::memcpy(&where, bytes + sizeof(LessonParcel), sizeof(where));
  if (where.length > kMaxReferencedBytes || where.address > UINTPTR_MAX - where.length) {
    return nullptr;
  }
  const ::HANDLE caller = ::OpenProcess(PROCESS_VM_READ, FALSE, where.process);
  if (caller == nullptr) {
    return nullptr;
  }
  auto* copy = static_cast<char*>(::HeapAlloc(heap, 0, std::size_t{where.length} + 1));
  ::SIZE_T read = 0;
  if (copy != nullptr &&
      (::ReadProcessMemory(caller,
                           FromInteger<const void*>(static_cast<std::uintptr_t>(where.address)),
                           copy, where.length, &read) == FALSE ||
       read != where.length)) {
    ::HeapFree(heap, 0, copy);
    copy = nullptr;
  }
  ::CloseHandle(caller);
  if (copy != nullptr) {
    copy[where.length] = '\0';
  }
  return copy;
}

// A parcel as Windows hands it over, checked whole before any of it is used:
// it comes from whichever process sent it.
::LRESULT Deliver(const ::COPYDATASTRUCT* data) {
  if (data == nullptr || data->lpData == nullptr || data->cbData < sizeof(LessonParcel)) {
    return Refused();
  }
  const auto* bytes = static_cast<const char*>(data->lpData);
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
  char* copy = data->dwData == kTextParcelTag        ? TextOf(heap, bytes, data->cbData)
               : data->dwData == kReferenceParcelTag ? TextReferenced(heap, bytes, data->cbData)
                                                     : nullptr;
  if (copy == nullptr) {
    return Refused();
  }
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

}  // namespace

::HWND FindCourier(::DWORD thread) noexcept {
  ::HWND found = nullptr;
  for (int seen = 0; seen < kMaxCouriers; ++seen) {
    found = ::FindWindowExA(kMessageOnly, found, kCourierClass, nullptr);
    if (found == nullptr || ::GetWindowThreadProcessId(found, nullptr) == thread) {
      return found;
    }
  }
  return nullptr;
}

void OpenCourier(::HWND tutor) noexcept {
  const ::DWORD thread = ::GetCurrentThreadId();
  if (tutor == nullptr || ::GetWindowThreadProcessId(tutor, nullptr) != thread ||
      FindCourier(thread) != nullptr) {
    return;
  }
  ::HMODULE pinned = nullptr;
  if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<::LPCSTR>(&CourierProc), &pinned) == FALSE) {
    return;  // then the caller copies the text into the tutor's process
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

}  // namespace zev::win32
