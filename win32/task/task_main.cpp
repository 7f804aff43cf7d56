// zev_task.exe: the session runner's Windows program under Wine.
//
// Each task of a session script is one process of this program, started by
// the runner; the same program copied as DURIZUZ.EXE is what the library's
// WinExec starts. Either way it connects to the runner (ZEV_RUNNER), says
// hello, and then does what the runner asks, one command at a time:
//
//   window X Y W H REPLY TITLE         -> = window HWND XWINDOW
//   child PARENT SLOT SLOTS REPLY TITLE -> = child HWND XWINDOW
//   load | unload                      -> = load MODULE | = unload 0|1
//   call ORDINAL ARG...                -> = call RESULT ACTIVITY (see Library::Call;
//                                         answered once its queue is empty again),
//                                         = call refused ACTIVITY [xHEX] (HEX: what
//                                         a far pointer reached in this process,
//                                         where it differs from what was asked)
//   sync                               -> = sync ACTIVITY (once its queue is empty)
//   point HWND client|nc VARIANT       -> = point X Y HIT
//   activate HWND | deactivate         -> = activate XWINDOW | = deactivate
//   lift X Y BUTTON                    -> = lift 0|1  (a release of a button that is up)
//   cursor X Y                         -> = cursor 0|1  (the pointer moved there)
//   type VK down|up                    -> = type 0|1  (a key event through Win32's input)
//   foreground                         -> = foreground HWND XWINDOW
//   destroy HWND                       -> = destroy 0|1  (any task's window)
//   state ADDRESS                      -> = state FIELD... | = state none
//   end                                   ends the process at once, telling nobody;
//                                      -> = end  while it handles a lesson request:
//                                         it quits once the request has its reply
//   reply                              -> = reply, and the lesson request it handles
//                                         returns its reply
//   hold | pump                        -> = hold | = pump  (posted messages wait in its
//                                         queue; taken again, at once even inside a
//                                         lesson request)
//   peeks                              -> = peeks  (each input message is peeked at
//                                         with PM_NOREMOVE before it is taken)
//   fail SERVICE once|from N           -> = fail 0|1   (the plan of every process;
//   clear SERVICE|all                  -> = clear 0|1   see seams.h)
//
// ACTIVITY counts the messages it handled and the events it reported since
// its last answer to a sync or a call, so that the runner knows when every
// queue is empty and stays so. A program instance that gets a lesson request
// reports it and then, inside its window procedure, takes commands until
// "reply": the caller waits meanwhile in SendMessage, as on Windows 3.1.
// Everything else it reports as events (see desk.h).
#include <windows.h>
#include <winsock2.h>

#include <cstring>
#include <string>
#include <vector>

#include "desk.h"
#include "library.h"
#include "link.h"
#include "runner/wine/protocol.h"
#include "seams.h"

namespace zevtask {
namespace {

HWND Window(std::string_view word) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(Number(word).value_or(0)));  // NOLINT
}

int Int(std::string_view word) { return static_cast<int>(Number(word).value_or(0)); }

// The text between the first and the last double quote of a command line,
// as the tutor program takes its lesson; empty without two quotes.
std::string LessonOf(const char* commandLine) {
  const char* first = std::strchr(commandLine, '"');
  const char* last = std::strrchr(commandLine, '"');
  if (first == nullptr || last == first) {
    return {};
  }
  return std::string(first + 1, last);
}

bool StartedAsProgram() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof(path));
  const char* name = std::strrchr(path, '\\');
  return lstrcmpiA(name != nullptr ? name + 1 : path, kProgramFile.data()) == 0;
}

class Task {
 public:
  Task() : library_(link_), desk_(link_, library_) {}

  int Run(int show) {
    if (!link_.Connect() || !desk_.Start()) {
      return 1;
    }
    ReportSeamsTo(link_);
    ShowFarPointersOf(library_);
    if (StartedAsProgram() ? !StartProgram(show) : !StartTask()) {
      return 1;
    }
    Serve(nullptr);
    return 0;
  }

 private:
  // The message loop, which also takes the runner's commands: until the
  // runner has gone, or, inside a lesson request, until `replied`.
  void Serve(const bool* replied) {
    for (;;) {
      desk_.Drain();
      std::string line;
      bool closed = false;
      while (link_.Poll(line, closed)) {
        Handle(line);
        if (desk_.Ending() && !desk_.Serving()) {
          // It quit inside a request from its own process, which has returned.
          TerminateProcess(GetCurrentProcess(), 0);
        }
        if (replied != nullptr && *replied) {
          return;
        }
      }
      if (closed) {
        ExitProcess(0);  // the runner has gone: nothing more to do, at any depth
      }
      HANDLE wake = link_.event();
      // Inside a request, or held, only what it takes then wakes it (see Desk::Drain).
      const DWORD wakeFor =
          desk_.Serving() || desk_.Held() ? QS_INPUT | QS_SENDMESSAGE : QS_ALLINPUT;
      MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, wakeFor, MWMO_INPUTAVAILABLE);
    }
  }

  // Inside the program window's procedure, while it handles a request.
  void ServeRequest() {
    bool replied = false;
    replied_.push_back(&replied);
    Serve(&replied);
    replied_.pop_back();
  }

  bool StartTask() {
    // The runner names each task it starts with a word on its command line.
    const std::string token = __argc > 1 ? __argv[1] : "";
    link_.Send(Line(kHelloTask, {kTaskRole, ToHex(token), Hex(GetCurrentProcessId())}));
    return link_.Await() == Join({kReplyMark, kHello.word});
  }

  // What the tutor program does at its start: a window, the lesson from its
  // command line, and the registration, all before its message loop runs (so
  // before the WinExec that started it returns).
  bool StartProgram(int show) {
    const char* commandLine = GetCommandLineA();
    link_.Send(Line(kHelloProgram, {kProgramRole, Hex(GetCurrentProcessId()),
                                    Hex(static_cast<unsigned>(show)), ToHex(commandLine)}));
    const std::string answer = link_.Await();
    const std::vector<std::string_view> w = Words(answer);
    // = hello REPLY REGISTER X Y W H
    if (w.size() != 8 || w[0] != kReplyMark || w[1] != kHello.word) {
      return false;
    }
    const auto reply = static_cast<std::uint32_t>(Number(w[2]).value_or(1));
    HWND hwnd = desk_.CreateProgramWindow(Int(w[4]), Int(w[5]), Int(w[6]), Int(w[7]), reply, show,
                                          [this] { ServeRequest(); });
    if (hwnd == nullptr) {
      return false;
    }
    link_.Event(Line(event::kWindow, {Hex(Cut(hwnd)), Hex(XWindowOf(hwnd))}));
    link_.Event(Line(event::kLesson, {ToHex(LessonOf(commandLine))}));
    if (w[3] == "1") {
      library_.Initialize(hwnd, WM_USER + 0x100, 1);
    }
    return true;
  }

  void Handle(const std::string& line) {
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) {
      return;
    }
    const std::string_view verb = w[0];
    std::string reply = Join({kReplyMark, verb});
    auto add = [&reply](std::initializer_list<std::string_view> words) {
      for (const std::string_view word : words) {
        reply.append(" ").append(word);
      }
    };
    if (command::kWindow.Fits(w) || command::kChild.Fits(w)) {
      const bool top = verb == command::kWindow.word;
      const auto title = FromHex(w.back()).value_or("");
      const auto replies = static_cast<std::uint32_t>(Number(w[w.size() - 2]).value_or(0));
      HWND hwnd = top ? desk_.Create(Int(w[1]), Int(w[2]), Int(w[3]), Int(w[4]), replies, title)
                      : desk_.CreateChild(Window(w[1]), Int(w[2]), Int(w[3]), replies, title);
      add({Hex(Cut(hwnd)), Hex(hwnd == nullptr ? 0 : XWindowOf(GetAncestor(hwnd, GA_ROOT)))});
    } else if (command::kLoad.Fits(w)) {
      add({Hex(library_.Load())});
    } else if (command::kUnload.Fits(w)) {
      add({library_.Unload() ? "1" : "0"});
    } else if (command::kCall.Fits(w)) {
      std::uint32_t result = 0;
      const bool made =
          library_.Call(static_cast<unsigned>(Number(w[1]).value_or(0)),
                        std::vector<std::string_view>(w.begin() + 2, w.end()), result);
      desk_.Drain();
      add({made ? Hex(result) : std::string(command::kRefused),
           std::to_string(desk_.TakeActivity())});
      if (!made && !library_.Differs().empty()) {
        add({library_.Differs()});
      }
    } else if (command::kSync.Fits(w)) {
      desk_.Drain();
      add({std::to_string(desk_.TakeActivity())});
    } else if (command::kPoint.Fits(w)) {
      POINT at{};
      const bool hit = desk_.Point(Window(w[1]), w[2] == "nc", Int(w[3]), at);
      add({std::to_string(at.x), std::to_string(at.y), hit ? "1" : "0"});
    } else if (command::kActivate.Fits(w)) {
      add({Hex(desk_.Activate(Window(w[1])))});
    } else if (command::kCursor.Fits(w)) {
      add({SetCursorPos(Int(w[1]), Int(w[2])) != FALSE ? "1" : "0"});
    } else if (command::kLift.Fits(w)) {
      add({desk_.Lift(POINT{Int(w[1]), Int(w[2])}, Int(w[3])) ? "1" : "0"});
    } else if (command::kType.Fits(w)) {
      add({Desk::Type(static_cast<WORD>(Int(w[1])), w[2] == "up") ? "1" : "0"});
    } else if (command::kDeactivate.Fits(w)) {
      desk_.Deactivate();
    } else if (command::kForeground.Fits(w)) {
      HWND top = GetForegroundWindow();
      add({Hex(Cut(top)), Hex(top == nullptr ? 0 : XWindowOf(top))});
    } else if (command::kDestroy.Fits(w)) {
      add({desk_.Destroy(Window(w[1])) ? "1" : "0"});
    } else if (command::kState.Fits(w)) {
      const std::string fields =
          library_.State(static_cast<std::uintptr_t>(Number(w[1]).value_or(0)));
      add({fields.empty() ? std::string_view("none") : std::string_view(fields)});
    } else if (command::kEnd.Fits(w)) {
      if (!desk_.Serving()) {
        TerminateProcess(GetCurrentProcess(), 0);  // no DllMain, no WEP: nobody is told
      }
      desk_.EndAfterRequest();
    } else if (command::kFail.Fits(w)) {
      add({Fail(w[1], w[2], w[3]) ? "1" : "0"});
    } else if (command::kClear.Fits(w)) {
      add({Clear(w[1]) ? "1" : "0"});
    } else if (command::kHold.Fits(w)) {
      desk_.Hold(true);
    } else if (command::kPump.Fits(w)) {
      desk_.Hold(false);
      desk_.Drain(true);
    } else if (command::kPeeks.Fits(w)) {
      desk_.PeekFirst();
    } else if (command::kReply.Fits(w) && !replied_.empty()) {
      *replied_.back() = true;
    } else {
      reply = Join({kReplyMark, command::kUnknown, line});
    }
    link_.Send(reply);
  }

  Link link_;
  Library library_;
  Desk desk_;
  std::vector<bool*> replied_;  // of each lesson request being handled, innermost last
};

}  // namespace
}  // namespace zevtask

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*args*/, int show) {
  zevtask::Task task;
  return task.Run(show);
}
