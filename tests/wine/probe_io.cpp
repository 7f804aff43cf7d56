/*
 * Carries the line-by-line talk between a test program and its driver, and holds the window
 * lookup, parsing and address-space helpers that go with it. A reader thread copies each stdin
 * line to the heap and posts it to the window thread. There RunMessageLoop frees the copy, answers
 * the common commands itself and passes the rest to the program's handler. Replies leave through
 * Emit. The thread id given to the reader must be that of the thread running the loop, since a
 * thread message reaches no other queue.
 */
#include "probe_io.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace probe {
namespace {

// Hands one line to the window thread, which frees it.
// NOLINTBEGIN(clang-analyzer-unix.Malloc): the message carries the copy away
void Post(DWORD thread, const char* line) {
  char* copy = _strdup(line);
  // The post fails when the thread has ended or has no message queue yet; the copy then still
  // belongs to this function.
  if (PostThreadMessageA(thread, kCommandMessage, 0, reinterpret_cast<LPARAM>(copy)) == FALSE) {
    std::free(copy);
  }
}
// NOLINTEND(clang-analyzer-unix.Malloc)

DWORD WINAPI ReadCommands(void* parameter) {
  const DWORD thread = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
  char line[8192];
  // A line that does not fit the buffer with its line end arrives in pieces, each posted as a
  // command of its own.
  while (std::fgets(line, sizeof(line), stdin) != nullptr) {
    // strcspn gives the index of the first CR or LF, 3 for "pid\r\n", or the length when there is
    // neither, so a last line without a line end stays whole.
    line[std::strcspn(line, "\r\n")] = '\0';
    Post(thread, line);
  }
  Post(thread, "quit");
  return 0;
}

}  // namespace

void Emit(const char* format, ...) {
  char line[10000];
  va_list args;  // NOLINT(cppcoreguidelines-init-variables): va_start sets it
  va_start(args, format);
  // Text beyond 9999 characters is cut off here, not written past the buffer.
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered in blocks; without the flush the driver could wait for a reply
  // that is still in this process.
  std::fflush(stdout);
}

void StartCommandReader(DWORD thread) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the thread id rides in the pointer
  void* parameter = reinterpret_cast<void*>(static_cast<std::uintptr_t>(thread));
  // Closing the handle does not stop the thread, which nothing waits for.
  CloseHandle(CreateThread(nullptr, 0, ReadCommands, parameter, 0, nullptr));
}

namespace {

// 1 when the process is a 32-bit one on 64-bit Windows.
int RunsUnderWow64(HANDLE process) {
  BOOL wow64 = FALSE;
  // A failed query counts as 0, just like a process that is not under WoW64.
  return IsWow64Process(process, &wow64) != FALSE && wow64 != FALSE ? 1 : 0;
}

// The same for the process of a window; -1 when there is no such window or
// its process cannot be asked.
int WindowUnderWow64(HWND window) {
  DWORD owner = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &owner) == 0) {
    return -1;
  }
  // The limited right is enough for IsWow64Process and is granted for more processes than the full
  // query right.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
  if (process == nullptr) {
    return -1;
  }
  const int wow64 = RunsUnderWow64(process);
  CloseHandle(process);
  return wow64;
}

// The screen point at the middle of a window's client area.
void EmitWhere(HWND window) {
  RECT client{};
  if (window == nullptr || GetClientRect(window, &client) == FALSE) {
    Emit("= where none");
    return;
  }
  POINT center{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  ClientToScreen(window, &center);
  Emit("= where point=%ld,%ld", center.x, center.y);
}

}  // namespace

int RunMessageLoop(void (*handle)(const std::string& command)) {
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Only a thread message has no window. The same number sent to a window goes on to its
    // procedure, and its lParam is not taken for a heap string.
    if (msg.hwnd == nullptr && msg.message == kCommandMessage) {
      char* line = reinterpret_cast<char*>(msg.lParam);  // NOLINT(performance-no-int-to-ptr)
      const std::string command(line);
      // Freed before any command runs, so neither the break nor a handler with its own message
      // loop can leak it.
      std::free(line);
      if (command == "quit") {
        Emit("= quit");
        break;
      }
      if (command == "bits") {
        Emit("= bits %u wow64=%d", static_cast<unsigned>(sizeof(void*) * 8),
             RunsUnderWow64(GetCurrentProcess()));
        continue;
      }
      if (command == "pid") {
        Emit("= pid %lu", static_cast<unsigned long>(GetCurrentProcessId()));
        continue;
      }
      if (Verb(command) == "wow64-of") {
        Emit("= wow64-of %d", WindowUnderWow64(FindTestWindow(Rest(command))));
        continue;
      }
      if (Verb(command) == "move") {  // move WINDOW X Y: its top left corner there
        const std::vector<std::string> args = Words(Rest(command));
        HWND window = args.size() == 3 ? FindTestWindow(args[0]) : nullptr;
        // With a wrong count of words the window is null, and the && then keeps args[1] and
        // args[2] from being read.
        const bool moved =
            window != nullptr && SetWindowPos(window, nullptr, static_cast<int>(Number(args[1])),
                                              static_cast<int>(Number(args[2])), 0, 0,
                                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
        Emit("= move %d", moved ? 1 : 0);
        continue;
      }
      if (Verb(command) == "where") {
        EmitWhere(FindTestWindow(Rest(command)));
        continue;
      }
      handle(command);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

std::vector<void*> ReserveFreeAddressSpace() {
  std::vector<void*> reserved;
  // Room for every entry is taken first: growing the vector later would need memory just when the
  // address space is running out. The loop below stops at this capacity.
  reserved.reserve(65536);
  // Halves from 1 GiB down to 64 KiB, so big stretches go in few blocks and the smaller sizes fill
  // what is left.
  for (SIZE_T size = SIZE_T{1} << 30U; size >= 0x10000; size /= 2) {
    while (reserved.size() < reserved.capacity()) {
      void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
      if (block == nullptr) {
        break;
      }
      reserved.push_back(block);
    }
  }
  return reserved;
}

void ReleaseAddressSpace(const std::vector<void*>& reserved) {
  for (void* block : reserved) {
    // MEM_RELEASE needs size 0 and the exact address VirtualAlloc returned.
    VirtualFree(block, 0, MEM_RELEASE);
  }
}

std::string Escaped(const char* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast a byte from 0x80 up would be negative where char is signed, and would print
    // with more than two hex digits; 0xE9 must give \xE9.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) {
      out += "\\0";
    } else if (c == '\\') {
      // Doubled so that a backslash followed by 0 in the text differs from an escaped NUL.
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

const char* InputMessageName(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP:
      return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK:
      return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN:
      return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP:
      return "WM_RBUTTONUP";
    case WM_NCLBUTTONDOWN:
      return "WM_NCLBUTTONDOWN";
    case WM_NCLBUTTONUP:
      return "WM_NCLBUTTONUP";
    case WM_NCLBUTTONDBLCLK:
      return "WM_NCLBUTTONDBLCLK";
    case WM_KEYDOWN:
      return "WM_KEYDOWN";
    case WM_KEYUP:
      return "WM_KEYUP";
    case WM_CHAR:
      return "WM_CHAR";
    default:
      return nullptr;
  }
}

std::string AppTitle(int instance) {
  return instance == 1 ? "ZEV app" : "ZEV app " + std::to_string(instance);
}

HWND FindTestWindow(const std::string& name) {
  const std::size_t dot = name.find('.');
  const std::string top = name.substr(0, dot);
  if (top == "notepad") {  // the system's notepad, by its window class
    return FindWindowA("Notepad", nullptr);
  }
  if (top == "notepad32" || top == "notepad64") {  // the one of that bitness
    const int wow64 = top == "notepad32" ? 1 : 0;
    HWND window = nullptr;
    // Each search resumes after the window found last; null starts at the first. A window whose
    // process cannot be asked gives -1, which matches neither bitness.
    while ((window = FindWindowExA(nullptr, window, "Notepad", nullptr)) != nullptr) {
      if (WindowUnderWow64(window) == wow64) {
        return window;
      }
    }
    return nullptr;
  }
  if (top == "tutor32" || top == "tutor64") {  // the tutor probe of that bitness
    const int wow64 = top == "tutor32" ? 1 : 0;
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "ZevTutor", nullptr)) != nullptr) {
      if (WindowUnderWow64(window) == wow64) {
        return window;
      }
    }
    return nullptr;
  }
  std::string title = top == "tutor"       ? "ZEV tutor"
                      : top == "bystander" ? "ZEV bystander"
                      : top == "durizuz"   ? "DURIZUZ"
                                           : "";
  // rfind from position 0 tests for a prefix. "app2" gives instance 2 and "ZEV app 2"; plain "app"
  // gives instance 1.
  if (top.rfind("app", 0) == 0) {
    title = AppTitle(top.size() > 3 ? std::atoi(top.c_str() + 3) : 1);
  } else if (top.rfind("writer", 0) == 0 && top.size() > 6) {
    title = "ZEV writer " + top.substr(6);
  }
  if (title.empty()) {
    return nullptr;
  }
  HWND window = FindWindowA(nullptr, title.c_str());
  if (dot == std::string::npos) {
    return window;
  }
  return name.substr(dot + 1) == "child" ? FindWindowExA(window, nullptr, "ZevChild", nullptr)
                                         : nullptr;
}

std::string Verb(const std::string& command) { return command.substr(0, command.find(' ')); }

std::string Rest(const std::string& command) {
  const std::size_t blank = command.find(' ');
  return blank == std::string::npos ? std::string() : command.substr(blank + 1);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    // Two blanks in a row give an empty word, which counts as an argument; one blank at the end
    // adds none. Without a further blank, end is npos and substr stops at the end of the text.
    const std::size_t end = text.find(' ', at);
    words.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return words;
}

// Base 0 also reads a leading 0 as octal, so "010" is 8. Text that is no number gives 0, and "-5"
// wraps round but becomes -5 again when cast to int.
unsigned long Number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

HWND CreateTestWindow(const char* className, const char* title, WNDPROC proc, int x, int y,
                      int width, int height, bool activate) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  windowClass.lpszClassName = className;
  // Registering a class name again fails and leaves the first registration, so later windows of
  // that class keep the first procedure.
  RegisterClassA(&windowClass);
  HWND hwnd = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, x, y, width, height,
                              nullptr, nullptr, windowClass.hInstance, nullptr);
  ShowWindow(hwnd, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
  // Sends a pending WM_PAINT straight to the procedure, so the window is drawn before the message
  // loop starts.
  UpdateWindow(hwnd);
  return hwnd;
}

}  // namespace probe
