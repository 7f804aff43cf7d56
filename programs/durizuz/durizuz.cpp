/*
 * Plays a tutor program in the simulated system. Starting it builds a Tutor, whose window
 * procedure sorts what arrives into requests, answered with a settable reply, and notifications,
 * kept for the caller to inspect. Library calls go out as exports on the tutor's task, and
 * messages come back through that one procedure. Program holds the instances and the options they
 * start with.
 */
#include "programs/durizuz/durizuz.h"

#include <stdexcept>

namespace durizuz {
namespace {

using sim::Dword;
using sim::Word;

// The show commands that activate the window they show.
bool Activates(UINT show) {
  constexpr UINT kShowNormal = 1;
  constexpr UINT kShowMinimized = 2;
  constexpr UINT kShowMaximized = 3;
  constexpr UINT kRestore = 9;
  return show == kShowNormal || show == kShowMinimized || show == kShowMaximized ||
         show == zev::SW_SHOW || show == kRestore;
}

}  // namespace

std::string LessonFromCommandLine(std::string_view commandLine) {
  const std::size_t first = commandLine.find('"');
  const std::size_t last = commandLine.rfind('"');
  // Without a quote the search gives npos; with a single one both searches meet on it. For x "ab"
  // they give 2 and 5, so the return below takes 2 characters from position 3.
  if (first == std::string_view::npos || last == first) {
    return {};
  }
  return std::string(commandLine.substr(first + 1, last - first - 1));
}

Tutor::Tutor(sim::Task& task, std::string lesson, UINT show, const Options& options)
    : task_(task), lesson_(std::move(lesson)), show_(show), reply_(options.reply) {
  sim::System& sys = sim::System::Get();
  // The procedure captures this, so a Tutor must stay where it was built: copying is deleted, and
  // Program holds each by unique_ptr, so a growing vector moves only pointers.
  const zev::FARPROC proc =
      sim::RegisterWndProc(task.owner(), "DURIZUZ.WNDPROC",
                           [this](sim::Task& /*running*/, HWND hwnd, UINT msg, WPARAM wParam,
                                  LPARAM lParam) { return WindowProc(hwnd, msg, wParam, lParam); });
  window_ = sys.CreateWindow(task, 0, proc, "DURIZUZ");
  if (Activates(show)) {
    sys.SetActiveWindow(window_);
  }
  if (options.registerAtStart) {
    Register();
  }
}

LRESULT Tutor::WindowProc(HWND /*hwnd*/, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Tested first because kRequestMessage, 0x0500, also lies above kFirstNotification, 0x0400, and
  // would otherwise be recorded as a notification.
  if (msg == requestMessage_) {
    // The text lives in the caller's memory only until this returns.
    requests_.push_back(
        Request{wParam, sim::System::Get().memory().ReadString(static_cast<zev::FARPTR>(lParam))});
    if (onRequest_) {
      onRequest_(*this, requests_.back());
    }
    // Read after the handler has run, so a SetReply made there already changes this answer.
    return static_cast<LRESULT>(reply_);
  }
  if (msg >= kFirstNotification) {
    notifications_.push_back(Notification{msg, wParam, lParam});
  }
  return 0;
}

std::size_t Tutor::Pump() {
  const std::size_t before = notifications_.size();
  sim::System::Get().PumpMessages(task_);
  return notifications_.size() - before;
}

void Tutor::Register() { Register(window_, kRequestMessage, kRequestWParam); }

void Tutor::Register(HWND hwnd, UINT msg, WPARAM wParam) {
  // Registering another window leaves the tutor's own request message as it was. It is noted
  // before the call, so a request arriving during the call is recognised.
  if (hwnd == window_) {
    requestMessage_ = msg;
  }
  sim::CallExport(task_, "TUTOR_INITIALIZE", Word{hwnd}, Word{msg}, Word{wParam});
}

BOOL Tutor::Push(HWND watch, UINT msg, WPARAM wParam, LPARAM lParam) {
  return static_cast<BOOL>(sim::CallExport(task_, "TUTOR_PUSHPERMISSION", Word{watch},
                                           Word{window_}, Word{msg}, Word{wParam},
                                           Dword{static_cast<DWORD>(lParam)}));
}

BOOL Tutor::Pop() { return static_cast<BOOL>(sim::CallExport(task_, "TUTOR_POPPERMISSION")); }

BOOL Tutor::Lock(BOOL fLock) {
  return static_cast<BOOL>(
      sim::CallExport(task_, "TUTOR_LOCKKEYS", Word{static_cast<zev::WORD>(fLock)}));
}

void Tutor::Terminate() { sim::CallExport(task_, "TUTOR_TERMINATE"); }

std::shared_ptr<Program> Program::Install(sim::System& system, Options options) {
  auto program = std::make_shared<Program>();
  program->options_ = options;
  // The closure shares ownership of the program, which lives on with the registration even if the
  // caller drops its pointer. Options are read at each start.
  system.RegisterProgram(kFileName, [program](sim::Task& task, zev::FARPTR cmdLine, UINT show) {
    std::string lesson = LessonFromCommandLine(task.ReadString(cmdLine));
    program->instances_.push_back(
        std::make_unique<Tutor>(task, std::move(lesson), show, program->options_));
  });
  return program;
}

Tutor& Program::Latest() const {
  if (instances_.empty()) {
    throw std::logic_error("DURIZUZ.EXE has not been started");
  }
  return *instances_.back();
}

}  // namespace durizuz
