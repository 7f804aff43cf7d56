#include "runner/wine/processes.h"

#include <algorithm>
#include <chrono>

#include "runner/wine/protocol.h"

namespace runner::wine {
namespace {

constexpr int kStartMilliseconds = 30000;  // the first Wine process of a session takes seconds
// A command may be a lesson request that starts a program, which WinExec
// waits for up to 30 s.
constexpr int kAnswerMilliseconds = 40000;
constexpr int kSettleRounds = 200;

using Clock = std::chrono::steady_clock;

int Left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

std::vector<std::string> Strings(const std::vector<std::string_view>& words, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < words.size(); ++i) {
    out.emplace_back(words[i]);
  }
  return out;
}

zev::HTASK HandleOf(std::string_view pid) {
  return static_cast<zev::HTASK>(zevtask::Number(pid).value_or(0) & 0xFFFFU);
}

}  // namespace

Processes::Processes(Desktop& desktop, OnProgram onProgram)
    : desktop_(desktop), onProgram_(std::move(onProgram)) {
  desktop_.SetVariable(zevtask::kRunnerAddress, channel_.Address());
}

std::size_t Processes::Find(Channel::Connection connection) const {
  for (std::size_t p = 0; p < processes_.size(); ++p) {
    if (processes_[p].connection == connection) {
      return p;
    }
  }
  return processes_.size();
}

void Processes::Hear(Channel::Connection connection, std::string_view line) {
  const std::vector<std::string_view> w = zevtask::Words(line);
  if (w.empty()) {
    return;
  }
  const std::size_t p = Find(connection);
  if (w[0] == "!" && w.size() >= 3 && p < processes_.size()) {
    reports_.push_back(
        Report{static_cast<std::int64_t>(zevtask::Number(w[1]).value_or(0)), p, Strings(w, 2)});
    return;
  }
  if (w[0] == "=" && p == awaiting_ && w.size() >= 2 && w[1] == awaitedVerb_) {
    answer_ = Strings(w, 2);
    answered_ = true;
    return;
  }
  if (w[0] == "hello" && w.size() >= 4 && w[1] == "task" && p == processes_.size()) {
    if (zevtask::FromHex(w[2]).value_or("") == startingToken_ && unbound_ < processes_.size()) {
      Process& started = processes_[unbound_];
      started.connection = connection;
      started.handle = HandleOf(w[3]);
      started_ = true;
      channel_.Send(connection, "= hello");
    }
    return;
  }
  if (w[0] == "hello" && w.size() >= 5 && w[1] == "program" && p == processes_.size()) {
    // "hello program PID SHOW COMMAND-LINE": a start of DURIZUZ.EXE by the library.
    const std::string commandLine = zevtask::FromHex(w[4]).value_or("");
    const auto show = static_cast<unsigned>(zevtask::Number(w[3]).value_or(0));
    const ProgramStart start = onProgram_(commandLine, show);
    Process program;
    program.name = start.name;
    program.handle = HandleOf(w[2]);
    program.connection = connection;
    program.program = true;
    processes_.push_back(program);
    // The start comes just before anything the program itself reports.
    reports_.push_back(Report{
        0, processes_.size() - 1, {"started", zevtask::ToHex(commandLine), std::to_string(show)}});
    channel_.Send(connection, "= hello " + start.answer);
  }
}

void Processes::Closed(Channel::Connection connection) {
  const std::size_t p = Find(connection);
  if (p < processes_.size() && processes_[p].alive) {
    processes_[p].alive = false;
    reports_.push_back(Report{0, p, {"ended"}});
  }
}

void Processes::Pump(int milliseconds) {
  const Channel::Handlers handlers{
      [this](Channel::Connection c, std::string_view line) { Hear(c, line); },
      [this](Channel::Connection c) { Closed(c); }};
  channel_.Poll(milliseconds, handlers);
  if (Interrupted()) {
    throw ProcessError("interrupted by a signal");
  }
}

std::size_t Processes::StartTask(const std::string& name) {
  Process task;
  task.name = name;
  task.connection = static_cast<Channel::Connection>(-1);
  processes_.push_back(task);
  unbound_ = processes_.size() - 1;
  startingToken_ = "t" + std::to_string(unbound_);
  started_ = false;
  const pid_t pid = desktop_.Start("zev_task.exe", {startingToken_});
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartMilliseconds);
  bool ended = false;
  while (!started_ && !ended && Left(deadline) > 0) {
    Pump(std::min(Left(deadline), 100));
    ended = !started_ && desktop_.Ended(pid);
  }
  unbound_ = static_cast<std::size_t>(-1);
  if (!started_) {
    processes_.back().alive = false;
    throw ProcessError(
        "the task program for " + name +
        (ended ? std::string(" ended before it said hello")
               : " did not start within " + std::to_string(kStartMilliseconds / 1000) + " s") +
        " (is 32-bit Wine, wine32:i386, installed?)");
  }
  return processes_.size() - 1;
}

std::vector<std::string> Processes::Ask(std::size_t process, const std::string& command) {
  Process& p = processes_[process];
  if (!p.alive) {
    throw ProcessError("task " + p.name + " has ended");
  }
  awaiting_ = process;
  awaitedVerb_ = command.substr(0, command.find(' '));
  answered_ = false;
  channel_.Send(p.connection, command);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
  while (!answered_ && processes_[process].alive && Left(deadline) > 0) {
    Pump(Left(deadline));
  }
  awaiting_ = static_cast<std::size_t>(-1);
  if (!answered_) {
    throw ProcessError(processes_[process].alive
                           ? "task " + p.name + " did not answer '" + awaitedVerb_ + "'"
                           : "task " + p.name + " ended while it was asked to '" + awaitedVerb_ +
                                 "'");
  }
  return answer_;
}

void Processes::Settle() {
  for (int round = 0; round < kSettleRounds; ++round) {
    unsigned long activity = 0;
    for (std::size_t p = 0; p < processes_.size(); ++p) {
      if (processes_[p].alive) {
        const std::vector<std::string> answer = Ask(p, "sync");
        activity += answer.empty() ? 0 : zevtask::Number(answer[0]).value_or(0);
      }
    }
    if (activity == 0) {
      return;
    }
  }
  throw ProcessError("the tasks keep posting messages to each other");
}

bool Processes::WaitFor(const std::function<bool(const std::vector<Report>&)>& enough,
                        int milliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!enough(reports_)) {
    if (Left(deadline) == 0) {
      return false;
    }
    Pump(Left(deadline));
  }
  return true;
}

void Processes::End(std::size_t process) {
  if (!processes_[process].alive) {
    return;
  }
  channel_.Send(processes_[process].connection, "end");
  const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
  while (processes_[process].alive && Left(deadline) > 0) {
    Pump(Left(deadline));
  }
  if (processes_[process].alive) {
    throw ProcessError("task " + processes_[process].name + " did not end when told to");
  }
}

std::vector<Report> Processes::TakeReports() {
  // Reports without a time of their own (a start, an end) keep their place
  // after the report before them.
  std::int64_t last = 0;
  for (Report& r : reports_) {
    r.ticks = r.ticks == 0 ? last : r.ticks;
    last = r.ticks;
  }
  std::vector<Report> out;
  out.swap(reports_);
  std::stable_sort(out.begin(), out.end(),
                   [](const Report& a, const Report& b) { return a.ticks < b.ticks; });
  return out;
}

}  // namespace runner::wine
