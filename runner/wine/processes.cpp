/*
 * Tracks the run's Windows processes as entries in one growing list and talks to them over a
 * line-based channel. Waiting for a condition goes through Await, which serves queued lesson
 * requests, tests its condition and otherwise calls Pump; Pump polls the channel, and Hear and
 * Closed turn what arrives into answers, reports and queued requests. Serving a request may send
 * further commands, so Await can run inside itself, and pending_ and frames_ act as stacks whose
 * newest entries belong to the innermost wait. Entries are never removed from the list, so an
 * index stays valid after its process has ended.
 */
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
// Upper bound on sync rounds, so that tasks which keep each other busy make Settle throw instead
// of loop forever.
constexpr int kSettleRounds = 200;

using Clock = std::chrono::steady_clock;

// Whole milliseconds until the deadline, clamped at 0 so that a passed deadline never gives a
// negative timeout. The cast drops fractions: 0.9 ms left counts as 0, which callers take as time
// up.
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

// Keeps the low 16 bits: process id 70000 becomes 4464. A word that is no number gives handle 0.
zev::HTASK HandleOf(std::string_view pid) {
  return static_cast<zev::HTASK>(zevtask::Number(pid).value_or(0) & 0xFFFFU);
}

}  // namespace

Processes::Processes(Desktop& desktop, OnProgram onProgram, OnRequest onRequest)
    : desktop_(desktop), onProgram_(std::move(onProgram)), onRequest_(std::move(onRequest)) {
  // Has to happen before the first Start, because a variable only reaches programs started after
  // it is set.
  desktop_.SetVariable(zevtask::kRunnerAddress, channel_.Address());
}

// Returns processes_.size() when nothing matches. Hear relies on this: events and replies need a
// known connection, a hello needs an unknown one.
std::size_t Processes::Find(Channel::Connection connection) const {
  for (std::size_t p = 0; p < processes_.size(); ++p) {
    if (processes_[p].connection == connection) {
      return p;
    }
  }
  return processes_.size();
}

// Runs inside a channel poll, so it records and never waits. A line that fits none of the forms
// below, or comes from the wrong kind of connection, is dropped silently.
void Processes::Hear(Channel::Connection connection, std::string_view line) {
  const std::vector<std::string_view> w = zevtask::Words(line);
  if (w.empty()) {
    return;
  }
  const std::size_t p = Find(connection);
  if (w[0] == zevtask::kEventMark && w.size() >= 3 && p < processes_.size()) {
    // A time that cannot be read becomes 0, which TakeReports replaces with the time of the report
    // before it.
    reports_.push_back(
        Report{static_cast<std::int64_t>(zevtask::Number(w[1]).value_or(0)), p, Strings(w, 2)});
    if (zevtask::event::kRequest == w[2]) {
      requests_.push_back(p);  // it waits, inside its window procedure, to be told to reply
    }
    return;
  }
  if (w[0] == zevtask::kReplyMark && w.size() >= 2 && p < processes_.size()) {
    // The innermost command of that process: it answers the commands of a
    // request it handles before the call that made the request.
    const auto it = std::find_if(pending_.rbegin(), pending_.rend(),
                                 [&](const Pending& x) { return x.process == p && !x.answered; });
    // The verb has to match too. An answer with another verb is ignored, and the command stays
    // pending until its wait runs out.
    if (it != pending_.rend() && w[1] == it->verb) {
      it->answer = Strings(w, 2);
      it->answered = true;
    }
    return;
  }
  if (zevtask::kHelloTask.Fits(w) && w[1] == zevtask::kTaskRole && p == processes_.size()) {
    // The token ties the hello to the start now in progress, so a late hello from a start that was
    // given up is not bound to a newer entry. Outside StartTask, unbound_ holds the largest
    // std::size_t and this test fails.
    if (zevtask::FromHex(w[2]).value_or("") == startingToken_ && unbound_ < processes_.size()) {
      Process& started = processes_[unbound_];
      started.connection = connection;
      started.handle = HandleOf(w[3]);
      started_ = true;
      channel_.Send(connection,
                    std::string(zevtask::kReplyMark) + " " + std::string(zevtask::kHello.word));
    }
    return;
  }
  if (zevtask::kHelloProgram.Fits(w) && w[1] == zevtask::kProgramRole && p == processes_.size()) {
    // "hello program PID SHOW COMMAND-LINE": a start of DURIZUZ.EXE by the library.
    const std::string commandLine = zevtask::FromHex(w[4]).value_or("");
    const auto show = static_cast<unsigned>(zevtask::Number(w[3]).value_or(0));
    // Called before the new process has an entry, so the callback cannot find it in the list yet.
    const ProgramStart start = onProgram_(commandLine);
    Process program;
    program.name = start.name;
    program.handle = HandleOf(w[2]);
    program.connection = connection;
    program.program = true;
    program.bits = start.bits;
    processes_.push_back(program);
    // The start comes just before anything the program itself reports.
    reports_.push_back(Report{0,
                              processes_.size() - 1,
                              {std::string(zevtask::event::kStarted.word),
                               zevtask::ToHex(commandLine), std::to_string(show)}});
    channel_.Send(connection, std::string(zevtask::kReplyMark) + " " +
                                  std::string(zevtask::kHello.word) + " " + start.answer);
  }
}

void Processes::Closed(Channel::Connection connection) {
  const std::size_t p = Find(connection);
  // The alive test keeps the end from being reported twice. A connection that never said hello has
  // no entry and is ignored.
  if (p < processes_.size() && processes_[p].alive) {
    processes_[p].alive = false;
    reports_.push_back(Report{0, p, {std::string(zevtask::event::kEnded.word)}});
  }
}

void Processes::Pump(int milliseconds) {
  const Channel::Handlers handlers{
      [this](Channel::Connection c, std::string_view line) { Hear(c, line); },
      [this](Channel::Connection c) { Closed(c); }};
  const auto before = Clock::now();
  channel_.Poll(milliseconds, handlers);
  counts_.waiting += std::chrono::duration<double>(Clock::now() - before).count();
  // Tested after each poll, so a signal ends whatever wait is running by an exception.
  if (Interrupted()) {
    throw ProcessError("interrupted by a signal");
  }
}

std::size_t Processes::StartTask(const std::string& name, int bits) {
  Process task;
  task.name = name;
  task.bits = bits;
  // A placeholder that keeps Find from matching this entry before Hear stores the real connection.
  task.connection = static_cast<Channel::Connection>(-1);
  processes_.push_back(task);
  unbound_ = processes_.size() - 1;
  // The first entry gets "t0", the fourth "t3"; the program has to send the same token back in its
  // hello.
  startingToken_ = "t" + std::to_string(unbound_);
  started_ = false;
  const pid_t pid = desktop_.Start("zev_task.exe", {startingToken_}, bits);
  const auto begun = Clock::now();
  const auto deadline = begun + std::chrono::milliseconds(kStartMilliseconds);
  bool ended = false;
  while (!started_ && !ended && Left(deadline) > 0) {
    // Waits in slices of at most 100 ms, because a program that dies before it connects closes no
    // connection and only Ended can tell. Lesson requests that arrive here stay queued for the
    // next Await.
    Pump(std::min(Left(deadline), 100));
    ended = !started_ && desktop_.Ended(pid);
  }
  counts_.starting += std::chrono::duration<double>(Clock::now() - begun).count();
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

// The order in the loop matters: requests first, since the condition may depend on their replies,
// then the condition, then the clock, so that something arriving in the last poll still counts.
// Only serving requests restarts the deadline; other reports leave it running.
bool Processes::Await(const std::function<bool()>& done, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (!requests_.empty()) {
      ServeRequests();
      // What the script did inside the request took its own time.
      deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    if (done()) {
      return true;
    }
    if (Left(deadline) == 0) {
      return false;
    }
    Pump(Left(deadline));
  }
}

void Processes::ServeRequests() {
  while (!requests_.empty()) {
    const std::size_t p = requests_.front();
    // Taken off before the callback runs, because the callback can ask, wait and enter this
    // function again, and would otherwise serve the same request twice.
    requests_.erase(requests_.begin());
    if (!processes_[p].alive) {
      continue;
    }
    // Marks the process as able to take commands although an older frame may show it waiting. The
    // frame has to stay until the reply below, which is itself a command.
    frames_.push_back(Frame{true, p});
    onRequest_(p);
    // Checked again because the process may have ended during the callback. One marked as ending
    // is still alive and needs the reply in order to quit.
    if (processes_[p].alive) {
      Ask(p, zevtask::Line(zevtask::command::kReply));
      served_.insert(p);
    }
    frames_.pop_back();
  }
}

const Processes::Frame* Processes::Innermost(std::size_t process) const {
  const auto last = std::find_if(frames_.rbegin(), frames_.rend(),
                                 [&](const Frame& f) { return f.process == process; });
  return last == frames_.rend() ? nullptr : &*last;
}

// With frames {0 waiting, 1 serving}, process 1 can take a command and 0 cannot. Once 1 is sent
// one, its newest frame is a waiting one and it is busy too.
bool Processes::Answers(std::size_t process) const {
  if (!processes_[process].alive) {
    return false;
  }
  const Frame* innermost = Innermost(process);
  return innermost == nullptr || innermost->serving;
}

bool Processes::Serving(std::size_t process) const {
  const Frame* innermost = Innermost(process);
  return innermost != nullptr && innermost->serving;
}

bool Processes::Syncs(std::size_t process) const {
  return Answers(process) && !processes_[process].ending;
}

std::vector<std::size_t> Processes::Answering() const {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < processes_.size(); ++p) {
    if (Syncs(p)) {
      out.push_back(p);
    }
  }
  return out;
}

// Every process is checked and given its frame before anything is sent. A process listed twice is
// refused the second time, because its first frame already shows it waiting.
std::vector<std::vector<std::string>> Processes::AskEach(const std::vector<std::size_t>& processes,
                                                         const std::string& command) {
  const std::size_t first = pending_.size();
  const std::string verb = command.substr(0, command.find(' '));
  for (const std::size_t p : processes) {
    if (!Answers(p)) {
      throw ProcessError("task " + processes_[p].name +
                         " waits for a call to return and cannot take '" + verb + "'");
    }
    pending_.push_back(Pending{p, verb, false, {}});
    frames_.push_back(Frame{false, p});
  }
  for (const std::size_t p : processes) {
    channel_.Send(processes_[p].connection, command);
  }
  counts_.commands += processes.size();
  const auto settled = [&] {
    for (std::size_t i = first; i < pending_.size(); ++i) {
      // A dead process counts as settled, so its end is noticed at once and not after the full
      // timeout.
      if (!pending_[i].answered && processes_[pending_[i].process].alive) {
        return false;
      }
    }
    return true;
  };
  Await(settled, kAnswerMilliseconds);
  // Nested calls have cut back their own entries by now, so everything from `first` on belongs to
  // this call. Both stacks are trimmed before the answers are examined, as that may throw.
  std::vector<Pending> done(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end());
  pending_.resize(first);
  frames_.resize(frames_.size() - processes.size());
  std::vector<std::vector<std::string>> answers;
  for (const Pending& d : done) {
    const Process& p = processes_[d.process];
    if (!d.answered) {
      throw ProcessError(p.alive
                             ? "task " + p.name + " did not answer '" + verb + "'"
                             : "task " + p.name + " ended while it was asked to '" + verb + "'");
    }
    answers.push_back(d.answer);
  }
  return answers;
}

std::vector<std::string> Processes::Ask(std::size_t process, const std::string& command) {
  // Tested here so that an ended process gets its own message; AskEach would say that it waits for
  // a call to return.
  if (!processes_[process].alive) {
    throw ProcessError("task " + processes_[process].name + " has ended");
  }
  return AskEach({process}, command).front();
}

void Processes::Settle(const std::vector<std::size_t>& first) {
  std::vector<std::size_t> round;
  for (const std::size_t p : first) {
    // Drops processes that cannot sync, and duplicates, which AskEach would refuse.
    if (Syncs(p) && std::find(round.begin(), round.end(), p) == round.end()) {
      round.push_back(p);
    }
  }
  for (int n = 0; n < kSettleRounds && !round.empty(); ++n) {
    ++counts_.rounds;
    counts_.syncs += round.size();
    unsigned long activity = 0;
    for (const std::vector<std::string>& answer :
         AskEach(round, zevtask::Line(zevtask::command::kSync))) {
      activity += answer.empty() ? 0 : zevtask::Number(answer[0]).value_or(0);
    }
    if (activity == 0) {
      return;
    }
    // Widens to everyone, since handling a message may have posted one elsewhere. Settling {2}
    // with activity 3 leads to a round of all; if that sums to 0, two rounds were enough.
    round = Answering();
  }
  // An empty round means nobody is left to ask, which is no error; only using up the rounds is.
  if (!round.empty()) {
    throw ProcessError("the tasks keep posting messages to each other");
  }
}

// `enough` is called again after each poll and sees the reports in order of arrival, with times of
// 0 not yet filled in.
bool Processes::WaitFor(const std::function<bool(const std::vector<Report>&)>& enough,
                        int milliseconds) {
  return Await([&] { return enough(reports_); }, milliseconds);
}

void Processes::End(std::size_t process) {
  Process& p = processes_[process];
  if (!p.alive) {
    return;
  }
  // A process inside a request answers the command but lives on until its reply, so there is no
  // waiting for its end here. The mark keeps it out of later syncs and lets AwaitEnds find it.
  if (Serving(process)) {
    Ask(process, zevtask::Line(zevtask::command::kEnd));
    p.ending = true;
    return;
  }
  // Sent without a pending entry, since the closed connection is what is waited for and not an
  // answer.
  channel_.Send(p.connection, "end");
  if (!Await([&] { return !processes_[process].alive; }, kAnswerMilliseconds)) {
    throw ProcessError("task " + p.name + " did not end when told to");
  }
}

// Returns at once when nothing is ending. It belongs after the request has been served, because
// the reply that lets the process quit goes out only when the callback has returned.
void Processes::AwaitEnds() {
  const auto gone = [&] {
    return std::none_of(processes_.begin(), processes_.end(),
                        [](const Process& p) { return p.alive && p.ending; });
  };
  if (!Await(gone, kAnswerMilliseconds)) {
    throw ProcessError("a task that quit while it handled a lesson request did not end");
  }
}

std::set<std::size_t> Processes::Reporting() const {
  std::set<std::size_t> out;
  for (const Report& r : reports_) {
    out.insert(r.process);
  }
  return out;
}

std::set<std::size_t> Processes::TakeServed() {
  std::set<std::size_t> out;
  out.swap(served_);
  return out;
}

std::vector<Report> Processes::TakeReports() {
  // Reports without a time of their own (a start, an end) keep their place
  // after the report before them.
  std::int64_t last = 0;
  // Arrival times 50, 0, 40 become 50, 50, 40 and sort to 40, 50, 50; the stable sort keeps the
  // filled-in report behind the one it followed. Zeros before the first timed report stay 0 and
  // come first.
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
