// The session's parts, shared by session.cpp (the steps and blocks),
// session_world.cpp (tasks, windows, programs and their names, lesson
// requests) and session_expect.cpp (expectations).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "programs/durizuz/durizuz.h"
#include "runner/report/name_book.h"
#include "runner/report/timeline.h"
#include "runner/script/call_checks.h"
#include "runner/script/step_walk.h"
#include "runner/simulated/session.h"
#include "simulated/system.h"

namespace runner::session {

// A step that cannot be carried out; the run stops there.
struct StepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Session {
 public:
  Session(const Script& script, std::span<RowSink* const> sinks, RunOptions options);
  RunResult Run();

 private:
  template <class S>
  friend void runner::RunSessionSteps(S& s, std::size_t begin, std::size_t end);
  using Armed = ArmedBlock;
  using Level = BlockLevel;
  // A window the session knows, while it exists.
  struct Known {
    std::optional<WindowId> id;
    zev::HTASK task = 0;
    std::string name;
    std::vector<zev::HWND> children;
  };

  // ---- session.cpp ---------------------------------------------------------------
  void RunSteps(std::size_t begin, std::size_t end);
  void Perform(const Step& step);
  std::size_t RowDepth() const;
  void Flush();
  void Settle();
  std::string Do(const NewTask& s);
  std::string Do(const NewWindow& s);
  std::string Do(const NewProgram& s);
  std::string Do(const Library& s);
  std::string Do(const Call& s);
  // Where a text argument lies and what it holds, as the call starts.
  FarBytes Reached(int line, std::size_t arg, zev::FARPTR pointer, bool quoted);
  std::string Do(const Activate& s);
  std::string Do(const Mouse& s);
  std::string Do(const Key& s);
  std::string Do(const Destroy& s);
  std::string Do(const End& s);
  std::string Do(const Fault& s);
  std::string Do(const Queue& s);
  std::string Do(const Say& /*unused*/) { return {}; }
  std::string Do(const Expect& /*unused*/) { return {}; }
  std::string Do(const Repeat& /*unused*/) { return {}; }
  std::string Do(const OnRequest& /*unused*/) { return {}; }
  void Fail(int line, std::string_view kind, const std::string& message);
  void Summary();

  // ---- session_world.cpp ---------------------------------------------------------
  std::size_t Now() const { return sys_.recorder().records().size(); }
  void BindTask(TaskId id, sim::Task& task, const std::string& name, std::size_t from);
  void TrackWindow(std::optional<WindowId> id, zev::HWND hwnd, zev::HWND parent, zev::HTASK task,
                   const std::string& name, std::size_t from);
  void WindowsGone(zev::HWND root, std::size_t at);
  void TaskWindowsGone(zev::HTASK task, std::size_t at);
  void CheckWindowCount();
  void Observe();
  void Bind();
  void OnTutorRequest(durizuz::Tutor& tutor, const durizuz::Request& request);
  void RunBlock(const Armed& armed);
  void EndDeferred();
  sim::Task& LiveTask(TaskId id) const;
  zev::HWND Handle(WindowId id) const;
  zev::HWND LiveHandle(WindowId id) const;

  // ---- session_expect.cpp ----------------------------------------------------------
  void Check(const Step& step, const Expect& e);
  bool Holds(const Expect& e, std::string& detail) const;
  bool StateHolds(const Expect& e, std::string& detail) const;
  bool LessonsHold(const Expect& e, std::string& detail) const;
  std::vector<std::string> StepLessons() const;  // the lessons of the last step
  CallFacts Facts() const;
  bool FilterMatches(const std::vector<Value>& filter, const sim::Record& r) const;
  std::uint32_t Resolve(const Value& v) const;
  std::string FilterText(const std::vector<Value>& filter) const;

  const Script& script_;
  sim::System& sys_;
  NameBook names_;
  Timeline timeline_;
  RunResult result_;
  const Step* current_ = nullptr;  // the innermost step running

  // Tasks and windows, by their script names.
  std::vector<sim::Task*> tasks_;   // by TaskId: the task, or a program's newest instance
  std::vector<zev::HWND> windows_;  // by WindowId: 0 before it exists, its last handle after
  std::vector<bool> gone_;
  std::map<zev::HWND, Known> known_;                      // every window the session knows
  std::map<zev::HTASK, std::vector<zev::HWND>> ownedBy_;  // known windows by task
  std::size_t unknownWindows_ = 0;  // windows of the system the session cannot name

  // The tutor program.
  std::vector<const NewProgram*> programs_;
  std::map<TaskId, unsigned> startCounts_;
  std::size_t startedSeen_ = 0;
  std::size_t instancesSeen_ = 0;
  std::shared_ptr<durizuz::Program> tutor_;
  std::vector<std::pair<std::size_t, std::string>> lessons_;  // record index, lesson
  std::vector<TaskId> pendingEnds_;  // tasks that quit inside their request

  // What the records taught.
  std::size_t observed_ = 0;
  std::map<zev::HHOOK, zev::INT16> hookTypes_;
  std::map<zev::HTASK, std::size_t> startedAt_;  // the record of each start
  std::map<zev::HTASK, std::size_t> endedAt_;    // ... and of each end

  std::set<const sim::Task*> held_;
  std::vector<Level> levels_;
  std::size_t stepMark_ = 0;      // the records of the last action start here
  std::size_t lessonsMark_ = 0;   // ... and its lessons here
  std::size_t topOffset_ = 0;     // how much deeper the current top-level step's rows are shown
  std::uint32_t lastResult_ = 0;  // of the last call
  zev::WORD lastResultBytes_ = 0;
  std::optional<std::string> lastText_;  // the last call's text after the call
  TaskMemory* memory_;                   // what raw far pointers reached, when asked
  Observations* observations_;           // what each top-level step showed, when asked
};

}  // namespace runner::session
