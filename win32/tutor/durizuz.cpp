// DURIZUZ.EXE, the tutor program, for 32-bit Windows.
//
// Started as DURIZUZ.EXE "lesson text", it shows the text between the first
// and the last double quote of its command line in a small window in the
// top right corner of the screen, and registers that window for lesson
// requests. Each request's text is copied before the reply and replaces the
// text shown. Notifications (any other message from WM_USER up) are recorded.
//
// It records what happens, one line each, in DURIZUZ.LOG in its current
// directory:
//   start <command line>   show <show command>   lesson <text>   registered
//   request <wParam> <text>   notify <msg> <wParam> <lParam>   end
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zevezeru.h"

namespace {

constexpr UINT kRequestMessage = WM_USER + 0x100;
constexpr WPARAM kRequestWParam = 0x0001;
constexpr LRESULT kShown = 1;  // the reply to a request
constexpr int kWidth = 320;
constexpr int kHeight = 120;
constexpr const char* kClassName = "DURIZUZ";

char g_lesson[4096];
std::FILE* g_log = nullptr;

void Record(const char* format, ...) {
  if (g_log == nullptr) {
    return;
  }
  va_list args;  // NOLINT(cppcoreguidelines-init-variables): va_start sets it
  va_start(args, format);
  std::vfprintf(g_log, format, args);
  va_end(args);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

// The text between the first and the last double quote; empty without two.
void LessonFromCommandLine(const char* commandLine, char* lesson, std::size_t size) {
  const char* first = std::strchr(commandLine, '"');
  const char* last = std::strrchr(commandLine, '"');
  lesson[0] = '\0';
  if (first == nullptr || last == first) {
    return;
  }
  const std::size_t length = static_cast<std::size_t>(last - first - 1);
  const std::size_t kept = length < size ? length : size - 1;
  std::memcpy(lesson, first + 1, kept);
  lesson[kept] = '\0';
}

LRESULT CALLBACK TutorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kRequestMessage) {
    const char* text = reinterpret_cast<const char*>(lParam);  // NOLINT(performance-no-int-to-ptr)
    lstrcpynA(g_lesson, text != nullptr ? text : "", sizeof(g_lesson));
    Record("request 0x%04X %s", static_cast<unsigned>(wParam), g_lesson);
    InvalidateRect(hwnd, nullptr, TRUE);
    return kShown;
  }
  if (msg >= WM_USER && msg <= 0x7FFF) {
    Record("notify 0x%04X 0x%04X 0x%08lX", msg, static_cast<unsigned>(wParam),
           static_cast<unsigned long>(lParam));
    return 0;
  }
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT area;
      GetClientRect(hwnd, &area);
      InflateRect(&area, -8, -8);
      char shown[sizeof(g_lesson) + 16];
      wsprintfA(shown, "Lesson: %s", g_lesson);
      DrawTextA(dc, shown, -1, &area, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_DESTROY:
      TUTOR_TERMINATE();
      Record("end");
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*args*/, int show) {
  g_log = std::fopen("DURIZUZ.LOG", "a");
  const char* commandLine = GetCommandLineA();
  LessonFromCommandLine(commandLine, g_lesson, sizeof(g_lesson));
  Record("start %s", commandLine);
  Record("show %d", show);
  Record("lesson %s", g_lesson);

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = TutorProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  windowClass.lpszClassName = kClassName;
  if (RegisterClassA(&windowClass) == 0) {
    return 1;
  }
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  HWND hwnd = CreateWindowExA(0, kClassName, "DURIZUZ", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                              work.right - kWidth - 10, work.top + 10, kWidth, kHeight, nullptr,
                              nullptr, instance, nullptr);
  if (hwnd == nullptr) {
    return 1;
  }
  TUTOR_INITIALIZE(hwnd, kRequestMessage, kRequestWParam);
  Record("registered");
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (g_log != nullptr) {
    std::fclose(g_log);
  }
  return 0;
}
