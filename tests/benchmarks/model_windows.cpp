/*
 * Lets the reference model run on the same zev::win services that the other measured forms call.
 * Most methods forward their arguments unchanged; the rest convert between the model's string
 * views and optionals and the C strings, far pointers and out parameters of the services. Heap
 * blocks are the exception: they are only counted, in the world's counters that CheckOnce
 * compares.
 */
#include "tests/benchmarks/model_windows.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "frame/windows_services.h"
#include "tests/benchmarks/bare_windows.h"

namespace bare {
namespace {

namespace win = zev::win;

// The bare services take C strings; the model's are short views. Aborts on
// one too long to be any the model passes.
template <std::size_t N>
const char* Terminated(std::array<char, N>& buffer, std::string_view text) {
  // A text of exactly N characters is refused too, as it leaves no room for the terminator: a
  // buffer of 32 takes at most 31.
  if (text.size() >= N) {
    std::abort();
  }
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  return buffer.data();
}

}  // namespace

// The terminated copy lives only for this call, so the service must be done with the name when it
// returns.
zev::FARPROC ModelWindows::GetProcAddress(zev::HINSTANCE instance, std::string_view name) {
  std::array<char, 32> buffer{};
  return win::GetProcAddress(instance, Terminated(buffer, name));
}

zev::HHOOK ModelWindows::SetWindowsHookEx(zev::INT16 idHook, zev::FARPROC proc,
                                          zev::HINSTANCE instance, zev::HTASK task) {
  return win::SetWindowsHookEx(idHook, proc, instance, task);
}

zev::BOOL ModelWindows::UnhookWindowsHookEx(zev::HHOOK hook) {
  return win::UnhookWindowsHookEx(hook);
}

zev::LRESULT ModelWindows::CallNextHookEx(zev::HHOOK hook, zev::INT16 code, zev::WPARAM wParam,
                                          zev::LPARAM lParam) {
  return win::CallNextHookEx(hook, code, wParam, lParam);
}

zev::BOOL ModelWindows::PostMessage(zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam,
                                    zev::LPARAM lParam) {
  return win::PostMessage(hwnd, msg, wParam, lParam);
}

zev::LRESULT ModelWindows::SendMessage(zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam,
                                       zev::LPARAM lParam) {
  return win::SendMessage(hwnd, msg, wParam, lParam);
}

zev::HWND ModelWindows::GetParent(zev::HWND hwnd) { return win::GetParent(hwnd); }

zev::HWND ModelWindows::GetActiveWindow() { return win::GetActiveWindow(); }

zev::BOOL ModelWindows::IsWindow(zev::HWND hwnd) { return win::IsWindow(hwnd); }

zev::INT16 ModelWindows::wsprintf(std::string_view format, zev::LPSTR text, std::string& buffer) {
  std::array<char, 32> formatText{};
  std::array<char, 256> out{};
  // The format is terminated in a local buffer, but `text` goes on as the far pointer it is, for
  // the service to resolve.
  const zev::INT16 written = win::wsprintf(out.data(), Terminated(formatText, format), text);
  // Copies up to the first terminator, whatever count the service reported.
  buffer.assign(out.data());
  return written;
}

zev::UINT ModelWindows::WinExec(std::string_view commandLine, zev::UINT show) {
  std::array<char, 256> buffer{};
  return win::WinExec(Terminated(buffer, commandLine), show);
}

zev::BOOL ModelWindows::LocalInit(zev::WORD dataSegment, zev::WORD bytes) {
  return win::LocalInit(dataSegment, bytes);
}

// No memory is handed out and the size is ignored. The call only adds to the count, and it
// succeeds each time.
bool ModelWindows::AllocShared(std::size_t /*bytes*/) {
  ++TheWorld().counts.allocs;
  return true;
}

void ModelWindows::FreeShared() { ++TheWorld().counts.frees; }

// Returns a copy of the whole view, including anything after a terminator, so changes to it do not
// reach the caller's memory until CallerMemoryRewritten writes them back.
std::optional<std::string> ModelWindows::CallerMemory(zev::LPSTR text) {
  const win::FarView view = win::ResolveFar(text);
  if (view.data == nullptr) {
    return std::nullopt;
  }
  return std::string(view.data, view.size);
}

void ModelWindows::CallerMemoryRewritten(zev::LPSTR text, std::string_view bytes) {
  const win::FarView view = win::ResolveFar(text);
  if (view.data != nullptr) {
    // Writes no more than the view holds: 10 bytes for a view of 8 store the first 8. A shorter
    // text leaves the rest of the view as it was, and no terminator is added.
    std::memcpy(view.data, bytes.data(), bytes.size() < view.size ? bytes.size() : view.size);
  }
}

std::optional<zev::HWND> ModelWindows::MouseHookWindow(zev::LPARAM lParam) {
  zev::HWND hwnd = 0;
  // Failure becomes nullopt, which keeps it apart from a successful lookup that yields window 0.
  if (!win::MouseHookWindow(lParam, hwnd)) {
    return std::nullopt;
  }
  return hwnd;
}

}  // namespace bare
