// HOOKBENCH.EXE ROUNDS EVENTS: the time of one hooked click and of one hooked
// keystroke under Wine, from SendInput until the window has the release (the
// median over EVENTS events).
//
// A window with a child control takes the input. Each round measures four
// set-ups one after the other, so that they share the machine's weather:
//   none      no hook at all;
//   passon    PASSON.DLL's global hooks, which only pass on (the floor);
//   library   ZEVEZERU.DLL's global hooks, installed by one permission for a
//             window that is not on the clicked window's chain, so every
//             press and key goes through the lookup and passes on;
//   library4096  the same with 4096 permissions, as many as the library
//             holds, each for a window of its own off that chain.
// Each click is a press and a release on the child control, each keystroke a
// key going down and up; prints one line per set-up and round:
//   round R MODE click_us X key_us Y
// and last what GetActiveWindow and GetParent cost on their own:
//   services GetActiveWindow_us X GetParent_us Y
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zevezeru.h"

namespace {

LONG g_releases = 0;
LONG g_keyUps = 0;

LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONUP) {
    ++g_releases;
  } else if (msg == WM_KEYUP) {
    ++g_keyUps;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool PumpUntil(const LONG& counter, LONG target) {
  while (counter < target) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT) == WAIT_TIMEOUT) {
      return false;
    }
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  return true;
}

template <typename F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The median time of one event in microseconds: `send` injects it, and it has
// arrived when `counter` has gone up. The median, not the mean: a loaded
// machine only ever adds to an event's time, and a few events that wait for
// another process would swamp the mean. Negative when the input did not
// arrive.
template <typename Send>
double TimeEvents(int events, const LONG& counter, Send send) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(events));
  for (int i = 0; i < events; ++i) {
    const LONG target = counter + 1;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&start);
    send();
    if (!PumpUntil(counter, target)) {
      return -1;
    }
    QueryPerformanceCounter(&end);
    times.push_back(Seconds(start, end) * 1e6);
  }
  std::nth_element(times.begin(), times.begin() + events / 2, times.end());
  return times[static_cast<std::size_t>(events / 2)];
}

double TimeClicks(int events) {
  INPUT press[2] = {};
  press[0].type = press[1].type = INPUT_MOUSE;
  press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return TimeEvents(events, g_releases, [&press] { SendInput(2, press, sizeof(INPUT)); });
}

double TimeKeys(int events) {
  INPUT key[2] = {};
  key[0].type = key[1].type = INPUT_KEYBOARD;
  key[0].ki.wVk = key[1].ki.wVk = 'A';
  key[1].ki.dwFlags = KEYEVENTF_KEYUP;
  return TimeEvents(events, g_keyUps, [&key] { SendInput(2, key, sizeof(INPUT)); });
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int events = argc > 2 ? std::atoi(argv[2]) : 500;

  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ZevBenchMain";
  RegisterClassA(&wc);
  wc.lpfnWndProc = ControlProc;
  wc.lpszClassName = "ZevBenchControl";
  RegisterClassA(&wc);
  HWND main = CreateWindowA("ZevBenchMain", "bench", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200,
                            nullptr, nullptr, wc.hInstance, nullptr);
  HWND control = CreateWindowA("ZevBenchControl", "", WS_CHILD | WS_VISIBLE, 50, 50, 200, 100, main,
                               nullptr, wc.hInstance, nullptr);
  // Hidden windows off the control's chain, one for each permission.
  constexpr int kMostPermissions = 4096;
  std::vector<HWND> elsewhere;
  for (int i = 0; i < kMostPermissions; ++i) {
    elsewhere.push_back(CreateWindowA("ZevBenchMain", "elsewhere", WS_POPUP, 500, 500, 50, 50,
                                      nullptr, nullptr, wc.hInstance, nullptr));
    if (elsewhere.back() == nullptr) {
      std::printf("error no window for permission %d\n", i + 1);
      return 1;
    }
  }
  SetForegroundWindow(main);
  SetActiveWindow(main);
  SetFocus(control);
  SetCursorPos(100 + 50 + 100, 100 + 50 + 50);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&m);
  }

  HMODULE passOn = LoadLibraryA("PASSON.DLL");
  const auto mouseProc = Export<HOOKPROC>(passOn, "PassOnMouse");
  const auto keyProc = Export<HOOKPROC>(passOn, "PassOnKey");
  using KeepHooksFn = void(WINAPI*)(HHOOK, HHOOK);
  const auto keepHooks = Export<KeepHooksFn>(passOn, "KeepHooks");
  if (mouseProc == nullptr || keyProc == nullptr || keepHooks == nullptr) {
    std::printf("error PASSON.DLL not found\n");
    return 1;
  }

  // A first click and key, so that every set-up finds the window warmed up.
  TimeClicks(50);
  TimeKeys(50);

  struct Mode {
    const char* name;
    int permissions;  // the library's; -1 for PASSON.DLL's hooks
  };
  const Mode modes[] = {
      {"none", 0}, {"passon", -1}, {"library", 1}, {"library4096", kMostPermissions}};
  constexpr int kModes = sizeof modes / sizeof modes[0];
  for (int round = 1; round <= rounds; ++round) {
    // Each round starts with another set-up, so that none is always first.
    for (int k = 0; k < kModes; ++k) {
      const Mode& mode = modes[(round + k) % kModes];
      HHOOK mouse = nullptr;
      HHOOK keyboard = nullptr;
      if (mode.permissions < 0) {
        mouse = SetWindowsHookExA(WH_MOUSE, mouseProc, passOn, 0);
        keyboard = SetWindowsHookExA(WH_KEYBOARD, keyProc, passOn, 0);
        keepHooks(mouse, keyboard);
      }
      for (int i = 0; i < mode.permissions; ++i) {
        if (TUTOR_PUSHPERMISSION(elsewhere[static_cast<std::size_t>(i)], main, WM_USER + 1, 0, 0) ==
            0) {
          std::printf("error permission %d refused\n", i + 1);
          return 1;
        }
      }
      const double click = TimeClicks(events);
      const double key = TimeKeys(events);
      if (mode.permissions < 0) {
        UnhookWindowsHookEx(mouse);
        UnhookWindowsHookEx(keyboard);
      }
      while (TUTOR_POPPERMISSION() != 0) {
      }
      std::printf("round %d %s click_us %.3f key_us %.3f\n", round, mode.name, click, key);
      std::fflush(stdout);
      if (click < 0 || key < 0) {
        std::printf("error the input did not arrive\n");
        return 1;
      }
    }
  }
  // What the Windows calls of the library's lookup cost here by themselves.
  constexpr int kCalls = 20000;
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  volatile HWND sink = nullptr;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kCalls; ++i) {
    sink = GetActiveWindow();
  }
  QueryPerformanceCounter(&end);
  const double active = Seconds(start, end) * 1e6 / kCalls;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kCalls; ++i) {
    sink = GetParent(control);
  }
  QueryPerformanceCounter(&end);
  const double parent = Seconds(start, end) * 1e6 / kCalls;
  static_cast<void>(sink);
  std::printf("services GetActiveWindow_us %.3f GetParent_us %.3f\n", active, parent);
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}
