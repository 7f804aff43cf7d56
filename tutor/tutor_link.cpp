// Registering the tutor window, lesson requests, and forgetting the tutor.
#include "frame/exports.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "tutor/lesson_text.h"

namespace zev {
namespace {

constexpr const char* kCommandLineFormat = "DURIZUZ.EXE \"%s\"";
constexpr std::size_t kCommandLineBytes = 100;

}  // namespace

// ---- TUTOR_INITIALIZE (@6) -----------------------------------------------
void TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam) {
  g_state.hwndTutor = hwndTutor;
  g_state.msgTutor = msg;
  g_state.wParamTutor = wParam;
}

// ---- TUTOR_TERMINATE (@3) ------------------------------------------------
void TUTOR_TERMINATE() {
  g_state.hwndTutor = 0;
  while (TUTOR_POPPERMISSION() != 0) {
  }
}

// ---- TUTOR_RUNLESSON (@5) ------------------------------------------------
// Rewrites the text in place ('!' to '\'', then '(' to NUL), then sends it to
// the registered tutor window while that exists, or else starts the tutor
// program with it. Touches no library state after the send or the start, so
// the tutor may call the library while it handles the request.
UINT TUTOR_RUNLESSON(LPSTR lpszLesson) {
  const win::FarView text = win::ResolveFar(lpszLesson);
  if (text.data == nullptr || BoundedLength(text.data, text.size) == text.size) {
    return kLessonRefused;  // null, or not terminated within its memory
  }
  ReplaceChar(text.data, text.size, '!', '\'');
  ReplaceChar(text.data, text.size, '(', '\0');

  const HWND hwndTutor = g_state.hwndTutor;
  if (hwndTutor != 0) {
    if (win::IsWindow(hwndTutor) != 0) {
      const LRESULT reply = win::SendMessage(hwndTutor, g_state.msgTutor, g_state.wParamTutor,
                                             static_cast<LPARAM>(lpszLesson));
      return static_cast<UINT>(static_cast<DWORD>(reply) & 0xFFFFU);
    }
    TUTOR_TERMINATE();
  }

  if (BoundedLength(text.data, text.size) > kMaxStartedLessonChars) {
    return kLessonRefused;  // the command line would not fit its buffer
  }
  char commandLine[kCommandLineBytes];
  win::wsprintf(commandLine, kCommandLineFormat, lpszLesson);
  return win::WinExec(commandLine, SW_SHOW);
}

}  // namespace zev
