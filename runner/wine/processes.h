// The processes of a run on Wine: one task program per task of the script,
// and each DURIZUZ.EXE the library starts. The runner asks one of them at a
// time and waits for its answer, hearing meanwhile everything any of them
// reports (see runner/wine/protocol.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/win_types.h"
#include "runner/wine/channel.h"
#include "runner/wine/desktop.h"

namespace runner::wine {

// Something a process reported, in the order of its clock.
struct Report {
  std::int64_t ticks = 0;
  std::size_t process = 0;
  std::vector<std::string> words;  // "recv", "0x6C", ...; "started" and "ended" come from here
};

struct Process {
  std::string name;       // as the timeline names it: "app", "tutor#2"
  zev::HTASK handle = 0;  // the Windows process id, cut to 16 bits
  Channel::Connection connection = 0;
  bool alive = true;
  bool program = false;  // started by WinExec
};

// Thrown when a process does not answer, answers wrongly or is gone.
struct ProcessError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Processes {
 public:
  // What the runner tells a program instance that says hello: its name and
  // the words of the answer (after "= hello").
  struct ProgramStart {
    std::string name;
    std::string answer;
  };
  using OnProgram = std::function<ProgramStart(std::string_view commandLine, unsigned show)>;

  Processes(Desktop& desktop, OnProgram onProgram);

  // Starts a task program and waits until it has said hello.
  std::size_t StartTask(const std::string& name);

  // Sends a command and waits for its answer: the words after "= VERB".
  std::vector<std::string> Ask(std::size_t process, const std::string& command);

  // Waits until every process's queue is empty and none has anything more
  // to report: rounds of "sync" until one round finds no activity anywhere.
  void Settle();

  // Waits until `enough` holds for what has been reported since the last
  // TakeReports, or the time is up (false).
  bool WaitFor(const std::function<bool(const std::vector<Report>&)>& enough, int milliseconds);

  // Ends a process at once and waits until it is gone.
  void End(std::size_t process);

  // Everything reported since the last call, in the order of the clock.
  std::vector<Report> TakeReports();

  const std::vector<Process>& all() const { return processes_; }
  const Process& operator[](std::size_t process) const { return processes_[process]; }

 private:
  void Hear(Channel::Connection connection, std::string_view line);
  void Closed(Channel::Connection connection);
  void Pump(int milliseconds);
  std::size_t Find(Channel::Connection connection) const;

  Desktop& desktop_;
  Channel channel_;
  OnProgram onProgram_;
  std::vector<Process> processes_;
  std::vector<Report> reports_;
  // A command's answer, while it is awaited.
  std::size_t awaiting_ = static_cast<std::size_t>(-1);
  std::string awaitedVerb_;
  std::vector<std::string> answer_;
  bool answered_ = false;
  // A task program started and not yet heard from.
  std::string startingToken_;
  bool started_ = false;
  std::size_t unbound_ = static_cast<std::size_t>(-1);
};

}  // namespace runner::wine
