// Tasks, windows and programs, the names the timeline gives them and since
// when, and the blocks that run while the tutor handles a lesson request.
#include <algorithm>

#include "runner/script/names.h"
#include "runner/simulated/session_internal.h"

namespace runner::session {

// ---- Names ---------------------------------------------------------------------------

void Session::BindTask(TaskId id, sim::Task& task, const std::string& name, std::size_t from) {
  tasks_[id] = &task;
  names_.tasks.Set(task.handle(), from, name);
  // Its instance is named apart from the task, which has a handle of its own.
  names_.instances.Set(task.instance(), from, name + " instance");
}

void Session::TrackWindow(std::optional<WindowId> id, zev::HWND hwnd, zev::HWND parent,
                          zev::HTASK task, const std::string& name, std::size_t from) {
  known_[hwnd] = Known{id, task, name, {}};
  if (const auto p = known_.find(parent); parent != 0 && p != known_.end()) {
    p->second.children.push_back(hwnd);
  }
  ownedBy_[task].push_back(hwnd);
  names_.windows.Set(hwnd, from, name);
  if (id) {
    windows_[*id] = hwnd;
    gone_[*id] = false;
  }
}

// The window `root` and everything below it went at record `at`.
void Session::WindowsGone(zev::HWND root, std::size_t at) {
  std::vector<zev::HWND> todo = {root};
  while (!todo.empty()) {
    const zev::HWND hwnd = todo.back();
    todo.pop_back();
    const auto it = known_.find(hwnd);
    if (it == known_.end()) {
      continue;
    }
    Known& k = it->second;
    names_.windows.Set(hwnd, at, k.name + " (gone)");
    if (k.id && windows_[*k.id] == hwnd) {
      gone_[*k.id] = true;
    }
    todo.insert(todo.end(), k.children.begin(), k.children.end());
    known_.erase(it);
  }
}

void Session::TaskWindowsGone(zev::HTASK task, std::size_t at) {
  const auto owned = ownedBy_.find(task);
  if (owned == ownedBy_.end()) {
    return;
  }
  for (const zev::HWND hwnd : owned->second) {
    const auto k = known_.find(hwnd);
    if (k != known_.end() && k->second.task == task) {
      WindowsGone(hwnd, at);
    }
  }
  ownedBy_.erase(owned);
}

// Every window the system has is one the session knows, unless something
// else destroyed or made windows: then each known window is looked up again.
void Session::CheckWindowCount() {
  const std::size_t windows = sys_.windows().all().size();
  if (windows == known_.size() + unknownWindows_) {
    return;
  }
  std::vector<zev::HWND> gone;
  for (const auto& [hwnd, k] : known_) {
    const sim::Window* w = sys_.windows().Find(hwnd);
    if (w == nullptr || w->task != k.task) {
      gone.push_back(hwnd);
    }
  }
  for (const zev::HWND hwnd : gone) {
    WindowsGone(hwnd, Now());
  }
  unknownWindows_ = windows - std::min(windows, known_.size());
}

// What the records since the last look teach: the hooks the library
// installed, and where each program started.
void Session::Observe() {
  const auto& records = sys_.recorder().records();
  for (; observed_ < records.size(); ++observed_) {
    const sim::Record& r = records[observed_];
    if (r.kind == sim::RecordKind::Service && r.service == sim::Service::SetWindowsHookEx &&
        r.returned && r.result != 0) {
      const auto type = static_cast<zev::INT16>(r.Arg16(0));
      hookTypes_[r.result] = type;
      names_.hooks.Set(r.result, observed_, std::string(HookName(type)));
    } else if (r.kind == sim::RecordKind::Event && r.event == sim::EventKind::Started) {
      startedAt_[r.Arg16(1)] = observed_;
    } else if (r.kind == sim::RecordKind::Event && r.event == sim::EventKind::TaskEnded) {
      endedAt_[r.task] = observed_;
    }
  }
}

// Gives the programs started since the last look their script names, from
// the record of their start on.
void Session::Bind() {
  const auto& started = sys_.started();
  for (; startedSeen_ < started.size(); ++startedSeen_) {
    const sim::StartedProgram& p = started[startedSeen_];
    const auto declared = std::find_if(programs_.begin(), programs_.end(), [&](const auto* d) {
      return ProgramFile(d->file) == p.fileName;
    });
    if (declared == programs_.end()) {
      continue;
    }
    const NewProgram& d = **declared;
    const unsigned n = ++startCounts_[d.task];
    const std::string name =
        script_.tasks[d.task].name + (n == 1 ? std::string() : "#" + std::to_string(n));
    const auto at = startedAt_.find(p.task);
    const std::size_t from = at != startedAt_.end() ? at->second : Now();
    names_.tasks.Set(p.task, from, name);
    sim::Task* task = sys_.FindTask(p.task);
    if (task == nullptr) {
      continue;  // it ended already
    }
    BindTask(d.task, *task, name, from);
    for (const zev::HWND hwnd : sys_.windows().OwnedBy(task->handle())) {
      if (sys_.windows().Find(hwnd)->parent == 0) {
        TrackWindow(d.window, hwnd, 0, task->handle(), name + ".main", from);
        break;
      }
    }
  }
  if (!tutor_) {
    return;
  }
  const auto& instances = tutor_->instances();
  for (; instancesSeen_ < instances.size(); ++instancesSeen_) {
    durizuz::Tutor& t = *instances[instancesSeen_];
    const auto at = startedAt_.find(t.task().handle());
    lessons_.emplace_back(at != startedAt_.end() ? at->second : Now(), t.lesson());
    t.OnRequest([this](durizuz::Tutor& tutor, const durizuz::Request& request) {
      OnTutorRequest(tutor, request);
    });
  }
}

// ---- Lesson requests -------------------------------------------------------------------

void Session::OnTutorRequest(durizuz::Tutor& tutor, const durizuz::Request& request) {
  lessons_.emplace_back(Now(), request.text);
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
    auto& active = level->active;
    const auto armed = std::find_if(active.begin(), active.end(), [&](const Armed& a) {
      return tasks_[a.task] == &tutor.task();
    });
    if (armed != active.end()) {
      const Armed a = *armed;
      active.erase(armed);
      RunBlock(a);
      return;
    }
  }
}

// Runs the block while the tutor's window procedure handles the request: a
// level of its own, whose lines check what happened since the step that made
// the request began, until a line in the block makes something happen.
void Session::RunBlock(const Armed& armed) {
  const Step& own = script_.steps[armed.step];
  const auto& block = std::get<OnRequest>(own.action);
  const Step* outer = current_;
  const std::size_t outerMark = stepMark_;
  const std::size_t outerLessons = lessonsMark_;
  const std::uint32_t outerResult = lastResult_;
  const zev::WORD outerBytes = lastResultBytes_;
  levels_.push_back(Level{{}, {}, armed.task});
  const sim::Task* tutor = tasks_[armed.task];
  timeline_.Echo(
      Now(), own.line,
      tutor != nullptr ? names_.TaskColumn(tutor->handle(), Now()) : script_.tasks[armed.task].name,
      RowDepth(), own.source);
  RunSteps(armed.step + 1, armed.step + 1 + block.body);
  for (const Armed& a : levels_.back().pending) {  // armed at its end, for no step
    ++result_.expectations;
    ++result_.failed;
    Fail(a.line, "expectation failed", "on request: nothing in its block made the request");
  }
  levels_.pop_back();
  current_ = outer;
  stepMark_ = outerMark;
  lessonsMark_ = outerLessons;
  lastResult_ = outerResult;
  lastResultBytes_ = outerBytes;
}

// The tasks that quit inside their own request have ended once it returned:
// their windows went as the task ended.
void Session::EndDeferred() {
  for (auto it = pendingEnds_.begin(); it != pendingEnds_.end();) {
    const sim::Task* task = tasks_[*it];
    if (task != nullptr && task->alive()) {
      ++it;
      continue;
    }
    if (task != nullptr) {
      Observe();
      const auto ended = endedAt_.find(task->handle());
      TaskWindowsGone(task->handle(), ended != endedAt_.end() ? ended->second + 1 : Now());
    }
    it = pendingEnds_.erase(it);
  }
}

// ---- Lookups ---------------------------------------------------------------------------

sim::Task& Session::LiveTask(TaskId id) const {
  sim::Task* task = tasks_[id];
  const TaskName& t = script_.tasks[id];
  if (task == nullptr) {
    throw StepError(NotStarted(t));
  }
  if (!task->alive()) {
    throw StepError("task " + t.name + " has ended");
  }
  return *task;
}

zev::HWND Session::Handle(WindowId id) const {
  if (windows_[id] == 0) {
    throw StepError("window " + script_.windows[id].name + " does not exist yet");
  }
  return windows_[id];
}

zev::HWND Session::LiveHandle(WindowId id) const {
  const zev::HWND hwnd = Handle(id);
  if (gone_[id] || sys_.IsWindow(hwnd) == 0) {
    throw StepError("window " + script_.windows[id].name + " is gone");
  }
  return hwnd;
}

}  // namespace runner::session
