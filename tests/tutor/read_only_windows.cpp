#include "tests/tutor/read_only_windows.h"

#include <cstdio>

#include "frame/windows_services.h"

namespace read_only {
namespace {

std::string g_text;
bool g_writable = true;
std::vector<std::string> g_rows;

}  // namespace

void PlaceText(const std::string& bytes, bool writable) {
  g_text = bytes;
  g_writable = writable;
  g_rows.clear();
}

std::string TextBytes() { return g_text; }

const std::vector<std::string>& Rows() { return g_rows; }

}  // namespace read_only

namespace zev::win {

using read_only::g_rows;

namespace {

// The text a far pointer names, up to its NUL; empty when it names none.
std::string TextAt(FARPTR pointer) {
  const FarView view = ResolveFar(pointer);
  return view.data != nullptr ? std::string(view.data) : std::string();
}

}  // namespace

FarView ResolveFar(FARPTR pointer) noexcept {
  if (pointer != read_only::kText || read_only::g_text.empty()) {
    return FarView{nullptr, 0, false};
  }
  return FarView{read_only::g_text.data(), read_only::g_text.size(), read_only::g_writable};
}

LRESULT SendMessage(HWND /*hwnd*/, UINT /*msg*/, WPARAM /*wParam*/, HOOKPARAM lParamText) {
  g_rows.push_back("SendMessage " + TextAt(static_cast<FARPTR>(lParamText)));
  return read_only::kReply;
}

INT16 wsprintf(char* buffer, const char* format, LPSTR text) {
  const std::string lesson = TextAt(text);
  g_rows.push_back("wsprintf " + lesson);
  return static_cast<INT16>(std::sprintf(buffer, format, lesson.c_str()));
}

UINT WinExec(const char* cmdLine, UINT /*show*/) {
  g_rows.push_back("WinExec " + std::string(cmdLine));
  return read_only::kStarted;
}

BOOL IsWindow(HWND hwnd) { return hwnd == read_only::kTutor ? 1 : 0; }

// Nothing else is asked for by a lesson request.
FARPROC GetProcAddress(HINSTANCE /*hInstance*/, const char* /*procName*/) { return 0; }
HHOOK SetWindowsHookEx(INT16 /*idHook*/, FARPROC /*proc*/, HINSTANCE /*hInstance*/,
                       HTASK /*hTask*/) {
  return 0;
}
BOOL UnhookWindowsHookEx(HHOOK /*hhk*/) { return 1; }
LRESULT CallNextHookEx(HHOOK /*hhk*/, INT16 /*code*/, WPARAM /*wParam*/, HOOKPARAM /*lParam*/) {
  return 0;
}
BOOL PostMessage(HWND /*hwnd*/, UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 1; }
HWND GetParent(HWND /*hwnd*/) { return 0; }
HWND GetActiveWindow() { return 0; }
BOOL LocalInit(WORD /*dataSegment*/, WORD /*heapBytes*/) { return 1; }
void* AllocShared(std::size_t /*bytes*/) noexcept { return nullptr; }
void FreeShared(void* /*block*/) noexcept {}
bool LockWriters() noexcept { return true; }
void UnlockWriters() noexcept {}
void EnterReader() noexcept {}
void LeaveReader() noexcept {}
bool MouseHookWindow(HOOKPARAM /*lParam*/, HWND& /*hwnd*/) noexcept { return false; }

}  // namespace zev::win
