// DURIZUZ.EXE, the tutor program, for the simulated Windows.
//
// Started as  DURIZUZ.EXE "lesson text"  it takes the lesson from its command
// line (everything between the first and the last double quote, so a quote
// inside the text cannot split it), opens one top-level window, shows it as
// the start asked, and registers that window with TUTOR_INITIALIZE so that
// later lesson requests arrive as messages:
//
//   kRequestMessage (0x0500), wParam kRequestWParam (0x0001),
//   lParam the far pointer of the lesson text in the caller's memory.
//
// It copies the text of each request while it handles the message, before it
// replies (the pointer is only good until then), and replies with a value the
// test or script chooses (1 unless told otherwise). It is the notify window of
// the permissions it pushes: every other message from 0x0400 up that reaches
// its window is recorded as a notification when it drains its queue.
//
// Every library call it makes goes through the 16-bit call from its own task.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/win_types.h"
#include "simulated/system.h"

namespace durizuz {

using zev::BOOL;
using zev::DWORD;
using zev::HWND;
using zev::LPARAM;
using zev::LRESULT;
using zev::UINT;
using zev::WPARAM;

inline constexpr const char* kFileName = "DURIZUZ.EXE";
inline constexpr UINT kRequestMessage = 0x0500;  // WM_USER + 0x100
inline constexpr WPARAM kRequestWParam = 0x0001;
inline constexpr DWORD kDefaultReply = 1;
// Messages below this are the system's; from here up they are notifications.
inline constexpr UINT kFirstNotification = 0x0400;  // WM_USER

// The text between the first and the last double quote; empty without two.
std::string LessonFromCommandLine(std::string_view commandLine);

struct Notification {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Notification&) const = default;
};

struct Request {
  WPARAM wParam;
  std::string text;  // as it was during the message
  bool operator==(const Request&) const = default;
};

class Tutor;
// Runs while the tutor handles a request, after the text is copied and before
// the reply: the place for calls back into the library during the send.
using RequestHandler = std::function<void(Tutor& tutor, const Request& request)>;

// How every instance that starts from now on behaves.
struct Options {
  bool registerAtStart = true;
  DWORD reply = kDefaultReply;
};

// One running instance.
class Tutor {
 public:
  Tutor(sim::Task& task, std::string lesson, UINT show, const Options& options);
  Tutor(const Tutor&) = delete;
  Tutor& operator=(const Tutor&) = delete;

  sim::Task& task() const { return task_; }
  HWND window() const { return window_; }
  UINT show() const { return show_; }
  // The lesson from the command line.
  const std::string& lesson() const { return lesson_; }
  // Every request that arrived as a message, in order.
  const std::vector<Request>& requests() const { return requests_; }
  // Every notification that arrived, in order (see Pump).
  const std::vector<Notification>& notifications() const { return notifications_; }

  // Runs its message loop until the queue is empty; returns how many
  // notifications arrived.
  std::size_t Pump();

  // ---- The library, called from the tutor's own task ----
  // TUTOR_INITIALIZE with its window, kRequestMessage and kRequestWParam.
  void Register();
  // TUTOR_INITIALIZE with any values.
  void Register(HWND hwnd, UINT msg, WPARAM wParam);
  // TUTOR_PUSHPERMISSION with the tutor's window as notify window.
  BOOL Push(HWND watch, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL Pop();
  BOOL Lock(BOOL fLock);
  void Terminate();

  // ---- How it answers requests ----
  DWORD reply() const { return reply_; }
  void SetReply(DWORD reply) { reply_ = reply; }
  void OnRequest(RequestHandler handler) { onRequest_ = std::move(handler); }

 private:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  sim::Task& task_;
  std::string lesson_;
  UINT show_;
  HWND window_ = 0;
  UINT requestMessage_ = kRequestMessage;
  DWORD reply_;
  RequestHandler onRequest_;
  std::vector<Request> requests_;
  std::vector<Notification> notifications_;
};

// DURIZUZ.EXE as a program WinExec can start. The machine keeps it (and every
// instance) for as long as the machine lives.
class Program {
 public:
  // Makes DURIZUZ.EXE known to `system`.
  static std::shared_ptr<Program> Install(sim::System& system, Options options = {});

  Options& options() { return options_; }
  // Every instance started so far, oldest first.
  const std::vector<std::unique_ptr<Tutor>>& instances() const { return instances_; }
  // The newest instance; a std::logic_error when none has started.
  Tutor& Latest() const;

 private:
  Options options_;
  std::vector<std::unique_ptr<Tutor>> instances_;
};

}  // namespace durizuz
