// A session script on Wine. Each task is a process of the task program; each
// step is carried out through it or through the X server, then every process
// is asked to empty its queue, and what they all reported during the step is
// put in the order of their common clock. That becomes the step's rows on the
// timeline (the same records and formatting as on the simulated Windows) and
// the observations its expectations are checked against.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <stdexcept>

#include "frame/export_table.h"
#include "runner/names.h"
#include "runner/statements.h"
#include "runner/timeline.h"
#include "runner/wine/processes.h"
#include "runner/wine/protocol.h"
#include "runner/wine/step_reports.h"
#include "runner/wine/wine_checks.h"
#include "runner/wine/wine_run.h"
#include "runner/wine/x_input.h"
#include "trace/signatures.h"

namespace runner::wine {
namespace {

// A step that cannot be carried out; the run stops there.
struct StepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr int kInputMilliseconds = 5000;  // for input to reach the hooks

// Where top-level windows go: a grid of cells on the 1280x1024 screen.
constexpr int kCellWidth = 256;
constexpr int kCellHeight = 256;
constexpr int kColumns = 5;
constexpr int kCells = 20;
constexpr int kCellMargin = 6;

std::uint32_t Number(const std::string& word) {
  return static_cast<std::uint32_t>(zevtask::Number(word).value_or(0));
}

bool IsMove(zev::UINT msg) { return msg == zev::WM_MOUSEMOVE || msg == zev::WM_NCMOUSEMOVE; }

XButton ToX(Button b) {
  switch (b) {
    case Button::Left:
      return XButton::Left;
    case Button::Right:
      return XButton::Right;
    case Button::Middle:
      return XButton::Middle;
  }
  return XButton::Left;
}

std::string ReadAddress(const std::string& file) {
  std::ifstream in(file);
  std::string address;
  in >> address;
  return address;
}

class WineSession {
 public:
  WineSession(const Script& script, std::span<RowSink* const> sinks, const WineSetup& setup,
              Observations* observations)
      : script_(script),
        observations_(observations),
        desktop_(setup, std::cerr),  // the one-off creation of the prefix, while one waits
        x_(desktop_.display()),
        processes_(desktop_,
                   [this](std::string_view line, unsigned show) { return OnProgram(line, show); }),
        files_(FilesOf(setup)),
        stateAddress_(ReadAddress(files_.stateAt)),
        timeline_(names_, TimelineOptions{}),
        tasks_(script.tasks.size()),
        windows_(script.windows.size(), 0),
        gone_(script.windows.size(), false),
        cells_(kCells, false) {
    names_.flatPointers = true;  // Win32 addresses
    for (RowSink* sink : sinks) {
      timeline_.AddSink(*sink);
    }
    desktop_.Place(files_.library, "ZEVEZERU.DLL");
    desktop_.Place(files_.task, "zev_task.exe");
    for (const WindowName& w : script.windows) {
      if (w.parent) {
        ++slots_[*w.parent];
      }
    }
  }

  RunResult Run() {
    timeline_.Title(script_.file + " on Wine");
    try {
      RunSteps(0, script_.steps.size());
    } catch (const std::exception& e) {
      const int line = current_ != nullptr ? current_->line : 0;
      timeline_.Error(Now(), line, e.what());
      Fail(line, "error", e.what());
      result_.error = true;
    }
    timeline_.Heading(Now(), Summary(result_));
    timeline_.Flush(records_);
    return result_;
  }

 private:
  // ---- Steps -------------------------------------------------------------------

  std::size_t Now() const { return records_.size(); }

  void RunSteps(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end;) {
      const Step& step = script_.steps[i];
      current_ = &step;
      if (const auto* r = std::get_if<Repeat>(&step.action)) {
        timeline_.Echo(Now(), step.line, "", 0, step.source);
        for (unsigned n = 0; n < r->count; ++n) {
          RunSteps(i + 1, i + 1 + r->body);
        }
        i += 1 + r->body;
        continue;
      }
      if (std::holds_alternative<OnRequest>(step.action)) {
        throw StepError("an on request block runs only on the simulated Windows");
      }
      Perform(step);
      ++i;
    }
  }

  void Perform(const Step& step) {
    current_ = &step;
    const Action& action = step.action;
    if (const auto* e = std::get_if<Expect>(&action)) {
      Check(step, *e);
      timeline_.Flush(records_);
      return;
    }
    if (const auto* say = std::get_if<Say>(&action)) {
      say->heading ? timeline_.Heading(Now(), say->text) : timeline_.Note(Now(), 0, say->text);
      timeline_.Flush(records_);
      return;
    }
    processes_.TakeReports();  // anything left from before belongs to no step
    const auto* mouse = std::get_if<Mouse>(&action);
    moves_ = mouse != nullptr && mouse->action == Mouse::Action::Move;
    const bool call = std::holds_alternative<Call>(action);
    const std::size_t start = Now();
    timeline_.StepStart(start, step.line, !call, true);
    std::string suffix;
    std::visit([&](const auto& a) { suffix = Do(a); }, action);
    processes_.Settle();
    Absorb(step, processes_.TakeReports(), start);
    if (!call) {
      const bool input = mouse != nullptr || std::holds_alternative<Key>(action) ||
                         std::holds_alternative<Activate>(action);
      const auto* declared = std::get_if<NewTask>(&action);
      timeline_.Echo(start, step.line, input ? "user" : "", 0,
                     suffix.empty() ? step.source : step.source + "   " + suffix, true,
                     declared != nullptr ? script_.tasks[declared->task].name : std::string());
    }
    timeline_.Flush(records_);
  }

  std::string Do(const NewTask& s) {
    const std::size_t p = processes_.StartTask(script_.tasks[s.task].name);
    tasks_[s.task] = p;
    names_.tasks.Set(processes_[p].handle, Now(), processes_[p].name);
    return "[task " + Hex4(processes_[p].handle) + "]";
  }

  std::string Do(const NewWindow& s) {
    const WindowName& w = script_.windows[s.window];
    const std::size_t p = LiveTask(w.task);
    const std::string title = zevtask::ToHex(w.name);
    std::vector<std::string> answer;
    if (w.parent) {
      const zev::HWND parent = LiveHandle(*w.parent);
      answer = processes_.Ask(
          p, "child " + Hex4(parent) + " " + std::to_string(childrenMade_[*w.parent]++) + " " +
                 std::to_string(slots_[*w.parent]) + " " + Hex8(w.reply) + " " + title);
    } else {
      const int cell = TakeCell();
      answer = processes_.Ask(p, "window " + Placement(cell) + " " + Hex8(w.reply) + " " + title);
      cellOfWindow_[answer.empty() ? 0 : static_cast<zev::HWND>(Number(answer[0]))] = cell;
    }
    const zev::HWND hwnd = answer.empty() ? 0 : static_cast<zev::HWND>(Number(answer[0]));
    if (hwnd == 0) {
      FreeCell(0);
      throw StepError("the window " + w.name + " could not be created");
    }
    Bind(s.window, hwnd, p, w.name, Now());
    return "[" + Hex4(hwnd) + "]";
  }

  std::string Do(const NewProgram& s) {
    program_ = &s;
    desktop_.Place(files_.task, std::string(zevtask::kProgramFile));
    return {};
  }

  std::string Do(const Library& s) {
    const std::size_t p = LiveTask(s.task);
    if (s.load) {
      const std::uint32_t module = Number(processes_.Ask(p, "load").at(0));
      if (module == 0) {
        return "[the load failed]";
      }
      ++uses_;
      return "[instance " + Hex4(module >> 16U) + ", used " + std::to_string(uses_) + "]";
    }
    if (uses_ == 0) {
      throw StepError("the library is not loaded");
    }
    processes_.Ask(p, "unload");
    --uses_;
    return uses_ > 0 ? "[used " + std::to_string(uses_) + "]" : "[unloaded]";
  }

  std::string Do(const Call& s) {
    const std::size_t p = LiveTask(s.task);
    if (uses_ == 0) {
      throw StepError("the library is not loaded");
    }
    const trace::Signature& sig = trace::SignatureOf(s.ordinal);
    std::string command = "call " + std::to_string(s.ordinal);
    call_ = CallMade{};
    call_.process = p;
    for (std::size_t i = 0; i < s.args.size(); ++i) {
      const Value& v = s.args[i];
      std::string arg;
      switch (v.kind) {
        case Value::Kind::Window:
          arg = "w:" + Hex4(Handle(v.window));
          break;
        case Value::Kind::Text:
          arg = "t:" + zevtask::ToHex(v.text);
          call_.texts[i] = trace::Quoted(v.text);
          break;
        case Value::Kind::MouseHook: {
          const zev::HWND hwnd = v.byHandle ? static_cast<zev::HWND>(v.number) : Handle(v.window);
          arg = "m:" + Hex4(hwnd);
          call_.texts[i] =
              "mousehook(" +
              (v.byHandle ? trace::PlainNames().Window(hwnd) : script_.windows[v.window].name) +
              ")";
          break;
        }
        case Value::Kind::Number:
        case Value::Kind::Any:
        case Value::Kind::Hook:
        case Value::Kind::Export: {
          const auto n = static_cast<std::uint32_t>(v.number);
          // LIBMAIN's instance is a 16-bit instance handle, the high word of
          // a module's address on Win32.
          const bool instance = s.ordinal == 9 && i == 0;
          const trace::Param param = sig.params[i];
          arg = param == trace::Param::Text || param == trace::Param::MouseHook
                    ? (n == 0 ? "z" : "l:" + Hex8(n))
                : instance                      ? "i:" + Hex4(n)
                : trace::ParamBytes(param) == 4 ? "l:" + Hex8(n)
                                                : "w:" + Hex4(n);
          break;
        }
      }
      command.append(" ").append(arg);
    }
    const std::vector<std::string> answer = processes_.Ask(p, command);
    if (answer.empty() || answer[0] == "refused") {
      throw StepError("the task program could not call " + std::string(zev::ExportName(s.ordinal)));
    }
    call_.result = Number(answer[0]);
    call_.resultBytes = zev::FindExport(s.ordinal)->resultBytes;
    return {};
  }

  std::string Do(const Activate& s) {
    if (!s.window) {
      processes_.Ask(AnyTask(), "deactivate");
      Focus(0);
      return {};
    }
    const zev::HWND hwnd = LiveHandle(*s.window);
    Focus(Number(processes_.Ask(owner_.at(hwnd), "activate " + Hex4(hwnd)).at(0)));
    return {};
  }

  std::string Do(const Mouse& s) {
    const zev::HWND hwnd = LiveHandle(s.window);
    const std::size_t p = owner_.at(hwnd);
    if (s.action != Mouse::Action::Release) {
      // Two points a few pixels apart in turn: two clicks in a row on one
      // window are never a double-click.
      variant_[s.window] ^= 1;
      const std::vector<std::string> at =
          processes_.Ask(p, "point " + Hex4(hwnd) + (s.area == Area::Client ? " client " : " nc ") +
                                std::to_string(variant_[s.window]));
      if (at.size() < 3 || at[2] != "1") {
        throw StepError("no point of " + script_.windows[s.window].name +
                        " can be clicked: another window covers it");
      }
      x_.MoveTo(std::stoi(at[0]), std::stoi(at[1]));
    }
    const XButton b = ToX(s.button);
    unsigned events = 2;
    switch (s.action) {
      case Mouse::Action::Click:
        x_.Button(b, true);
        x_.Button(b, false);
        break;
      case Mouse::Action::DoubleClick:
        for (int i = 0; i < 2; ++i) {
          x_.Button(b, true);
          x_.Button(b, false);
        }
        events = 4;
        break;
      case Mouse::Action::Press:
      case Mouse::Action::Release:
        x_.Button(b, s.action == Mouse::Action::Press);
        events = 1;
        break;
      case Mouse::Action::Move:
      case Mouse::Action::Message:  // refused before the run
        events = 0;
        break;
    }
    x_.Sync();
    AwaitInput("mouse", events, moves_);
    return {};
  }

  std::string Do(const Key& s) {
    const std::vector<std::string> fg = processes_.Ask(AnyTask(), "foreground");
    const auto active = static_cast<zev::HWND>(Number(fg.at(0)));
    if (owner_.count(active) == 0) {
      throw StepError("no window is active: say which task takes the key with to=TASK");
    }
    Focus(Number(fg.at(1)));
    const bool down = s.action != Key::Action::Up;
    const bool up = s.action != Key::Action::Down;
    if ((down && !x_.Key(s.vk, true)) || (up && !x_.Key(s.vk, false))) {
      throw StepError("the key " + Hex4(s.vk) + " has no key on the X keyboard");
    }
    x_.Sync();
    AwaitInput("key", down && up ? 2 : 1, false);
    return {};
  }

  std::string Do(const Destroy& s) {
    const zev::HWND hwnd = LiveHandle(s.window);
    processes_.Ask(owner_.at(hwnd), "destroy " + Hex4(hwnd));
    return {};
  }

  std::string Do(const End& s) {
    processes_.End(LiveTask(s.task));
    return {};
  }

  // Refused before the run (SimulatedOnly); a script that reaches here was not checked.
  std::string Do(const Fault& /*unused*/) {
    throw StepError("Windows services cannot be made to fail on Wine");
  }
  std::string Do(const Queue& /*unused*/) {
    throw StepError("a task's queue cannot be held on Wine");
  }
  std::string Do(const Say& /*unused*/) { return {}; }
  std::string Do(const Repeat& /*unused*/) { return {}; }     // run as a block
  std::string Do(const OnRequest& /*unused*/) { return {}; }  // refused before the run
  std::string Do(const Expect& /*unused*/) { return {}; }

  // Waits until the input has come through the hooks of the process that
  // took it: `events` mouse or key messages, or, for a move, any move.
  void AwaitInput(const char* device, unsigned events, bool move) {
    const bool arrived = processes_.WaitFor(
        [&](const std::vector<Report>& reports) {
          unsigned seen = 0;
          for (const Report& r : reports) {
            if (r.words.size() >= 4 && r.words[0] == "input" && r.words[1] == device &&
                IsMove(static_cast<zev::UINT>(Number(r.words[3]))) == move) {
              ++seen;
            }
          }
          return move ? seen >= 1 : seen >= events;
        },
        kInputMilliseconds);
    if (!arrived) {
      throw StepError(std::string("the ") + device + " input did not reach any window within " +
                      std::to_string(kInputMilliseconds / 1000) + " s");
    }
  }

  void Focus(std::uintptr_t xWindow) {
    if (xWindow != focus_) {
      x_.Focus(xWindow);
      x_.Sync();
      focus_ = xWindow;
    }
  }

  // ---- Windows, tasks and programs ----------------------------------------------

  int TakeCell() {
    const auto free = std::find(cells_.begin(), cells_.end(), false);
    if (free == cells_.end()) {
      throw StepError("more than " + std::to_string(kCells) +
                      " top-level windows at once do not fit the screen");
    }
    *free = true;
    return static_cast<int>(free - cells_.begin());
  }

  // A top-level window's cell is free again once the window is gone.
  void FreeCell(zev::HWND hwnd) {
    const auto it = cellOfWindow_.find(hwnd);
    if (it != cellOfWindow_.end()) {
      cells_[static_cast<std::size_t>(it->second)] = false;
      cellOfWindow_.erase(it);
    }
  }

  static std::string Placement(int cell) {
    const int x = (cell % kColumns) * kCellWidth + kCellMargin;
    const int y = (cell / kColumns) * kCellHeight + kCellMargin;
    return std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(kCellWidth - 2 * kCellMargin) + " " +
           std::to_string(kCellHeight - 2 * kCellMargin);
  }

  // From record `from` on, the window is the script's `name`.
  void Bind(WindowId w, zev::HWND hwnd, std::size_t process, const std::string& name,
            std::size_t from) {
    windows_[w] = hwnd;
    gone_[w] = false;
    owner_[hwnd] = process;
    liveNames_[hwnd] = name;
    names_.windows.Set(hwnd, from, name);
  }

  // A start of DURIZUZ.EXE: its name, its answer (reply, registration, where
  // its window goes).
  Processes::ProgramStart OnProgram(std::string_view commandLine, unsigned /*show*/) {
    if (program_ == nullptr) {
      throw ProcessError("a program the script does not know started: " + std::string(commandLine));
    }
    const TaskId t = program_->task;
    const unsigned n = ++instances_;
    Processes::ProgramStart start;
    start.name = script_.tasks[t].name + (n == 1 ? std::string() : "#" + std::to_string(n));
    programCell_ = TakeCell();
    start.answer =
        Hex8(program_->reply) + (program_->registers ? " 1 " : " 0 ") + Placement(programCell_);
    return start;
  }

  std::size_t LiveTask(TaskId id) const {
    const std::optional<std::size_t> p = tasks_[id];
    if (!p) {
      throw StepError("task " + script_.tasks[id].name + " has not started");
    }
    if (!processes_[*p].alive) {
      throw StepError("task " + script_.tasks[id].name + " has ended");
    }
    return *p;
  }

  std::size_t AnyTask() const {
    for (std::size_t p = 0; p < processes_.all().size(); ++p) {
      if (processes_[p].alive) {
        return p;
      }
    }
    throw StepError("no task is running");
  }

  zev::HWND Handle(WindowId id) const {
    if (windows_[id] == 0) {
      throw StepError("window " + script_.windows[id].name + " does not exist yet");
    }
    return windows_[id];
  }

  zev::HWND LiveHandle(WindowId id) const {
    const zev::HWND hwnd = Handle(id);
    if (gone_[id]) {
      throw StepError("window " + script_.windows[id].name + " is gone");
    }
    return hwnd;
  }

  // ---- What the processes reported ---------------------------------------------------

  // Applies what the step's reports say of windows and programs, then turns
  // the reports into the step's records and observations. A window made
  // during the step has its name from the step's start, one gone keeps it
  // with "(gone)" from the step's end.
  void Absorb(const Step& step, const std::vector<Report>& reports, std::size_t start) {
    const StepChanges changes = ChangesOf(reports);
    for (const Process& p : processes_.all()) {
      names_.tasks.Set(p.handle, start, p.name);
    }
    for (const StepChanges::ProgramWindow& shown : changes.programWindows) {
      const Process& p = processes_[shown.process];
      if (!p.program) {
        continue;
      }
      // The newest instance's window is the script's NAME.main.
      tasks_[program_->task] = shown.process;
      Bind(program_->window, shown.window, shown.process, p.name + ".main", start);
      cellOfWindow_[shown.window] = programCell_;
    }
    const CallMade* call = std::holds_alternative<Call>(step.action) ? &call_ : nullptr;
    step_ = Assemble(step, moves_, reports, processes_.all(), call, names_, timeline_, records_);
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
    if (call != nullptr) {
      lastText_.reset();
      for (const Observation& o : step_.rows) {
        lastText_ = o.kind == Observation::Kind::Text ? std::optional(o.text) : lastText_;
      }
    }
    if (observations_ != nullptr) {
      observations_->push_back(step_);
    }
  }

  void MarkGone(zev::HWND hwnd) {
    for (WindowId w = 0; w < windows_.size(); ++w) {
      if (windows_[w] == hwnd && !gone_[w]) {
        gone_[w] = true;
        names_.windows.Set(hwnd, Now(), liveNames_[hwnd] + " (gone)");
      }
    }
    FreeCell(hwnd);
  }

  // ---- Expectations -----------------------------------------------------------------

  StateFields ReadState() {
    for (std::size_t p = 0; p < processes_.all().size(); ++p) {
      if (!processes_[p].alive) {
        continue;
      }
      const std::vector<std::string> answer = processes_.Ask(p, "state " + stateAddress_);
      if (answer.size() == 8) {
        StateFields fields{};
        for (std::size_t i = 0; i < fields.size(); ++i) {
          fields[i] = Number(answer[i]);
        }
        return fields;
      }
    }
    throw StepError("TutorState lives only while the library is loaded");
  }

  void Check(const Step& step, const Expect& e) {
    if (const ExpectInfo& info = InfoOf(e.what); !info.simulatedOnly.empty()) {
      // A run on both checks it on the simulated Windows (a run on Wine alone
      // refused it).
      timeline_.Note(Now(), 0, step.source + ": checked on the simulated Windows only");
      return;
    }
    const WineFacts facts{step_,
                          call_.result,
                          call_.resultBytes,
                          lastText_,
                          names_,
                          [this](WindowId w) { return Handle(w); },
                          [this] { return ReadState(); }};
    std::string detail;
    const bool ok = HoldsOnWine(e, facts, detail);
    ++result_.expectations;
    timeline_.Expectation(Now(), step.line, 0, step.source, ok, detail);
    if (!ok) {
      ++result_.failed;
      Fail(step.line, "expectation failed", step.source + ": " + detail);
    }
  }

  // ---- Reporting ------------------------------------------------------------------------

  void Fail(int line, std::string_view kind, const std::string& message) {
    AddMessage(result_, script_.file, line, kind, message);
  }

  const Script& script_;
  Observations* observations_;
  Desktop desktop_;
  XInput x_;
  Processes processes_;
  WineFiles files_;
  std::string stateAddress_;
  NameBook names_;
  Timeline timeline_;
  RunResult result_;

  std::vector<std::optional<std::size_t>> tasks_;  // by TaskId: its process, a program's newest
  std::vector<zev::HWND> windows_;                 // by WindowId: its last handle
  std::vector<bool> gone_;
  std::map<zev::HWND, std::size_t> owner_;      // the process of each window
  std::map<zev::HWND, std::string> liveNames_;  // each window's name while it lives
  std::vector<bool> cells_;                     // taken
  std::map<zev::HWND, int> cellOfWindow_;       // the cell of each top-level window
  int programCell_ = 0;                         // the cell of the program instance starting
  std::map<WindowId, int> slots_;               // how many children each window will have
  std::map<WindowId, int> childrenMade_;        // and has had so far
  std::map<WindowId, int> variant_;             // the click point last used
  const NewProgram* program_ = nullptr;
  unsigned instances_ = 0;
  unsigned uses_ = 0;  // loads less unloads, as the simulated Windows counts them
  std::uintptr_t focus_ = ~std::uintptr_t{0};
  bool moves_ = false;  // the step moves the mouse on purpose

  std::vector<sim::Record> records_;  // everything the run showed, for the timeline
  StepObservations step_;
  CallMade call_;                        // the script's last call
  std::optional<std::string> lastText_;  // its text after it
  const Step* current_ = nullptr;        // the step running
};

}  // namespace

RunResult RunOnWine(const Script& script, std::span<RowSink* const> sinks, const WineSetup& setup,
                    Observations* observations) {
  if (const std::string missing = WhatIsMissing(setup); !missing.empty()) {
    RunResult cannot;
    cannot.error = true;
    cannot.messages.push_back(script.file + ": error: cannot run on Wine: " + missing);
    return cannot;
  }
  try {
    return WineSession(script, sinks, setup, observations).Run();
  } catch (const std::exception& e) {
    RunResult cannot;
    cannot.error = true;
    cannot.messages.push_back(script.file + ": error: cannot run on Wine: " + e.what());
    return cannot;
  }
}

}  // namespace runner::wine
