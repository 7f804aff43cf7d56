// Registering the tutor window, lesson requests, and forgetting the tutor.
#include "frame/exports.h"
#include "frame/sections.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "permissions/hooks.h"
#include "tutor/lesson_text.h"

namespace zev {
namespace {

constexpr const char* kCommandLineFormat = "DURIZUZ.EXE \"%s\"";
constexpr std::size_t kCommandLineBytes = 100;

// TUTOR_TERMINATE for a caller that holds the writer lock.
void Terminate() {
  g_state.hwndTutor = 0;
  PopAllPermissions();
}

struct Registration {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  bool turn;  // false when the writer lock could not be had: nothing was read
};

// The registered tutor window while it exists, read whole in one turn of the
// writer lock; a registered window that is gone is forgotten, with every
// permission, in that same turn, so that a tutor registering meanwhile from
// another process is neither half read nor forgotten in its place. The lock
// is left before the request is sent.
Registration LiveRegistration() {
  const WriterSection writing;
  if (!writing.Held()) [[unlikely]] {
    return Registration{0, 0, 0, false};
  }
  const Registration registered{g_state.hwndTutor, g_state.msgTutor, g_state.wParamTutor, true};
  if (registered.hwnd == 0 || win::IsWindow(registered.hwnd) != 0) {
    return registered;
  }
  Terminate();
  return Registration{0, 0, 0, true};
}

}  // namespace

// ---- TUTOR_INITIALIZE (@6) -----------------------------------------------
void TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam) {
  const WriterSection writing;
  if (!writing.Held()) [[unlikely]] {
    return;
  }
  g_state.hwndTutor = hwndTutor;
  g_state.msgTutor = msg;
  g_state.wParamTutor = wParam;
}

// ---- TUTOR_TERMINATE (@3) ------------------------------------------------
// Forgets the tutor and pops every permission in one turn of the writer
// lock: a push from another process comes before it or after it.
void TUTOR_TERMINATE() {
  const WriterSection writing;
  if (writing.Held()) {
    Terminate();
  }
}

// ---- TUTOR_RUNLESSON (@5) ------------------------------------------------
// Rewrites the text in place ('!' to '\'', then '(' to NUL), then sends it to
// the registered tutor window while that exists, or else starts the tutor
// program with it. A text that would be rewritten but may not be written is
// refused before anything is. Touches no library state after the send or the
// start, so the tutor may call the library while it handles the request.
UINT TUTOR_RUNLESSON(LPSTR lpszLesson) {
  const win::FarView text = win::ResolveFar(lpszLesson);
  if (text.data == nullptr || BoundedLength(text.data, text.size) == text.size) {
    return kLessonRefused;  // null, or not terminated within its memory
  }
  if (!text.writable && NeedsRewrite(text.data, text.size)) {
    return kLessonRefused;  // read-only, and the rewrites would write it
  }
  ReplaceChar(text.data, text.size, '!', '\'');
  ReplaceChar(text.data, text.size, '(', '\0');

  const Registration tutor = LiveRegistration();
  if (!tutor.turn) {
    return kLessonRefused;
  }
  if (tutor.hwnd != 0) {
    const LRESULT reply =
        win::SendMessage(tutor.hwnd, tutor.msg, tutor.wParam, static_cast<HOOKPARAM>(lpszLesson));
    return static_cast<UINT>(static_cast<DWORD>(reply) & 0xFFFFU);
  }

  if (BoundedLength(text.data, text.size) > kMaxStartedLessonChars) {
    return kLessonRefused;  // the command line would not fit its buffer
  }
  char commandLine[kCommandLineBytes];
  win::wsprintf(commandLine, kCommandLineFormat, lpszLesson);
  return win::WinExec(commandLine, SW_SHOW);
}

}  // namespace zev
