// The processes of a run on Wine: one task program per task of the script,
// and each DURIZUZ.EXE the library starts. The runner asks them and waits
// for their answers, hearing meanwhile everything any of them reports (see
// runner/wine/protocol.h).
//
// Asking nests. A program instance that gets a lesson request reports it
// and waits, inside its window procedure, for the runner's commands; the
// runner then runs what the script says the tutor does there (OnRequest)
// while it still waits for the answer of the call that made the request,
// and finally lets the request reply. Meanwhile the caller is busy: it waits
// in SendMessage and hears no command until its call has returned.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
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
  int bits = 32;         // of its program
  bool program = false;  // started by WinExec
  bool ending = false;   // it quits once the lesson request it handles returns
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
    int bits = 32;  // the caller's library started the DURIZUZ.EXE of its bitness
  };
  using OnProgram = std::function<ProgramStart(std::string_view commandLine)>;
  // Runs while the program instance handles a lesson request, before it replies.
  using OnRequest = std::function<void(std::size_t process)>;

  Processes(Desktop& desktop, OnProgram onProgram, OnRequest onRequest);

  // Starts the task program of a bitness and waits until it has said hello.
  std::size_t StartTask(const std::string& name, int bits);

  // Sends a command and waits for its answer: the words after "= VERB".
  std::vector<std::string> Ask(std::size_t process, const std::string& command);

  // Waits until the queues of `first`, and then of every process that can
  // answer, are empty and none has anything more to report: rounds of
  // "sync", each sent to all of its processes at once, until a round finds
  // no activity anywhere.
  void Settle(const std::vector<std::size_t>& first);
  // The same from the first round on.
  void SettleAll() { Settle(Answering()); }

  // Waits until `enough` holds for what has been reported since the last
  // TakeReports, or the time is up (false).
  bool WaitFor(const std::function<bool(const std::vector<Report>&)>& enough, int milliseconds);

  // Ends a process at once and waits until it is gone; a program instance
  // that handles a lesson request quits once the request has its reply.
  void End(std::size_t process);
  // Waits until every process that quits so has gone.
  void AwaitEnds();

  // Whether the process can take a command now: it lives, and it is not
  // waiting for a call to return (or it handles a request made meanwhile).
  bool Answers(std::size_t process) const;
  std::vector<std::size_t> Answering() const;
  // Whether it handles a lesson request now.
  bool Serving(std::size_t process) const;

  // Everything reported since the last call, in the order of the clock.
  std::vector<Report> TakeReports();
  // The processes that reported something since the last TakeReports.
  std::set<std::size_t> Reporting() const;
  // The processes that replied to a lesson request since the last call: what
  // was posted to them meanwhile waits in their queues until then.
  std::set<std::size_t> TakeServed();

  // What the run has asked so far, and how long it waited.
  struct Counts {
    unsigned long commands = 0;  // sent to a process, syncs included
    unsigned long rounds = 0;    // of syncs
    unsigned long syncs = 0;
    double waiting = 0;   // seconds waiting for something to arrive
    double starting = 0;  // seconds of it waiting for task programs to start
  };
  const Counts& counts() const { return counts_; }

  const std::vector<Process>& all() const { return processes_; }
  const Process& operator[](std::size_t process) const { return processes_[process]; }

 private:
  struct Pending {
    std::size_t process = 0;
    std::string verb;
    bool answered = false;
    std::vector<std::string> answer;
  };
  // What each process is doing for the runner, innermost last.
  struct Frame {
    bool serving;  // handling a lesson request; else waiting for an answer
    std::size_t process;
  };

  void Hear(Channel::Connection connection, std::string_view line);
  void Closed(Channel::Connection connection);
  void Pump(int milliseconds);
  // Waits until `done`, serving the lesson requests that come meanwhile;
  // false when `milliseconds` passed without anything arriving.
  bool Await(const std::function<bool()>& done, int milliseconds);
  void ServeRequests();
  std::vector<std::vector<std::string>> AskEach(const std::vector<std::size_t>& processes,
                                                const std::string& command);
  std::size_t Find(Channel::Connection connection) const;
  // What the process does for the runner now, innermost; none when nothing.
  const Frame* Innermost(std::size_t process) const;
  // Whether it answers and stays: a process that quits once its request
  // returns is not asked to empty its queue.
  bool Syncs(std::size_t process) const;

  Desktop& desktop_;
  Channel channel_;
  OnProgram onProgram_;
  OnRequest onRequest_;
  std::vector<Process> processes_;
  std::vector<Report> reports_;
  std::vector<Pending> pending_;       // commands sent and not yet taken back
  std::vector<Frame> frames_;          // innermost last
  std::vector<std::size_t> requests_;  // lesson requests reported and not yet served
  std::set<std::size_t> served_;       // since the last TakeServed
  Counts counts_;
  // A task program started and not yet heard from.
  std::string startingToken_;
  bool started_ = false;
  std::size_t unbound_ = static_cast<std::size_t>(-1);
};

}  // namespace runner::wine
