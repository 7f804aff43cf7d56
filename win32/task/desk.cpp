#include "desk.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>

#include "runner/wine/protocol.h"

namespace zevtask {
namespace {

constexpr const char* kClassName = "ZevTaskWindow";
constexpr UINT kRequestMessage = WM_USER + 0x100;  // the tutor program's lesson requests
constexpr WPARAM kRequestWParam = 1;
constexpr int kPointSpread = 6;        // half the distance between a window's two click points
constexpr UINT kSystemTimer = 0x0118;  // the caret's timer
constexpr UINT kHelpKey = 0x004D;      // WM_KEYF1

constexpr int kChildGap = 2;      // between a child and what is around it
constexpr int kChildCaption = 6;  // the rows of a child's caption
constexpr int kChildBorder = 1;   // its frame
constexpr int kOwnMostRows = 16;  // of a window's client area above its children

// The rows at the top of a client area that its window keeps for itself,
// above its children: a third, at most kOwnMostRows.
int OwnRows(int clientHeight) { return std::min(clientHeight / 3, kOwnMostRows); }

bool IsChild(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)) & WS_CHILD) != 0;
}

Desk* g_desk = nullptr;  // the one desk of this thread, for the procedures
HHOOK g_mouseHook = nullptr;
HHOOK g_keyHook = nullptr;

bool IsMouseMessage(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
         (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK);
}
bool IsKeyMessage(UINT msg) { return msg >= WM_KEYFIRST && msg <= WM_KEYLAST; }

// Messages a window's own machinery posts to it, which no program asked for;
// Win32 also posts a help request after F1, which Windows 3.1 did not have.
bool IsHousekeeping(UINT msg) {
  return msg == WM_NULL || msg == WM_PAINT || msg == WM_TIMER || msg == kSystemTimer ||
         msg == WM_QUIT || msg == kHelpKey;
}

LRESULT CALLBACK ScriptWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return g_desk->Procedure(hwnd, msg, wParam, lParam);
}
LRESULT CALLBACK MouseWatch(int code, WPARAM wParam, LPARAM lParam) {
  return g_desk->WatchMouse(code, wParam, lParam);
}
LRESULT CALLBACK KeyWatch(int code, WPARAM wParam, LPARAM lParam) {
  return g_desk->WatchKeys(code, wParam, lParam);
}

std::string Message(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Join({Hex(Cut(hwnd)), Hex(msg), Hex(wParam), Hex(static_cast<std::uint32_t>(lParam))});
}

}  // namespace

std::uintptr_t XWindowOf(HWND hwnd) {
  return reinterpret_cast<std::uintptr_t>(GetPropA(hwnd, kXWindowProperty));
}

Desk::Desk(Link& link, Library& library) : link_(link), library_(library) { g_desk = this; }

bool Desk::Start() {
  // Wine makes windows of its own for a thread the first time it needs them
  // (COM's, the IME's). Made now, and kept alive by a hidden window of the
  // program's own, they never take the handle value of a script's window
  // that is destroyed, so a value comes back only to a window the script
  // makes, as on Windows 3.1.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSA windowClass{};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = ScriptWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  windowClass.lpszClassName = kClassName;
  if (RegisterClassA(&windowClass) == 0) {
    return false;
  }
  destroyMessage_ = RegisterWindowMessageA("ZevTaskDestroy");
  if (CreateWindowExA(0, kClassName, "", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                      GetModuleHandleA(nullptr), nullptr) == nullptr) {
    return false;
  }
  // Hooks of this thread come before the system-wide ones in the chain.
  const DWORD thread = GetCurrentThreadId();
  g_mouseHook = SetWindowsHookExA(WH_MOUSE, MouseWatch, nullptr, thread);
  g_keyHook = SetWindowsHookExA(WH_KEYBOARD, KeyWatch, nullptr, thread);
  return g_mouseHook != nullptr && g_keyHook != nullptr;
}

HWND Desk::Create(int x, int y, int width, int height, std::uint32_t reply,
                  const std::string& title) {
  HWND hwnd = CreateWindowExA(0, kClassName, title.c_str(), WS_OVERLAPPED | WS_CAPTION, x, y, width,
                              height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (hwnd != nullptr) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(reply));
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);  // creating a window activates nothing
    UpdateWindow(hwnd);
  }
  return hwnd;
}

HWND Desk::CreateChild(HWND parent, int slot, int slots, std::uint32_t reply,
                       const std::string& title) {
  RECT client;
  if (GetClientRect(parent, &client) == FALSE || slots < 1) {
    return nullptr;
  }
  constexpr int kMostPerRow = 3;
  const int perRow = slots < kMostPerRow ? slots : kMostPerRow;
  const int rows = (slots + perRow - 1) / perRow;
  const int top = OwnRows(client.bottom);
  const int width = client.right / perRow;
  const int height = (client.bottom - top) / rows;
  // A thin frame and caption of its own (see Procedure), so that a tree of
  // windows many levels deep still leaves each level a place to click.
  HWND hwnd = CreateWindowExA(
      0, kClassName, title.c_str(), WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE,
      (slot % perRow) * width + kChildGap, top + (slot / perRow) * height + kChildGap,
      width - 2 * kChildGap, height - 2 * kChildGap, parent, nullptr, GetModuleHandleA(nullptr),
      nullptr);
  if (hwnd != nullptr) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(reply));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(hwnd);
  }
  return hwnd;
}

HWND Desk::CreateProgramWindow(int x, int y, int width, int height, std::uint32_t reply, int show,
                               std::function<void()> serve) {
  program_.reply = reply;
  program_.serve = std::move(serve);
  programWindow_ =
      CreateWindowExA(0, kClassName, "DURIZUZ", WS_OVERLAPPED | WS_CAPTION, x, y, width, height,
                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (programWindow_ != nullptr) {
    ShowWindow(programWindow_, show);
    UpdateWindow(programWindow_);
  }
  return programWindow_;
}

void Desk::Report(const std::string& text) {
  ++activity_;
  link_.Event(text);
}

unsigned Desk::TakeActivity() {
  const unsigned n = activity_;
  activity_ = 0;
  return n;
}

void Desk::Drain(bool pumped) {
  unsigned handled = 0;
  MSG msg;
  // A request handled while a message is dispatched runs a loop of its own.
  const MSG* outer = dispatching_;
  const std::string_view outerAs = dispatchedAs_;
  // While it handles a lesson request, the program's message loop does not
  // run: it takes the user's input and sent messages, and posted messages
  // wait until the request has returned, as on Windows 3.1.
  const bool looping = pumped || (serving_ == 0 && !held_);
  for (;;) {
    // The order Windows takes them in: posted messages, then input, then
    // painting. Each kind by a filter of its own, so that a message that
    // arrives between two looks is still taken for what it is.
    if (looping && PeekMessageA(&msg, nullptr, 0, 0,
                                PM_REMOVE | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE) != FALSE) {
      dispatchedAs_ = kPosted;
    } else if (TakeInput(msg)) {
      dispatchedAs_ = kInput;
    } else if (looping && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT) != FALSE) {
      dispatchedAs_ = {};
    } else {
      break;
    }
    ++handled;
    dispatching_ = &msg;
    DispatchMessageA(&msg);
  }
  dispatching_ = outer;
  dispatchedAs_ = outerAs;
  activity_ += handled;
}

bool Desk::TakeInput(MSG& msg) const {
  if (!peeksFirst_) {
    return PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT) != FALSE;
  }
  // The peek shows the hooks the message with HC_NOREMOVE; the removal of
  // that message alone, with HC_ACTION, comes next.
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_INPUT) == FALSE) {
    return false;
  }
  const UINT peeked = msg.message;
  return PeekMessageA(&msg, nullptr, peeked, peeked, PM_REMOVE | PM_QS_INPUT) != FALSE;
}

bool Desk::Destroy(HWND hwnd) const {
  if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    return DestroyWindow(hwnd) != FALSE;
  }
  return SendMessageA(hwnd, destroyMessage_, 0, 0) != 0;
}

LRESULT Desk::Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool queued = dispatching_ != nullptr && dispatching_->hwnd == hwnd &&
                      dispatching_->message == msg && dispatching_->wParam == wParam &&
                      dispatching_->lParam == lParam;
  const std::string_view how = queued ? dispatchedAs_ : kSent;
  const bool input = how == kInput && (IsMouseMessage(msg) || IsKeyMessage(msg));
  const bool posted = how == kPosted && !IsHousekeeping(msg);
  const bool sent = how == kSent && msg >= WM_USER && msg < 0xC000;
  if (input || posted || sent) {
    // A sent message's lParam may be a text that a script's far pointer
    // placed in this process: shown as that far pointer.
    const LPARAM shown =
        sent ? static_cast<LPARAM>(library_.FarOf(static_cast<std::uintptr_t>(lParam))) : lParam;
    Report(Line(event::kReceived, {Message(hwnd, msg, wParam, shown), how}));
  }
  if (hwnd == programWindow_ && msg == kRequestMessage) {
    // The text lives in the caller's memory, or a shared slot, only until the reply.
    const char* text = reinterpret_cast<const char*>(lParam);  // NOLINT(performance-no-int-to-ptr)
    Report(Line(event::kRequest, {Hex(wParam), ToHex(text != nullptr ? text : "")}));
    ++serving_;
    program_.serve();
    --serving_;
    const auto reply = static_cast<LRESULT>(program_.reply);
    if (program_.ending && InSendMessage() != FALSE) {
      // It quits as a program does inside a message: the caller gets the
      // reply, then the process is gone.
      ReplyMessage(reply);
      TerminateProcess(GetCurrentProcess(), 0);
    }
    return reply;  // a request from this process itself: it quits once its call returns
  }
  if (msg == destroyMessage_ && destroyMessage_ != 0) {
    return DestroyWindow(hwnd) != FALSE ? 1 : 0;
  }
  if (msg == WM_NCDESTROY) {
    Report(Line(event::kGone, {Hex(Cut(hwnd))}));
  }
  if (msg == WM_NCCALCSIZE && hwnd != programWindow_ && IsChild(hwnd)) {
    // The first rectangle is the window's, in its parent's coordinates, in
    // either form of the message; it becomes the client area.
    auto* area = reinterpret_cast<RECT*>(lParam);  // NOLINT(performance-no-int-to-ptr)
    area->left += kChildBorder;
    area->right -= kChildBorder;
    area->top += kChildBorder + kChildCaption;
    area->bottom -= kChildBorder;
    return 0;
  }
  if (msg == WM_NCHITTEST && IsChild(hwnd)) {
    RECT frame;
    GetWindowRect(hwnd, &frame);
    const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (PtInRect(&frame, at) != FALSE && at.y < frame.top + kChildBorder + kChildCaption &&
        at.y >= frame.top + kChildBorder) {
      return HTCAPTION;
    }
  }
  // The script's windows take input as it comes and do nothing with it: no
  // moving by the caption, no system menu, no menu mode on F10 or Alt.
  if (IsMouseMessage(msg) || IsKeyMessage(msg) || msg == WM_CONTEXTMENU) {
    return 0;
  }
  if (msg >= WM_USER && msg < 0xC000) {
    return hwnd == programWindow_ ? 0
                                  : static_cast<LRESULT>(static_cast<std::uint32_t>(
                                        GetWindowLongPtrA(hwnd, GWLP_USERDATA)));
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT Desk::WatchMouse(int code, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallNextHookEx(g_mouseHook, code, wParam, lParam);
  if (code == HC_ACTION) {
    const auto* record = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);  // NOLINT
    Report(Line(event::kInput,
                {kMouse, Message(record->hwnd, static_cast<UINT>(wParam), record->wHitTestCode, 0),
                 result != 0 ? kSwallowed : kPassed}));
  }
  return result;
}

LRESULT Desk::WatchKeys(int code, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallNextHookEx(g_keyHook, code, wParam, lParam);
  if (code == HC_ACTION) {
    const auto data = static_cast<std::uint32_t>(lParam);
    const bool up = (data & 0x80000000U) != 0;
    // A system key: ALT held (the context bit), or F10.
    const bool system = (data & 0x20000000U) != 0 || wParam == VK_F10;
    const UINT msg = system ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
    Report(Line(event::kInput, {kKey, Message(GetFocus(), msg, wParam, lParam),
                                result != 0 ? kSwallowed : kPassed}));
  }
  return result;
}

bool Desk::Point(HWND hwnd, bool nonClient, int variant, POINT& at) const {
  RECT frame;
  if (GetWindowRect(hwnd, &frame) == FALSE) {
    return false;
  }
  const int spread = variant == 0 ? -kPointSpread : kPointSpread;
  if (nonClient) {
    // The middle of the caption: the rows where the window says it is.
    const int x = (frame.left + frame.right) / 2 + spread;
    int first = -1;
    int last = -1;
    for (int y = frame.top; y < frame.bottom; ++y) {
      if (SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCAPTION) {
        first = first < 0 ? y : first;
        last = y;
      }
    }
    at = POINT{x, (first + last) / 2};
    return first >= 0;
  }
  // Above the children, in the rows the window keeps for itself, and inside
  // it however narrow the window is.
  RECT client;
  GetClientRect(hwnd, &client);
  const int room = client.right / 4;
  const int x = client.right / 2 + (spread < 0 ? -std::min(-spread, room) : std::min(spread, room));
  at = POINT{x, OwnRows(client.bottom) / 2};
  ClientToScreen(hwnd, &at);
  return Cut(WindowFromPoint(at)) == Cut(hwnd) &&  // the runner names windows by 16 bits
         SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)) == HTCLIENT;
}

std::uintptr_t Desk::Activate(HWND hwnd) {
  HWND top = GetAncestor(hwnd, GA_ROOT);
  SetForegroundWindow(top);
  SetActiveWindow(top);
  SetFocus(top);
  return XWindowOf(top);
}

bool Desk::Lift(POINT at, int button) const {
  constexpr DWORD kUp[] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP};
  if (button < 0 || button > 2 || SetCursorPos(at.x, at.y) == FALSE) {
    return false;
  }
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = kUp[button];
  return SendInput(1, &input, sizeof(input)) == 1;
}

bool Desk::Type(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return SendInput(1, &input, sizeof(input)) == 1;
}

void Desk::Deactivate() {
  SetForegroundWindow(GetDesktopWindow());
  SetFocus(nullptr);
}

}  // namespace zevtask
