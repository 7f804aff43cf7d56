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
//   call ORDINAL ARG...                -> = call RESULT   (see Library::Call)
//   sync                               -> = sync ACTIVITY (once its queue is empty)
//   point HWND client|nc VARIANT       -> = point X Y HIT
//   activate HWND | deactivate         -> = activate XWINDOW | = deactivate
//   foreground                         -> = foreground HWND XWINDOW
//   destroy HWND                       -> = destroy 0|1
//   state ADDRESS                      -> = state FIELD... | = state none
//   end                                   ends the process at once, telling nobody
//
// and reports everything its windows receive as events (see desk.h).
#include <windows.h>
#include <winsock2.h>

#include <cstring>
#include <string>
#include <vector>

#include "desk.h"
#include "library.h"
#include "link.h"
#include "runner/wine/protocol.h"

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
    if (StartedAsProgram() ? !StartProgram(show) : !StartTask()) {
      return 1;
    }
    for (;;) {
      desk_.Drain();
      bool closed = false;
      for (const std::string& line : link_.Take(closed)) {
        Handle(line);
      }
      if (closed) {
        return 0;
      }
      HANDLE wake = link_.event();
      MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }

 private:
  bool StartTask() {
    // The runner names each task it starts with a word on its command line.
    const std::string token = __argc > 1 ? __argv[1] : "";
    link_.Send(Join({"hello task", ToHex(token), Hex(GetCurrentProcessId())}));
    return link_.Await() == "= hello";
  }

  // What the tutor program does at its start: a window, the lesson from its
  // command line, and the registration, all before its message loop runs (so
  // before the WinExec that started it returns).
  bool StartProgram(int show) {
    const char* commandLine = GetCommandLineA();
    link_.Send(Join({"hello program", Hex(GetCurrentProcessId()), Hex(static_cast<unsigned>(show)),
                     ToHex(commandLine)}));
    const std::string answer = link_.Await();
    const std::vector<std::string_view> w = Words(answer);
    // = hello REPLY REGISTER X Y W H
    if (w.size() != 8 || w[1] != "hello") {
      return false;
    }
    const auto reply = static_cast<std::uint32_t>(Number(w[2]).value_or(1));
    HWND hwnd = desk_.CreateProgramWindow(Int(w[4]), Int(w[5]), Int(w[6]), Int(w[7]), reply, show);
    if (hwnd == nullptr) {
      return false;
    }
    link_.Event(Join(
        {"window", Hex(reinterpret_cast<std::uintptr_t>(hwnd) & 0xFFFFU), Hex(XWindowOf(hwnd))}));
    link_.Event(Join({"lesson", ToHex(LessonOf(commandLine))}));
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
    std::string reply = Join({"=", verb});
    auto add = [&reply](std::initializer_list<std::string_view> words) {
      for (const std::string_view word : words) {
        reply.append(" ").append(word);
      }
    };
    if ((verb == "window" && w.size() == 7) || (verb == "child" && w.size() == 6)) {
      const bool top = verb == "window";
      const auto title = FromHex(w.back()).value_or("");
      const auto replies = static_cast<std::uint32_t>(Number(w[w.size() - 2]).value_or(0));
      HWND hwnd = top ? desk_.Create(Int(w[1]), Int(w[2]), Int(w[3]), Int(w[4]), replies, title)
                      : desk_.CreateChild(Window(w[1]), Int(w[2]), Int(w[3]), replies, title);
      add({Hex(reinterpret_cast<std::uintptr_t>(hwnd) & 0xFFFFU),
           Hex(hwnd == nullptr ? 0 : XWindowOf(GetAncestor(hwnd, GA_ROOT)))});
    } else if (verb == "load") {
      add({Hex(library_.Load())});
    } else if (verb == "unload") {
      add({library_.Unload() ? "1" : "0"});
    } else if (verb == "call" && w.size() >= 2) {
      std::uint32_t result = 0;
      const bool made =
          library_.Call(static_cast<unsigned>(Number(w[1]).value_or(0)),
                        std::vector<std::string_view>(w.begin() + 2, w.end()), result);
      add({made ? Hex(result) : "refused"});
    } else if (verb == "sync") {
      desk_.Drain();
      add({std::to_string(desk_.TakeActivity())});
    } else if (verb == "point" && w.size() == 4) {
      POINT at{};
      const bool hit = desk_.Point(Window(w[1]), w[2] == "nc", Int(w[3]), at);
      add({std::to_string(at.x), std::to_string(at.y), hit ? "1" : "0"});
    } else if (verb == "activate" && w.size() == 2) {
      add({Hex(desk_.Activate(Window(w[1])))});
    } else if (verb == "deactivate") {
      desk_.Deactivate();
    } else if (verb == "foreground") {
      HWND top = GetForegroundWindow();
      add({Hex(reinterpret_cast<std::uintptr_t>(top) & 0xFFFFU),
           Hex(top == nullptr ? 0 : XWindowOf(top))});
    } else if (verb == "destroy" && w.size() == 2) {
      add({DestroyWindow(Window(w[1])) != FALSE ? "1" : "0"});
    } else if (verb == "state" && w.size() == 2) {
      const std::string fields =
          library_.State(static_cast<std::uintptr_t>(Number(w[1]).value_or(0)));
      add({fields.empty() ? std::string_view("none") : std::string_view(fields)});
    } else if (verb == "end") {
      TerminateProcess(GetCurrentProcess(), 0);  // no DllMain, no WEP: nobody is told
    } else {
      reply = Join({"= unknown", line});
    }
    link_.Send(reply);
  }

  Link link_;
  Library library_;
  Desk desk_;
};

}  // namespace
}  // namespace zevtask

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*args*/, int show) {
  zevtask::Task task;
  return task.Run(show);
}
