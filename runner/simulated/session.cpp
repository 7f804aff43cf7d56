/*
 * Carries out a parsed script on a freshly reset simulated system. Run hands the steps to
 * RunSteps, and Perform takes each one: an Expect is checked, a Say becomes a row, and everything
 * else goes to the Do overload for its type, whose returned text is appended to the step's row.
 * Steps can nest, because a block runs while an outer step is still in progress; levels_ has one
 * entry at the top level and more inside a block. Rows gather in timeline_ and are flushed between
 * top-level steps. A step that cannot be carried out throws, which ends the run with an error.
 */
#include "runner/simulated/session.h"

#include <algorithm>

#include "frame/export_table.h"
#include "runner/script/names.h"
#include "runner/simulated/session_internal.h"
#include "trace/call_text.h"
#include "trace/signatures.h"

namespace runner {
namespace session {
namespace {

sim::Button ToSim(Button b) {
  switch (b) {
    case Button::Left:
      return sim::Button::Left;
    case Button::Right:
      return sim::Button::Right;
    case Button::Middle:
      return sim::Button::Middle;
  }
  // Reached only by a value outside the three enumerators; the switch has no default, so a
  // compiler can warn when a new button is left out.
  return sim::Button::Left;
}

sim::Area ToSim(Area a) { return a == Area::Client ? sim::Area::Client : sim::Area::NonClient; }

// Perform labels the rows of these steps "user", even inside a block.
bool IsInput(const Action& a) {
  return std::holds_alternative<Mouse>(a) || std::holds_alternative<Key>(a) ||
         std::holds_alternative<Activate>(a);
}

}  // namespace

// tasks_, windows_ and gone_ are sized from the script, so its ids index them directly; a null
// task or a zero handle marks an entry not yet created. The single entry in levels_ is the top
// level.
Session::Session(const Script& script, std::span<RowSink* const> sinks, RunOptions options)
    : script_(script),
      sys_(sim::System::Reset()),
      timeline_(names_, TimelineOptions{options.heapCalls}),
      tasks_(script.tasks.size(), nullptr),
      windows_(script.windows.size(), 0),
      gone_(script.windows.size(), false),
      levels_(1),
      memory_(options.memory),
      observations_(options.observations) {
  for (RowSink* sink : sinks) {
    timeline_.AddSink(*sink);
  }
}

// Turns an exception from any depth of nesting into one error message, so the caller gets a result
// with the rows and counts gathered so far.
RunResult Session::Run() {
  timeline_.Title(script_.file);
  try {
    RunSteps(0, script_.steps.size());
  } catch (const std::exception& e) {
    // The step that failed is the innermost one running.
    const int line = current_ != nullptr ? current_->line : 0;
    timeline_.Error(Now(), line, e.what());
    Flush();
    Fail(line, "error", e.what());
    result_.error = true;
  }
  for (const std::string& violation : sys_.heap().Violations()) {
    Fail(0, "error", "the shared heap: " + violation);
    result_.error = true;
  }
  Summary();
  return result_;
}

// ---- Steps and blocks ------------------------------------------------------------------

void Session::RunSteps(std::size_t begin, std::size_t end) { RunSessionSteps(*this, begin, end); }

// Where the session's own rows stand: at the top level, in the step's column;
// in a block, as deep as what the tutor does there.
std::size_t Session::RowDepth() const {
  // topOffset_ is 1 when the top-level step has an echo row of its own and 0 when it is a Call, so
  // a block at recorder depth 2 stands at 3 under a click and at 2 under a call.
  return levels_.size() == 1 ? 0 : sys_.recorder().depth() + topOffset_;
}

// An acting step is framed: marks and armed blocks are set up first, Do causes the effects, then
// the results are gathered and the echo row is added. Expect and Say return early and leave the
// marks alone, so an expectation still looks at the last acting step.
void Session::Perform(const Step& step) {
  // Not put back when a nested step finishes, so after an exception it still names the step that
  // ran last, which is the line Run reports.
  current_ = &step;
  const Action& action = step.action;
  if (const auto* e = std::get_if<Expect>(&action)) {
    Check(step, *e);
    // Inside a block the rows must wait: the outer step's echo belongs at its start but is added
    // only once it has run.
    if (levels_.size() == 1) {
      Flush();
    }
    return;
  }
  if (const auto* say = std::get_if<Say>(&action)) {
    if (say->heading && levels_.size() == 1) {
      timeline_.Heading(Now(), say->text);
    } else {
      timeline_.Note(Now(), RowDepth(), say->heading ? "== " + say->text : say->text);
    }
    if (levels_.size() == 1) {
      Flush();
    }
    return;
  }
  const bool act = IsAction(action);
  const bool top = levels_.size() == 1;
  const bool call = std::holds_alternative<Call>(action);
  const std::size_t start = Now();
  if (act) {
    stepMark_ = start;
    lessonsMark_ = lessons_.size();
    Level& level = levels_.back();
    // Blocks armed by earlier steps wait in pending and become active for this acting step only;
    // whatever is left in active at its end counts as a failure.
    level.active.insert(level.active.end(), level.pending.begin(), level.pending.end());
    level.pending.clear();
    timeline_.StepStart(start, step.line, !call, top);
    if (top) {
      topOffset_ = call ? 0 : 1;
    }
  }
  // Taken before Do, so the echo is indented by the depth at which the step began.
  const std::size_t depth = RowDepth();
  std::string suffix;
  std::visit([&](const auto& a) { suffix = Do(a); }, action);
  if (act) {
    EndDeferred();
    // Inside a block the outer step is unfinished, so the other message loops do not get their
    // turn until that step is done.
    if (top) {
      Settle();
    }
    Observe();
    Bind();
    CheckWindowCount();
    if (top && observations_ != nullptr) {
      observations_->push_back(
          ObserveSimulatedStep(step, sys_.recorder().records(), stepMark_, StepLessons(), names_));
    }
    // A block armed for this step that no request ran.
    Level& level = levels_.back();
    for (const Armed& a : level.active) {
      // Counted as an expectation as well as a failure, which keeps "N of M expectations failed"
      // consistent.
      ++result_.expectations;
      ++result_.failed;
      const std::string& tutor = script_.tasks[a.task].name;
      const std::string detail =
          "no lesson request reached " + tutor + " during line " + std::to_string(step.line);
      timeline_.Expectation(Now(), a.line, RowDepth(), "on request " + tutor, false, detail);
      Fail(a.line, "expectation failed",
           std::string("on request ").append(tutor).append(": ").append(detail));
    }
    level.active.clear();
  }
  if (!call) {
    const auto* declared = std::get_if<NewTask>(&action);
    // In a block, the tutor runs: its line stands in its column.
    std::string who = IsInput(action) ? std::string("user") : std::string();
    if (const std::optional<TaskId> running = levels_.back().requestTask;
        running && who.empty() && tasks_[*running] != nullptr) {
      who = names_.TaskColumn(tasks_[*running]->handle(), start);
    }
    // An acting step is echoed at the position where it began, ahead of the calls it caused,
    // although its suffix is known only now. Other steps are echoed at the current position.
    timeline_.Echo(act ? start : Now(), step.line, who, depth,
                   suffix.empty() ? step.source : step.source + "   " + suffix, act,
                   declared != nullptr ? script_.tasks[declared->task].name : std::string());
  }
  if (top) {
    Flush();
  }
}

void Session::Flush() {
  Observe();
  timeline_.Flush(sys_.recorder().records());
}

// A queue size of 0 in the script leaves the new task's queue as the system made it.
std::string Session::Do(const NewTask& s) {
  const TaskName& t = script_.tasks[s.task];
  sim::Task& task = sys_.CreateTask(t.name);
  if (t.queue != 0) {
    task.queue().Reset(t.queue);
  }
  task.SetPeeksFirst(t.peeksFirst);
  BindTask(s.task, task, t.name, Now());
  if (memory_ != nullptr) {
    // The max keeps the vector from shrinking when a task with a lower id is created after one
    // with a higher id.
    memory_->dataSelectors.resize(std::max(memory_->dataSelectors.size(), s.task + 1));
    memory_->dataSelectors[s.task] = task.dataSelector();
  }
  return "[task " + Hex4(task.handle()) + ", data " + Hex4(task.dataSelector()) + "]";
}

// Creates the window with a procedure that answers each message with the fixed reply, or with no
// procedure when the reply is 0. A declared parent must still exist.
std::string Session::Do(const NewWindow& s) {
  const WindowName& w = script_.windows[s.window];
  sim::Task& task = LiveTask(w.task);
  zev::HWND parent = 0;
  if (w.parent) {
    parent = Handle(*w.parent);
    if (sys_.IsWindow(parent) == 0) {
      throw StepError("the parent window " + script_.windows[*w.parent].name + " is gone");
    }
  }
  zev::FARPROC proc = 0;
  if (w.reply != 0) {
    // Copied so that the lambda holds the value itself; it is called long after this function has
    // returned.
    const std::uint32_t reply = w.reply;
    proc = sim::RegisterWndProc(
        task.owner(), w.name, [reply](sim::Task&, zev::HWND, zev::UINT, zev::WPARAM, zev::LPARAM) {
          return static_cast<zev::LRESULT>(reply);
        });
  }
  // Read before the creation, so the window's name also covers what is recorded while it is being
  // created.
  const std::size_t at = Now();
  const zev::HWND hwnd = sys_.CreateWindow(task, parent, proc, w.name, w.handle);
  TrackWindow(s.window, hwnd, parent, task.handle(), w.name, at);
  return "[" + Hex4(hwnd) + "]";
}

std::string Session::Do(const NewProgram& s) {
  // Keeps a pointer into the script, which therefore has to outlive the session.
  programs_.push_back(&s);
  durizuz::Options options;
  options.reply = s.reply;
  options.registerAtStart = s.registers;
  tutor_ = durizuz::Program::Install(sys_, options);
  instancesSeen_ = 0;
  return {};
}

std::string Session::Do(const Library& s) {
  sim::Task& task = LiveTask(s.task);
  const std::size_t at = Now();
  if (s.load) {
    const zev::HINSTANCE h = sys_.LoadLibrary(task, "ZEVEZERU");
    // By the 16-bit Windows convention, a result below 32 is an error code, not an instance. The
    // failure is shown on the row and the run goes on, so a script can provoke it on purpose.
    if (h < 32) {
      return "[the load failed: " + std::to_string(h) + "]";
    }
    const sim::Library* lib = sys_.library();
    names_.instances.Set(h, at, "ZEVEZERU");
    for (const zev::ExportEntry& e : zev::kExports) {
      names_.procedures.Set(lib->EntryAddress(e.ordinal), at, std::string(e.name));
    }
    return "[instance " + Hex4(h) + ", used " + std::to_string(lib->usage) + "]";
  }
  const sim::Library* lib = sys_.library();
  if (lib == nullptr) {
    throw StepError("the library is not loaded");
  }
  // Read before the free, since the last one may take the library away: a count of 2 gives "[used
  // 1]", a count of 1 gives "[unloaded]".
  const unsigned uses = lib->usage;
  sys_.FreeLibrary(task, lib->instance);
  return uses > 1 ? "[used " + std::to_string(uses - 1) + "]" : "[unloaded]";
}

// Records what a far pointer leads to at this moment. When it does not resolve, readable stays
// false and bytes stays empty.
FarBytes Session::Reached(int line, std::size_t arg, zev::FARPTR pointer, bool quoted) {
  FarBytes reached{line, arg, pointer, quoted, false, 0, {}};
  reached.segmentBytes =
      static_cast<std::uint32_t>(sys_.memory().SegmentSize(zev::SelectorOf(pointer)));
  const zev::win::FarView view = sys_.memory().Resolve(pointer);
  if (view.data != nullptr) {
    reached.readable = true;
    const std::string_view rest(view.data, view.size);
    const std::size_t nul = rest.find('\0');
    // The terminating NUL is kept, so "abc" gives 4 bytes. With no NUL, everything to the end of
    // the view is taken.
    reached.bytes = rest.substr(0, nul == std::string_view::npos ? rest.size() : nul + 1);
  }
  return reached;
}

// Builds the arguments in the calling task's memory, makes the call, reads back the first text and
// then frees the blocks. The result and text are kept in the last... members until the next Call.
std::string Session::Do(const Call& s) {
  sim::Task& task = LiveTask(s.task);
  if (sys_.library() == nullptr) {
    throw StepError("the library is not loaded");
  }
  std::vector<sim::Arg> args;
  std::vector<zev::FARPTR> blocks;
  std::optional<std::pair<zev::FARPTR, std::size_t>> text;  // the first text and its length
  const trace::Signature& sig = trace::SignatureOf(s.ordinal);
  for (std::size_t i = 0; i < s.args.size(); ++i) {
    const Value& v = s.args[i];
    std::uint32_t value = 0;
    switch (v.kind) {
      case Value::Kind::Number:
      case Value::Kind::Any:
      case Value::Kind::Hook:
      case Value::Kind::Export:
        value = static_cast<std::uint32_t>(v.number);
        // A nonzero number given for a text parameter is a raw far pointer chosen by the script,
        // so it is recorded as not quoted, unlike a string placed by PutString.
        if (memory_ != nullptr && sig.params[i] == trace::Param::Text && value != 0) {
          memory_->reached.push_back(
              Reached(current_ != nullptr ? current_->line : 0, i, value, false));
        }
        break;
      case Value::Kind::Window:
        value = Handle(v.window);
        break;
      case Value::Kind::Text:
        value = task.PutString(v.text);
        blocks.push_back(value);
        if (memory_ != nullptr) {
          memory_->reached.push_back(
              Reached(current_ != nullptr ? current_->line : 0, i, value, true));
        }
        names_.pointers.Set(value, Now(), trace::Quoted(v.text));
        if (!text) {
          text = std::pair(value, v.text.size());
        }
        break;
      case Value::Kind::MouseHook: {
        value = task.Alloc(sizeof(zev::MOUSEHOOKSTRUCT16));
        blocks.push_back(value);
        const zev::HWND hwnd = v.byHandle ? static_cast<zev::HWND>(v.number) : Handle(v.window);
        sim::Memory& m = sys_.memory();
        // Fills the 16-bit mouse hook structure: a zero point, the window handle, the hit-test
        // code for the client area at offset 6 and zero extra information at offset 8.
        m.WriteDword(value, 0);
        m.WriteWord(value + zev::kMouseHookStructWindowOffset, hwnd);
        m.WriteWord(value + 6, sim::HTCLIENT);
        m.WriteDword(value + 8, 0);
        names_.pointers.Set(
            value, Now(),
            "mousehook(" +
                (v.byHandle ? trace::PlainNames().Window(hwnd) : script_.windows[v.window].name) +
                ")");
        break;
      }
    }
    // The width must match the signature, or the callee would find its later arguments shifted. A
    // two-byte parameter keeps the low word: 0x12345 is passed as 0x2345.
    if (trace::ParamBytes(sig.params[i]) == 4) {
      args.emplace_back(sim::Dword{value});
    } else {
      args.emplace_back(sim::Word{static_cast<zev::WORD>(value)});
    }
  }
  const sim::Registers before = task.regs;
  lastResult_ = sim::CallExportArgs(task, s.ordinal, args);
  lastResultBytes_ = zev::FindExport(s.ordinal)->resultBytes;
  lastText_.reset();
  // The task may have ended during the call; its memory and registers are then left alone.
  if (task.alive()) {
    if (text) {
      const zev::win::FarView view = sys_.memory().Resolve(text->first);
      if (view.data != nullptr && view.size >= text->second) {
        // Must happen before the blocks are freed. The original length is used rather than a
        // search for NUL, so a text the call altered is seen in full, even if a NUL was written
        // into it.
        lastText_ = std::string(view.data, text->second);
      }
    }
    for (const zev::FARPTR b : blocks) {
      task.Free(b);
      // Clears the name from here on, so that a later block at the same address is not shown under
      // the old text.
      names_.pointers.Set(b, Now(), {});
    }
    if (task.regs.sp != before.sp || task.regs.ds != before.ds) {
      throw StepError(std::string(zev::ExportName(s.ordinal)) + " left the caller's SP:DS at " +
                      Hex4(task.regs.sp) + ":" + Hex4(task.regs.ds) + " (before the call " +
                      Hex4(before.sp) + ":" + Hex4(before.ds) + ")");
    }
  }
  return {};
}

std::string Session::Do(const Activate& s) {
  sys_.SetActiveWindow(s.window ? LiveHandle(*s.window) : 0);
  return {};
}

std::string Session::Do(const Mouse& s) {
  const zev::HWND hwnd = LiveHandle(s.window);
  const sim::Button b = ToSim(s.button);
  const sim::Area a = ToSim(s.area);
  switch (s.action) {
    case Mouse::Action::Click:
      sys_.Click(hwnd, b, a);
      break;
    case Mouse::Action::DoubleClick:
      sys_.DoubleClick(hwnd, b, a);
      break;
    case Mouse::Action::Press:
      sys_.Press(hwnd, b, a);
      break;
    case Mouse::Action::Release:
      sys_.Release(hwnd, b, a);
      break;
    case Mouse::Action::Move:
      sys_.MouseMove(hwnd, a);
      break;
    case Mouse::Action::Message:
      sys_.MouseMessage(hwnd, s.message);
      break;
  }
  return {};
}

std::string Session::Do(const Key& s) {
  sim::Task* to = s.to ? &LiveTask(*s.to) : nullptr;
  const zev::HWND active = sys_.GetActiveWindow();
  if (active == 0 && to == nullptr) {
    throw StepError("no window is active: say which task takes the key with to=TASK");
  }
  // Inside a block, the task being run is handling a request. If the active window belongs to
  // another task, that task is waiting for the reply and could not take the key, so the step is
  // refused.
  if (const std::optional<TaskId> running = levels_.back().requestTask) {
    const sim::Window* w = sys_.windows().Find(active);
    if (w != nullptr && w->task != LiveTask(*running).handle()) {
      const auto known = known_.find(active);
      throw StepError("the key would go to the active window " +
                      (known != known_.end() ? known->second.name : Hex4(active)) +
                      ", whose task waits for " + script_.tasks[*running].name + "'s reply");
    }
  }
  switch (s.action) {
    case Key::Action::Stroke:
      sys_.Key(s.vk, sim::KeyStroke::Down, to);
      // The repeats come on top of the first press: repeat 3 sends one Down, three Repeats and one
      // Up.
      for (unsigned i = 0; i < s.repeat; ++i) {
        sys_.Key(s.vk, sim::KeyStroke::Repeat, to);
      }
      sys_.Key(s.vk, sim::KeyStroke::Up, to);
      break;
    case Key::Action::Down:
      sys_.Key(s.vk, sim::KeyStroke::Down, to);
      break;
    case Key::Action::Up:
      sys_.Key(s.vk, sim::KeyStroke::Up, to);
      break;
  }
  return {};
}

std::string Session::Do(const Destroy& s) {
  const zev::HWND hwnd = LiveHandle(s.window);
  sys_.DestroyWindow(hwnd);
  WindowsGone(hwnd, Now());
  return {};
}

std::string Session::Do(const End& s) {
  sim::Task& task = LiveTask(s.task);
  if (task.running() != 0) {
    // It handles a request: it quits as a program does, so its window
    // procedure replies and the task ends as that call returns.
    sys_.ExitTask(task);
    // Remembered because the task cannot be removed while its own call is still on the stack.
    pendingEnds_.push_back(s.task);
    return "[ends as its request returns]";
  }
  sys_.EndTask(task);
  TaskWindowsGone(task.handle(), Now());
  return {};
}

std::string Session::Do(const Fault& s) {
  sim::Faults& f = sys_.faults();
  // Without a service the step clears all faults, whatever its rule says.
  if (!s.service) {
    f.ClearAll();
    return {};
  }
  switch (s.rule) {
    case Fault::Rule::Next:
      f.FailNext(*s.service);
      break;
    case Fault::Rule::Nth:
      f.FailNth(*s.service, s.n);
      break;
    case Fault::Rule::From:
      f.FailFrom(*s.service, s.n);
      break;
    case Fault::Rule::Always:
      f.FailAlways(*s.service);
      break;
    case Fault::Rule::Clear:
      f.Clear(*s.service);
      break;
  }
  return {};
}

// A held task is skipped by Settle, so its messages pile up. Releasing it at the top level needs
// no pumping here, because Settle follows in the same step; inside a block it does not, so the
// queue is pumped at once.
std::string Session::Do(const Queue& s) {
  sim::Task& task = LiveTask(s.task);
  if (s.action == Queue::Action::Hold) {
    held_.insert(&task);
    return {};
  }
  held_.erase(&task);
  if (levels_.size() > 1) {
    sys_.PumpMessages(task);  // a message loop inside the request
  }
  return {};
}

// Every task that is not held runs its message loop until no queue has
// anything left for it: the tasks get the processor once the step is done.
void Session::Settle() {
  // One pass is not enough, since a task may post to another that had its turn earlier in the
  // pass. The loop ends after a pass that takes no message; 100 passes without such a pass are
  // treated as an endless exchange and stop the run.
  for (int round = 0; round < 100; ++round) {
    std::size_t taken = 0;
    for (const auto& task : sys_.tasks()) {
      if (task->alive() && held_.count(task.get()) == 0 && !task->queue().Empty()) {
        taken += sys_.PumpMessages(*task);
      }
    }
    if (taken == 0) {
      return;
    }
  }
  throw StepError("the tasks keep posting messages to each other");
}

// ---- Reporting ----------------------------------------------------------------------------

void Session::Fail(int line, std::string_view kind, const std::string& message) {
  AddMessage(result_, script_.file, line, kind, message);
}

void Session::Summary() {
  // Qualified because the member function of the same name hides the free one.
  timeline_.Heading(Now(), runner::Summary(result_));
  timeline_.Flush(sys_.recorder().records());
}

}  // namespace session

void AddMessage(RunResult& result, const std::string& file, int line, std::string_view kind,
                const std::string& text) {
  result.messages.push_back(file + (line > 0 ? ":" + std::to_string(line) : "") + ": " +
                            std::string(kind) + ": " + text);
}

// An error takes precedence over the counts, as in ExitCode. Otherwise, 2 failures among 12 give
// "2 of 12 expectations failed".
std::string Summary(const RunResult& result) {
  if (result.error) {
    return "the run stopped at an error";
  }
  if (result.failed == 0) {
    return result.expectations == 0 ? std::string("no expectations")
           : result.expectations == 1
               ? std::string("the expectation held")
               : "all " + std::to_string(result.expectations) + " expectations held";
  }
  return std::to_string(result.failed) + " of " + std::to_string(result.expectations) +
         " expectations failed";
}

RunResult RunScript(const Script& script, std::span<RowSink* const> sinks, RunOptions options) {
  return session::Session(script, sinks, options).Run();
}

RunResult RunScript(const Script& script, std::ostream& out, RunOptions options) {
  TextTimeline text(out);
  // The sink and the array are locals that the session only points to; both last until the run has
  // returned.
  RowSink* const sinks[] = {&text};
  return RunScript(script, sinks, options);
}

}  // namespace runner
