// The application of the Wine tests: a main window "ZEV app" with a child
// control, and a message loop. It records the mouse and keyboard input its
// windows receive ("input main WM_CHAR 0x61") and starts lessons on command.
//
// Commands:
//   runlesson TEXT      TUTOR_RUNLESSON on a copy of TEXT; replies with the
//                       result and the whole buffer afterwards
//   runlesson-static TEXT  the same on a buffer in the program's image; says
//                       whether its address is above 4 GiB
//   runlesson-long N    TUTOR_RUNLESSON on N letters (LongText); replies with
//                       the result and GetLastError afterwards
//   runlesson-unreadable KIND  TUTOR_RUNLESSON on a text in memory laid out
//                       as KIND says (UnreadableLesson); replies with the
//                       result, whether its '!' were rewritten, GetLastError
//   runlesson-high N    the same on a buffer at the top of the address space
//                       (above 4 GiB in a 64-bit program); also says whether
//                       it lies above 4 GiB
//   time-lesson N COUNT COUNT requests of N letters, one after another;
//                       replies with the median and least microseconds each
//   parcel KIND         sends WM_COPYDATA to the courier of the tutor's
//                       thread as the library does (KIND "text", "reference")
//                       or not (untagged, short, unterminated, foreign: naming
//                       this program's window, reference-short,
//                       reference-unreadable); replies with the courier's reply
//   init WINDOW MSG WPARAM  TUTOR_INITIALIZE from this process with a window
//                       of another program
//   nested TEXT         the next "run nested" message from another process
//                       starts a lesson with TEXT, while that process waits
//   activate            makes the main window the foreground window
//   close WINDOW        posts WM_CLOSE to a window of the tests (FindTestWindow)
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "probe_io.h"
#include "zevezeru.h"

namespace {

constexpr UINT kRunNestedMessage = WM_APP + 2;  // sent by the tutor probe

HWND g_main = nullptr;
HWND g_child = nullptr;
std::string g_nestedText;
bool g_noActivate = false;

void RunLesson(const char* tag, const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  const UINT result = TUTOR_RUNLESSON(buffer.data());
  probe::Emit("%s result=%u buffer=%s", tag, result,
              probe::Escaped(buffer.data(), buffer.size()).c_str());
}

// RunLesson on a buffer in the program's image rather than on its heap: in a
// 64-bit program (linked at 0x140000000) its address is above 4 GiB.
void RunStaticLesson(const std::string& text) {
  static char image[256];
  const std::size_t length = std::min(text.size(), sizeof(image) - 1);
  std::memcpy(image, text.data(), length);
  image[length] = '\0';
  const bool above = reinterpret_cast<std::uintptr_t>(image) > 0xFFFFFFFFU;
  const UINT result = TUTOR_RUNLESSON(image);
  probe::Emit("= runlesson-static result=%u above-4g=%d buffer=%s", result, above ? 1 : 0,
              probe::Escaped(image, length + 1).c_str());
}

// The letters of a long lesson: a pattern that does not repeat at any short
// period, so that a lost or doubled stretch changes the tutor's checksum.
std::string LongText(std::size_t length) {
  std::string text(length, 'a');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<char>('a' + (i ^ (i >> 5U)) % 26U);
  }
  return text;
}

void RunLongLesson(std::size_t length) {
  std::string text = LongText(length);
  const UINT result = TUTOR_RUNLESSON(text.data());
  const DWORD error = GetLastError();
  probe::Emit("= runlesson-long result=%u error=%lu", result, static_cast<unsigned long>(error));
}

// RunLongLesson on memory allocated top-down: a 64-bit caller's text where a
// 32-bit process cannot address it.
void RunHighLesson(std::size_t length) {
  const std::string text = LongText(length);
  auto* high = static_cast<char*>(
      VirtualAlloc(nullptr, length + 1, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
  if (high == nullptr) {
    probe::Emit("= runlesson-high no-memory");
    return;
  }
  std::memcpy(high, text.c_str(), length + 1);
  const bool above = reinterpret_cast<std::uintptr_t>(high) > 0xFFFFFFFFU;
  const UINT result = TUTOR_RUNLESSON(high);
  const DWORD error = GetLastError();
  VirtualFree(high, 0, MEM_RELEASE);
  probe::Emit("= runlesson-high result=%u error=%lu above-4g=%d", result,
              static_cast<unsigned long>(error), above ? 1 : 0);
}

void TimeLessons(std::size_t length, std::size_t count) {
  std::string text = LongText(length);
  std::vector<double> micros;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (std::size_t i = 0; i < count; ++i) {
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&start);
    TUTOR_RUNLESSON(text.data());
    QueryPerformanceCounter(&end);
    micros.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 /
                     static_cast<double>(frequency.QuadPart));
  }
  std::sort(micros.begin(), micros.end());
  probe::Emit("= time-lesson length=%lu median-us=%.0f least-us=%.0f",
              static_cast<unsigned long>(length), micros.empty() ? 0.0 : micros[count / 2],
              micros.empty() ? 0.0 : micros[0]);
}

// A lesson text at the edge of what this process may read, in two pages of
// their own, each a region of its own (free, reserved, or committed with a
// protection):
//   free          a page released after the text was written there
//   reserved      a page reserved, never committed
//   noaccess      the text in a page made PAGE_NOACCESS
//   guard         the text in a guard page, which must still be one after
//   unterminated  a page full of "Run!" and no NUL, then a reserved page
//   into-noaccess a page of "Run!" whose NUL is in the PAGE_NOACCESS page after it
//   edge          "Edge!" with its NUL the last byte of a page, then a reserved page
//   across        "Two" at the end of a page, "Page" and the NUL in the read-only
//                 page after it
// and texts this process may read but not write, refused when they would be
// rewritten:
//   readonly-mark, readonly-paren, readonly-plain  "Lesson 1!", "Lesson (2)",
//                 "Lesson 3" in a PAGE_READONLY page
//   exec-read-mark "Run 4!" in a PAGE_EXECUTE_READ page
//   exec-write    "Run 5!" in a PAGE_EXECUTE_READWRITE page (rewritten)
//   across-mark   "Tw!" at the end of a read-write page, "Page" and the NUL in
//                 the read-only page after it
//   literal       "Literal!", a string literal among the image's constants
void UnreadableLesson(const std::string& kind) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  auto* const pages =
      static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
  char* const second = pages + page;
  auto commit = [](char* at, std::size_t bytes) {
    return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
  };
  auto protect = [page](char* at, DWORD protection) {
    DWORD was = 0;
    return VirtualProtect(at, page, protection, &was) != FALSE;
  };
  auto fill = [page](char* at) {
    for (std::size_t i = 0; i < page; ++i) {
      at[i] = "Run!"[i % 4];
    }
  };
  char* text = pages;
  const char* laidOut = nullptr;  // a text that must be as it was, when one
  auto layOut = [&]() {
    if (pages == nullptr || kind == "reserved") {
      return pages != nullptr;
    }
    if (!commit(pages, page)) {
      return false;
    }
    if (kind == "literal") {  // the pages stay as committed
      static const char kLiteral[] = "Literal!";
      text = const_cast<char*>(kLiteral);
      laidOut = "Literal!";
      MEMORY_BASIC_INFORMATION region{};
      return VirtualQuery(text, &region, sizeof(region)) != 0 &&
             (region.Protect & (PAGE_READONLY | PAGE_EXECUTE_READ)) != 0;
    }
    if (kind == "free") {
      std::memcpy(pages, "Gone!", sizeof("Gone!"));
      return VirtualFree(pages, 0, MEM_RELEASE) != FALSE;
    }
    if (kind == "noaccess" || kind == "guard") {
      std::memcpy(pages, "Hidden!", sizeof("Hidden!"));
      return protect(pages, kind == "guard" ? PAGE_READWRITE | PAGE_GUARD : PAGE_NOACCESS);
    }
    if (kind == "unterminated" || kind == "into-noaccess") {
      fill(pages);
      return kind == "unterminated" || (commit(second, page) && protect(second, PAGE_NOACCESS));
    }
    if (kind == "edge") {
      text = second - 6;
      std::memcpy(text, "Edge!", 6);
      return true;
    }
    if (kind == "across") {
      text = second - 3;
      const std::string_view start = "Two";  // no NUL: the text goes on in the next page
      std::copy(start.begin(), start.end(), text);
      if (!commit(second, page)) {
        return false;
      }
      std::memcpy(second, "Page", 5);
      return protect(second, PAGE_READONLY);
    }
    struct Protected {
      const char* kind;
      const char* text;
      DWORD protection;
    };
    static constexpr Protected kProtected[] = {
        {"readonly-mark", "Lesson 1!", PAGE_READONLY},
        {"readonly-paren", "Lesson (2)", PAGE_READONLY},
        {"readonly-plain", "Lesson 3", PAGE_READONLY},
        {"exec-read-mark", "Run 4!", PAGE_EXECUTE_READ},
        {"exec-write", "Run 5!", PAGE_EXECUTE_READWRITE},
    };
    for (const Protected& p : kProtected) {
      if (kind == p.kind) {
        std::memcpy(pages, p.text, std::strlen(p.text) + 1);
        laidOut = p.protection == PAGE_EXECUTE_READWRITE ? nullptr : p.text;
        return protect(pages, p.protection);
      }
    }
    if (kind == "across-mark") {
      text = second - 3;
      const std::string_view start = "Tw!";  // no NUL: the text goes on in the next page
      std::copy(start.begin(), start.end(), text);
      laidOut = "Tw!Page";
      if (!commit(second, page)) {
        return false;
      }
      std::memcpy(second, "Page", 5);
      return protect(second, PAGE_READONLY);
    }
    return false;
  };
  const bool ready = layOut();
  if (!ready) {
    probe::Emit("= runlesson-unreadable %s could not be laid out", kind.c_str());
    return;
  }
  const UINT result = TUTOR_RUNLESSON(text);
  const DWORD error = GetLastError();
  bool rewritten = false;
  bool guardKept = true;
  if (kind == "noaccess" || kind == "guard") {
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(pages, &region, sizeof(region));
    guardKept = kind != "guard" || (region.Protect & PAGE_GUARD) != 0;
    protect(pages, PAGE_READWRITE);  // a guard page's guard is gone once touched
  }
  if (kind != "free" && kind != "reserved") {
    rewritten = std::memchr(pages, '\'', page) != nullptr ||
                (laidOut != nullptr && std::strcmp(text, laidOut) != 0);
  }
  probe::Emit("= runlesson-unreadable %s result=%u rewritten=%d guard-kept=%d error=%lu",
              kind.c_str(), result, rewritten ? 1 : 0, guardKept ? 1 : 0,
              static_cast<unsigned long>(error));
  if (kind != "free") {
    VirtualFree(pages, 0, MEM_RELEASE);
  }
}

// The courier of the tutor window's thread, found as the library finds it.
HWND TutorCourier() {
  HWND tutor = probe::FindTestWindow("tutor");
  const DWORD thread = GetWindowThreadProcessId(tutor, nullptr);
  HWND courier = nullptr;
  while ((courier = FindWindowExA(HWND_MESSAGE, courier, "ZEVEZERU.DLL courier", nullptr)) !=
         nullptr) {
    if (GetWindowThreadProcessId(courier, nullptr) == thread) {
      return courier;
    }
  }
  return nullptr;
}

// A parcel as the library makes it, or spoiled. Every parcel starts with the
// tutor window, message and wParam in 32 + 16 + 16 bits. One that carries its
// text ("text" and its spoiled kinds) goes on with the text and its NUL; one
// that says where the text is ("reference" kinds) with this process's id,
// the text's length and its address in 32 + 32 + 64 bits.
void SendParcel(const std::string& kind) {
  constexpr ULONG_PTR kTextTag = 0x5A45564CU;
  constexpr ULONG_PTR kReferenceTag = 0x5A455652U;
  const auto tutor = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(
      kind == "foreign" ? g_main : probe::FindTestWindow("tutor")));
  std::vector<char> bytes(8);
  std::memcpy(bytes.data(), &tutor, 4);
  const std::uint16_t msgAndWParam[2] = {0x0555, 0x1234};
  std::memcpy(bytes.data() + 4, msgAndWParam, 4);
  const std::string text = "parcel " + kind;
  const bool reference = kind.rfind("reference", 0) == 0;
  if (reference) {
    const std::uint32_t where[2] = {GetCurrentProcessId(), static_cast<std::uint32_t>(text.size())};
    // Nothing is ever mapped in the first 64 KiB of a process.
    const std::uint64_t address = kind == "reference-unreadable"
                                      ? std::uint64_t{0x10}
                                      : reinterpret_cast<std::uintptr_t>(text.data());
    bytes.resize(kind == "reference-short" ? 20 : 24);
    std::memcpy(bytes.data() + 8, where, 8);
    std::memcpy(bytes.data() + 16, &address, bytes.size() - 16);
  } else {
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (kind != "unterminated") {
      bytes.push_back('\0');
    }
    if (kind == "short") {
      bytes.resize(8);
    }
  }
  const ULONG_PTR tag = kind == "untagged" ? 0 : reference ? kReferenceTag : kTextTag;
  COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes.size()), bytes.data()};
  const HWND courier = TutorCourier();
  const LRESULT reply =
      courier == nullptr ? 0
                         : SendMessageA(courier, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  probe::Emit("= parcel %s courier=%d reply=0x%08lX", kind.c_str(), courier != nullptr ? 1 : 0,
              static_cast<unsigned long>(reply));
}

void RecordInput(const char* window, UINT msg, WPARAM wParam) {
  const char* name = probe::InputMessageName(msg);
  if (name == nullptr) {
    return;
  }
  if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR) {
    probe::Emit("input %s %s 0x%02X", window, name, static_cast<unsigned>(wParam));
  } else {
    probe::Emit("input %s %s", window, name);
  }
}

LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  RecordInput("child", msg, wParam);
  if (msg == WM_MOUSEACTIVATE && g_noActivate) {
    return MA_NOACTIVATE;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  RecordInput("main", msg, wParam);
  if (msg == WM_MOUSEACTIVATE && g_noActivate) {
    return MA_NOACTIVATE;
  }
  if (msg == kRunNestedMessage) {
    RunLesson("= nested-lesson", g_nestedText);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A point of the main window where Windows finds its caption.
POINT CaptionPoint() {
  RECT frame;
  GetWindowRect(g_main, &frame);
  const int x = (frame.left + frame.right) / 2;
  int first = -1;
  int last = -1;
  for (int y = frame.top; y < frame.bottom; ++y) {
    const LRESULT hit = SendMessageA(g_main, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    if (hit == HTCAPTION) {
      first = first < 0 ? y : first;
      last = y;
    }
  }
  return POINT{x, (first + last) / 2};
}

void Handle(const std::string& command) {
  const std::string verb = probe::Verb(command);
  const std::string rest = probe::Rest(command);
  if (verb == "runlesson") {
    RunLesson("= runlesson", rest);
  } else if (verb == "runlesson-static") {
    RunStaticLesson(rest);
  } else if (verb == "runlesson-unreadable") {
    UnreadableLesson(rest);
  } else if (verb == "runlesson-long") {
    RunLongLesson(probe::Number(rest));
  } else if (verb == "runlesson-high") {
    RunHighLesson(probe::Number(rest));
  } else if (verb == "time-lesson") {
    const std::vector<std::string> args = probe::Words(rest);
    TimeLessons(probe::Number(args.at(0)), args.size() > 1 ? probe::Number(args[1]) : 100);
  } else if (verb == "parcel") {
    SendParcel(rest);
  } else if (verb == "init") {
    const std::vector<std::string> args = probe::Words(rest);
    if (args.size() == 3) {
      TUTOR_INITIALIZE(probe::FindTestWindow(args[0]), static_cast<UINT>(probe::Number(args[1])),
                       probe::Number(args[2]));
    }
    probe::Emit("= init %d", args.size() == 3 ? 1 : 0);
  } else if (verb == "nested") {
    g_nestedText = rest;
    probe::Emit("= nested");
  } else if (verb == "activate") {
    SetForegroundWindow(g_main);
    SetFocus(g_main);
    probe::Emit("= activate %d", GetForegroundWindow() == g_main ? 1 : 0);
  } else if (verb == "close") {
    HWND target = probe::FindTestWindow(rest);
    probe::Emit("= close %d",
                target != nullptr && PostMessageA(target, WM_CLOSE, 0, 0) != FALSE ? 1 : 0);
  } else {
    probe::Emit("= unknown %s", command.c_str());
  }
}

}  // namespace

// zev_app [INSTANCE [noactivate]]: instance 1 (the default) is "ZEV app" at
// the left, instance 2 "ZEV app 2" beside it. With "noactivate" a click does
// not make the application active (like a palette), so the keyboard stays
// with the application that has it.
int main(int argc, char** argv) {
  const int instance = argc > 1 ? std::atoi(argv[1]) : 1;
  g_noActivate = argc > 2 && std::strcmp(argv[2], "noactivate") == 0;
  const std::string title = probe::AppTitle(instance);
  g_main = probe::CreateTestWindow("ZevApp", title.c_str(), MainProc, 100 + 440 * (instance - 1),
                                   100, 400, 300, true);
  WNDCLASSA childClass{};
  childClass.lpfnWndProc = ChildProc;
  childClass.hInstance = GetModuleHandleA(nullptr);
  childClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  childClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  childClass.lpszClassName = "ZevChild";
  RegisterClassA(&childClass);
  g_child = CreateWindowExA(0, "ZevChild", "child", WS_CHILD | WS_VISIBLE | WS_BORDER, 40, 40, 160,
                            80, g_main, nullptr, childClass.hInstance, nullptr);
  if (!g_noActivate) {
    SetForegroundWindow(g_main);
    SetFocus(g_main);
  }

  RECT child;
  GetWindowRect(g_child, &child);
  POINT client{300, 200};
  ClientToScreen(g_main, &client);
  const POINT caption = CaptionPoint();
  probe::Emit("ready child-point=%ld,%ld client-point=%ld,%ld caption-point=%ld,%ld",
              (child.left + child.right) / 2, (child.top + child.bottom) / 2, client.x, client.y,
              caption.x, caption.y);
  probe::StartCommandReader(GetCurrentThreadId());
  return probe::RunMessageLoop(Handle);
}
