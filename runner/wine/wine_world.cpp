// Tasks, windows and programs on Wine, the names the timeline gives them and
// since when, and what the processes reported.
#include <algorithm>

#include "runner/script/names.h"
#include "runner/wine/protocol.h"
#include "runner/wine/wine_session.h"

namespace runner::wine {

std::string WineSession::Do(const NewTask& s) {
  const int bits = BitsOf(s.task);
  const std::size_t p = processes_.StartTask(script_.tasks[s.task].name, bits);
  tasks_[s.task] = p;
  names_.tasks.Set(processes_[p].handle, Now(), processes_[p].name);
  SetPlan(p);
  if (script_.tasks[s.task].peeksFirst) {
    processes_.Ask(p, zevtask::Line(zevtask::command::kPeeks));
  }
  // The data segment's selector, as the run on the simulated Windows gave
  // it: the one that stands for the task's data in its process. A bitness
  // written in the script is shown; the run's own goes without saying.
  const std::vector<std::uint16_t>& data = memory_.dataSelectors;
  const std::uint16_t selector = s.task < data.size() ? data[s.task] : 0;
  return "[task " + Hex4(processes_[p].handle) +
         (selector != 0 ? ", data " + Hex4(selector) : std::string()) +
         (script_.tasks[s.task].bits != 0 ? ", " + std::to_string(bits) + "-bit]" : "]");
}

std::string WineSession::Do(const NewWindow& s) {
  const WindowName& w = script_.windows[s.window];
  const std::size_t p = LiveTask(w.task);
  const std::string title = zevtask::ToHex(w.name);
  std::vector<std::string> answer;
  std::optional<int> cell;  // of a top-level window
  if (w.parent) {
    const zev::HWND parent = LiveHandle(*w.parent);
    answer =
        processes_.Ask(p, zevtask::Line(zevtask::command::kChild,
                                        {Hex4(parent), std::to_string(childrenMade_[*w.parent]++),
                                         std::to_string(slots_[*w.parent]), Hex8(w.reply), title}));
  } else {
    cell = TakeCell();
    answer = processes_.Ask(
        p, zevtask::Line(zevtask::command::kWindow, {Placement(*cell), Hex8(w.reply), title}));
  }
  const zev::HWND hwnd = answer.empty() ? 0 : static_cast<zev::HWND>(zevtask::Number32(answer[0]));
  if (cell) {
    cellOfWindow_[hwnd] = *cell;
  }
  if (hwnd == 0) {
    FreeCell(0);
    throw StepError("the window " + w.name + " could not be created");
  }
  Bind(s.window, hwnd, p, w.name, Now());
  return "[" + Hex4(hwnd) + "]";
}

// Each bitness's folder has its own DURIZUZ.EXE, which its library's
// WinExec finds beside the program that asks for a lesson.
std::string WineSession::Do(const NewProgram& s) {
  program_ = &s;
  for (const Build& b : builds_) {
    desktop_.Place(b.files.task, std::string(zevtask::kProgramFile), b.bits);
  }
  return {};
}

// Win32 lets only a window's own thread destroy it: the task program of the
// window does, or, while it waits for a call to return, whichever can ask it.
std::string WineSession::Do(const Destroy& s) {
  const zev::HWND hwnd = LiveHandle(s.window);
  const std::size_t owner = owner_.at(hwnd);
  processes_.Ask(processes_.Answers(owner) ? owner : AnyTask(),
                 zevtask::Line(zevtask::command::kDestroy, {Hex4(hwnd)}));
  focus_ = kFocusUnknown;  // Wine moves the focus as the window goes
  return {};
}

// Inside its own request a tutor quits as a program does: its window
// procedure replies, then the process is gone.
std::string WineSession::Do(const End& s) {
  const std::size_t p = LiveTask(s.task);
  const bool inRequest = processes_.Serving(p);
  processes_.End(p);
  focus_ = kFocusUnknown;
  return inRequest ? "[ends as its request returns]" : std::string();
}

// ---- Where windows go -----------------------------------------------------------------

int WineSession::TakeCell() {
  const auto free = std::find(cells_.begin(), cells_.end(), false);
  if (free == cells_.end()) {
    throw StepError("more than " + std::to_string(kCells) +
                    " top-level windows at once do not fit the screen");
  }
  *free = true;
  return static_cast<int>(free - cells_.begin());
}

// A top-level window's cell is free again once the window is gone.
void WineSession::FreeCell(zev::HWND hwnd) {
  const auto it = cellOfWindow_.find(hwnd);
  if (it != cellOfWindow_.end()) {
    cells_[static_cast<std::size_t>(it->second)] = false;
    cellOfWindow_.erase(it);
  }
}

std::string WineSession::Placement(int cell) {
  const int x = (cell % kColumns) * kCellWidth + kCellMargin;
  const int y = (cell / kColumns) * kCellHeight + kCellMargin;
  return std::to_string(x) + " " + std::to_string(y) + " " +
         std::to_string(kCellWidth - 2 * kCellMargin) + " " +
         std::to_string(kCellHeight - 2 * kCellMargin);
}

// ---- Names ----------------------------------------------------------------------------

// From record `from` on, the window is the script's `name`.
void WineSession::Bind(WindowId w, zev::HWND hwnd, std::size_t process, const std::string& name,
                       std::size_t from) {
  windows_[w] = hwnd;
  gone_[w] = false;
  owner_[hwnd] = process;
  liveNames_[hwnd] = name;
  names_.windows.Set(hwnd, from, name);
}

// A start of DURIZUZ.EXE: its name, its answer (reply, registration, where
// its window goes).
Processes::ProgramStart WineSession::OnProgram(std::string_view commandLine) {
  if (program_ == nullptr) {
    throw ProcessError("a program the script does not know started: " + std::string(commandLine));
  }
  const TaskId t = program_->task;
  const unsigned n = ++instances_;
  Processes::ProgramStart start;
  start.name = script_.tasks[t].name + (n == 1 ? std::string() : "#" + std::to_string(n));
  programCell_ = TakeCell();
  // Its window, shown as it starts, may take the X server's focus: the
  // focus remembered is no longer known to be where it was.
  focus_ = kFocusUnknown;
  start.answer =
      Hex8(program_->reply) + (program_->registers ? " 1 " : " 0 ") + Placement(programCell_);
  // Only a lesson request starts it, from the library of the caller's bitness.
  const std::size_t caller = running_.call.process;
  start.bits = caller < processes_.all().size() ? processes_[caller].bits : builds_.front().bits;
  return start;
}

int WineSession::BitsOf(TaskId task) const {
  const int bits = script_.tasks[task].bits;
  return bits == 0 ? builds_.front().bits : bits;
}

const WineSession::Build& WineSession::BuildOf(int bits) const {
  for (const Build& b : builds_) {
    if (b.bits == bits) {
      return b;
    }
  }
  return builds_.front();
}

std::size_t WineSession::LiveTask(TaskId id) const {
  const std::optional<std::size_t> p = tasks_[id];
  if (!p) {
    throw StepError(NotStarted(script_.tasks[id]));
  }
  if (!processes_[*p].alive || processes_[*p].ending) {
    throw StepError("task " + script_.tasks[id].name + " has ended");
  }
  return *p;
}

std::size_t WineSession::AnyTask() const {
  const std::vector<std::size_t> answering = processes_.Answering();
  if (answering.empty()) {
    throw StepError("no task is running");
  }
  return answering.front();
}

zev::HWND WineSession::Handle(WindowId id) const {
  if (windows_[id] == 0) {
    throw StepError("window " + script_.windows[id].name + " does not exist yet");
  }
  return windows_[id];
}

zev::HWND WineSession::LiveHandle(WindowId id) const {
  const zev::HWND hwnd = Handle(id);
  if (gone_[id]) {
    throw StepError("window " + script_.windows[id].name + " is gone");
  }
  return hwnd;
}

// ---- What the processes reported ----------------------------------------------------

// A program's window has its name from the record of its report on, so that
// a call before it that named a window gone with the same handle names that
// one; a window gone keeps its name with "(gone)" from the end of these
// reports.
void WineSession::Absorb() {
  const std::vector<Report> reports = processes_.TakeReports();
  if (reports.empty()) {
    return;
  }
  const StepChanges changes = ChangesOf(reports);
  for (; named_ < processes_.all().size(); ++named_) {
    const Process& p = processes_[named_];
    names_.tasks.Set(p.handle, Now(), p.name);
  }
  // Fed in parts, each program window bound between them.
  std::vector<Report> part;
  std::size_t shownAt = 0;
  for (const Report& report : reports) {
    const bool shows = shownAt < changes.programWindows.size() &&
                       report.process == changes.programWindows[shownAt].process &&
                       zevtask::event::kWindow == report.words[0];
    if (!shows) {
      part.push_back(report);
      continue;
    }
    assembler_->Feed(part, running_.moves, &running_.call);
    part.assign(1, report);
    const StepChanges::ProgramWindow& shown = changes.programWindows[shownAt++];
    const Process& p = processes_[shown.process];
    if (!p.program) {
      continue;
    }
    // The newest instance's window is the script's NAME.main.
    tasks_[program_->task] = shown.process;
    Bind(program_->window, shown.window, shown.process, p.name + ".main", Now());
    cellOfWindow_[shown.window] = programCell_;
  }
  assembler_->Feed(part, running_.moves, &running_.call);
  for (const zev::HWND hwnd : changes.gone) {
    MarkGone(hwnd);
  }
  for (const std::size_t process : changes.ended) {
    for (const auto& [hwnd, owner] : owner_) {
      if (owner == process) {
        MarkGone(hwnd);
      }
    }
  }
}

void WineSession::MarkGone(zev::HWND hwnd) {
  for (WindowId w = 0; w < windows_.size(); ++w) {
    if (windows_[w] == hwnd && !gone_[w]) {
      gone_[w] = true;
      names_.windows.Set(hwnd, Now(), liveNames_[hwnd] + " (gone)");
    }
  }
  FreeCell(hwnd);
}

}  // namespace runner::wine
