/*
 * Carries out a parsed script against the simulated Windows, step by step, printing a timeline and
 * counting the expectations that fail. A step that makes something happen first marks where its
 * records begin, then acts, lets the tasks empty their queues, names what has started and gathers
 * the lessons; the expectations after it read that stretch of records, the last call's result or
 * the library's state. A failed expectation is only counted, while an exception stops the steps.
 * The ids in the script index the session's vectors of tasks and window handles, so a step can use
 * a name only after an earlier step or a started program has filled its slot.
 */
#include "runner/session.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <stdexcept>

#include "frame/export_table.h"
#include "frame/tutor_state.h"
#include "programs/durizuz/durizuz.h"
#include "runner/compare.h"
#include "runner/names.h"
#include "runner/signatures.h"
#include "runner/timeline.h"
#include "simulated/system.h"

namespace runner {
namespace {

// A step that cannot be carried out; the run stops there.
struct StepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Only the letters a to z change, so the result does not depend on the locale.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// The file name WinExec knows a program by: capitals, ".EXE" when it has no
// extension of its own.
std::string ProgramKey(std::string_view file) {
  std::string name = Upper(file);
  // A name with a dot keeps its extension: "durizuz" becomes "DURIZUZ.EXE", "durizuz.exe" becomes
  // the same, and "a.com" becomes "A.COM".
  if (name.find('.') == std::string::npos) {
    name.append(".EXE");
  }
  return name;
}

sim::Button ToSim(Button b) {
  switch (b) {
    case Button::Left:
      return sim::Button::Left;
    case Button::Right:
      return sim::Button::Right;
    case Button::Middle:
      return sim::Button::Middle;
  }
  // Reached only by a value outside the enum; it gives every path a return value.
  return sim::Button::Left;
}

sim::Area ToSim(Area a) { return a == Area::Client ? sim::Area::Client : sim::Area::NonClient; }

class Session {
 public:
  // The vectors get one slot for each task and window the script names, so an id from the parser
  // indexes them directly. A null task or a zero handle means that the thing does not exist yet.
  Session(const Script& script, std::ostream& out, RunOptions options)
      : script_(script),
        observations_(options.observations),
        sys_(sim::System::Reset()),
        timeline_(out, names_, TimelineOptions{options.heapCalls}),
        tasks_(script.tasks.size(), nullptr),
        windows_(script.windows.size(), 0),
        gone_(script.windows.size(), false) {}

  RunResult Run() {
    timeline_.Title(script_.file);
    for (const Step& step : script_.steps) {
      try {
        Perform(step);
      } catch (const std::exception& e) {
        // What the step recorded before it failed is printed first, so the error stands below the
        // events that led to it.
        Flush(step.line);
        timeline_.Error(step.line, e.what());
        Fail(step.line, "error", e.what());
        result_.error = true;
        break;
      }
    }
    for (const std::string& violation : sys_.heap().Violations()) {
      Fail(0, "error", "the shared heap: " + violation);
      result_.error = true;
    }
    Summary();
    return result_;
  }

 private:
  // ---- Steps -------------------------------------------------------------------

  void Perform(const Step& step) {
    const Action& action = step.action;
    // Expectations and printed text return before the mark below is moved, so several expectations
    // in a row all check the same earlier action.
    if (const auto* e = std::get_if<Expect>(&action)) {
      Check(step, *e);
      return;
    }
    if (const auto* say = std::get_if<Say>(&action)) {
      say->heading ? timeline_.Heading(say->text) : timeline_.Note(say->text);
      return;
    }
    if (IsAction(action)) {
      // All three must come before the step acts: the mark is where its records will start, and
      // the snapshot lets CollectLessons tell new lesson requests from old ones.
      stepMark_ = sys_.recorder().Mark();
      lessons_.clear();
      SnapshotTutor();
    }
    const bool call = std::holds_alternative<Call>(action);
    std::string suffix;
    // The type of the step picks the overload of Do; the text it returns, such as a new handle, is
    // added to the echoed line.
    std::visit([&](const auto& a) { suffix = Do(a); }, action);
    if (IsAction(action)) {
      // The order matters: the queues are emptied first because handling a message may start a
      // program or destroy a window, Bind then names the outcome, and the observation is made last
      // because it takes both the names and the lessons.
      Settle();
      Bind();
      CollectLessons();
      if (observations_ != nullptr) {
        observations_->push_back(
            ObserveSimulatedStep(step, sys_.recorder().records(), stepMark_, lessons_, names_));
      }
    }
    // The echo waits until the step is done because its suffix holds results, yet comes before
    // Flush so that the line stands above the records it caused. A call is not echoed here; its
    // line number goes to Flush instead.
    if (!call) {
      const bool input = std::holds_alternative<Mouse>(action) ||
                         std::holds_alternative<Key>(action) ||
                         std::holds_alternative<Activate>(action);
      timeline_.Echo(step.line, input ? "user" : "",
                     suffix.empty() ? step.source : step.source + "   " + suffix);
    }
    Flush(call ? step.line : 0);
  }

  // Prints what was recorded since the last print.
  void Flush(int line) {
    timeline_.Records(sys_.recorder().records(), printed_, line);
    // Moving the mark on makes each record print once, whichever step made it.
    printed_ = sys_.recorder().Mark();
    // The call's blocks have been freed by now, so a later block at the same address must not be
    // shown with the old text.
    names_.texts.clear();  // a text argument lives for its call only
  }

  std::string Do(const NewTask& s) {
    const TaskName& t = script_.tasks[s.task];
    sim::Task& task = sys_.CreateTask(t.name);
    // A size of 0 means the script asked for none, and the queue stays as CreateTask made it.
    if (t.queue != 0) {
      task.queue().Reset(t.queue);
    }
    task.SetPeeksFirst(t.peeksFirst);
    BindTask(s.task, task, t.name);
    return "[task " + Hex4(task.handle()) + "]";
  }

  std::string Do(const NewWindow& s) {
    const WindowName& w = script_.windows[s.window];
    sim::Task& task = LiveTask(w.task);
    zev::HWND parent = 0;
    if (w.parent) {
      parent = Handle(*w.parent);
      // Handle also returns the last handle of a window that is gone, so the system has to be
      // asked whether the parent still exists.
      if (sys_.IsWindow(parent) == 0) {
        throw StepError("the parent window " + script_.windows[*w.parent].name + " is gone");
      }
    }
    zev::FARPROC proc = 0;
    if (w.reply != 0) {
      const std::uint32_t reply = w.reply;
      // The reply is captured by value because the procedure is called long after this function
      // has returned.
      proc =
          sim::RegisterWndProc(task.owner(), w.name,
                               [reply](sim::Task&, zev::HWND, zev::UINT, zev::WPARAM, zev::LPARAM) {
                                 return static_cast<zev::LRESULT>(reply);
                               });
    }
    windows_[s.window] = sys_.CreateWindow(task, parent, proc, w.name, w.handle);
    gone_[s.window] = false;
    // Done here as well as in Bind, so that the new name is in place whether or not this kind of
    // step goes on to Bind.
    NameWindows();
    return "[" + Hex4(windows_[s.window]) + "]";
  }

  std::string Do(const NewProgram& s) {
    // The pointer leads into the script's own steps, which stay unchanged for the whole run. Bind
    // searches this list when a program starts.
    programs_.push_back(&s);
    durizuz::Options options;
    options.reply = s.reply;
    options.registerAtStart = s.registers;
    tutor_ = durizuz::Program::Install(sys_, options);
    return {};
  }

  std::string Do(const Library& s) {
    sim::Task& task = LiveTask(s.task);
    if (s.load) {
      const zev::HINSTANCE h = sys_.LoadLibrary(task, "ZEVEZERU");
      // As in 16-bit Windows, a value below 32 is an error code and not an instance. It is shown
      // in the echo and the run goes on, so a script can check what follows a failed load.
      if (h < 32) {
        return "[the load failed: " + std::to_string(h) + "]";
      }
      const sim::Library* lib = sys_.library();
      names_.instances[h] = "ZEVEZERU";
      // The entry addresses are asked of the loaded library, so the exports can be named only
      // after the load has succeeded.
      for (const zev::ExportEntry& e : zev::kExports) {
        names_.procedures[lib->EntryAddress(e.ordinal)] = std::string(e.name);
      }
      return "[instance " + Hex4(h) + ", used " + std::to_string(lib->usage) + "]";
    }
    const sim::Library* lib = sys_.library();
    if (lib == nullptr) {
      throw StepError("the library is not loaded");
    }
    // Read before the library is freed, since the last use takes it away: a count of 2 gives
    // "[used 1]", a count of 1 gives "[unloaded]".
    const unsigned uses = lib->usage;
    sys_.FreeLibrary(task, lib->instance);
    return uses > 1 ? "[used " + std::to_string(uses - 1) + "]" : "[unloaded]";
  }

  std::string Do(const Call& s) {
    sim::Task& task = LiveTask(s.task);
    if (sys_.library() == nullptr) {
      throw StepError("the library is not loaded");
    }
    std::vector<sim::Arg> args;
    std::vector<zev::FARPTR> blocks;
    // Arguments and parameters are paired by position, so the script must not give more arguments
    // than the export has parameters.
    const Signature& sig = SignatureOf(s.ordinal);
    for (std::size_t i = 0; i < s.args.size(); ++i) {
      const Value& v = s.args[i];
      std::uint32_t value = 0;
      switch (v.kind) {
        case Value::Kind::Number:
        case Value::Kind::Any:
          // The conversion keeps the bit pattern: -1 becomes 0xFFFFFFFF, and 0xFFFF once it is cut
          // to a word below.
          value = static_cast<std::uint32_t>(v.number);
          break;
        case Value::Kind::Window:
          // Handle, not LiveHandle: a script may pass the handle of a destroyed window on purpose.
          value = Handle(v.window);
          break;
        case Value::Kind::Text:
          value = task.PutString(v.text);
          // Each block is remembered so that it can be freed after the call.
          blocks.push_back(value);
          names_.texts[value] = v.text;
          break;
        case Value::Kind::MouseHook: {
          // The 16-bit structure is filled in full, so nothing left over in the block reaches the
          // export: a point of 0,0, the window, the hit-test code for the client area, and no
          // extra information.
          value = task.Alloc(sizeof(zev::MOUSEHOOKSTRUCT16));
          blocks.push_back(value);
          sim::Memory& m = sys_.memory();
          m.WriteDword(value, 0);
          m.WriteWord(value + zev::kMouseHookStructWindowOffset, Handle(v.window));
          m.WriteWord(value + 6, sim::HTCLIENT);
          m.WriteDword(value + 8, 0);
          break;
        }
      }
      // The export's signature, not the kind of value, decides how wide the argument is on the
      // stack. For a word parameter 0x12345 is passed as 0x2345.
      if (ParamBytes(sig.params[i]) == 4) {
        args.emplace_back(sim::Dword{value});
      } else {
        args.emplace_back(sim::Word{static_cast<zev::WORD>(value)});
      }
    }
    const sim::Registers before = task.regs;
    // The result is kept with the width of the export's return value, so that a later "expect
    // result" compares only the bits that mean something.
    lastResult_ = sim::CallExportArgs(task, s.ordinal, args);
    lastResultBytes_ = zev::FindExport(s.ordinal)->resultBytes;
    // The task may have ended inside the call; then its blocks are not freed and its registers are
    // not compared.
    if (task.alive()) {
      for (const zev::FARPTR b : blocks) {
        task.Free(b);
      }
      // The callee must take its arguments off the stack and restore DS. With SP at 0x1000 before
      // the call and 0x0FFE after it, one word was left behind, and the run stops here instead of
      // going wrong in some later step. The blocks are freed first, so this error leaves none of
      // them behind.
      if (task.regs.sp != before.sp || task.regs.ds != before.ds) {
        throw StepError(std::string(zev::ExportName(s.ordinal)) + " left the caller's SP:DS at " +
                        Hex4(task.regs.sp) + ":" + Hex4(task.regs.ds) + " (before the call " +
                        Hex4(before.sp) + ":" + Hex4(before.ds) + ")");
      }
    }
    return {};
  }

  std::string Do(const Activate& s) {
    // Handle 0 stands for "activate none".
    sys_.SetActiveWindow(s.window ? LiveHandle(*s.window) : 0);
    return {};
  }

  std::string Do(const Mouse& s) {
    // Input needs a window that still exists; for one that is gone, LiveHandle stops the run
    // before any input is sent.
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

  std::string Do(const Key& s) {
    sim::Task* to = s.to ? &LiveTask(*s.to) : nullptr;
    // A key goes to the active window; with none active, the step has to name the task that takes
    // it.
    if (sys_.GetActiveWindow() == 0 && to == nullptr) {
      throw StepError("no window is active: say which task takes the key with to=TASK");
    }
    switch (s.action) {
      case Key::Action::Stroke:
        sys_.Key(s.vk, sim::KeyStroke::Down, to);
        // With repeat=2 the task gets one down, two repeats and one up.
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

  std::string Do(const Destroy& s) {
    sys_.DestroyWindow(LiveHandle(s.window));
    return {};
  }

  std::string Do(const End& s) {
    // The pointer stays in tasks_ after the end. LiveTask asks it whether the task is alive, so
    // the object has to outlast the task it stands for.
    sys_.EndTask(LiveTask(s.task));
    return {};
  }

  std::string Do(const Fault& s) {
    sim::Faults& f = sys_.faults();
    // Must come first, because every rule below reads the service.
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

  std::string Do(const Queue& s) {
    sim::Task& task = LiveTask(s.task);
    // This changes only which tasks Settle serves. Messages for a held task stay in its queue
    // until a later step lets it pump again.
    if (s.action == Queue::Action::Hold) {
      held_.insert(&task);
    } else {
      held_.erase(&task);
    }
    return {};
  }

  // std::visit needs an overload for these types too, although Perform returns before it would
  // call them.
  std::string Do(const Say& /*unused*/) { return {}; }
  std::string Do(const Expect& /*unused*/) { return {}; }

  // Every task that is not held runs its message loop until no queue has
  // anything left for it: the tasks get the processor once the step is done.
  void Settle() {
    // One round is not enough, because a task may post to another that has already had its turn.
    // If B posts to A in round 1, A takes the message in round 2, and round 3 finds nothing and
    // returns. A hundred rounds that each took something count as an endless exchange and stop the
    // run.
    for (int round = 0; round < 100; ++round) {
      std::size_t taken = 0;
      for (const auto& task : sys_.tasks()) {
        if (task->alive() && held_.count(task.get()) == 0) {
          taken += sys_.PumpMessages(*task);
        }
      }
      if (taken == 0) {
        return;
      }
    }
    throw StepError("the tasks keep posting messages to each other");
  }

  // ---- Names -------------------------------------------------------------------

  void BindTask(TaskId id, sim::Task& task, const std::string& name) {
    // For a program started again this replaces the older instance, so the script's name then
    // means the newest one. The name is stored under both the task handle and the instance handle,
    // so either can be looked up.
    tasks_[id] = &task;
    names_.tasks[task.handle()] = name;
    names_.instances[task.instance()] = name;
  }

  // Gives the programs started during the step their script names, and notes
  // the windows that are gone.
  void Bind() {
    const auto& started = sys_.started();
    // The position is kept between steps, so each started program is looked at once.
    for (; startedSeen_ < started.size(); ++startedSeen_) {
      const sim::StartedProgram& p = started[startedSeen_];
      const auto declared = std::find_if(programs_.begin(), programs_.end(), [&](const auto* d) {
        return ProgramKey(d->file) == p.fileName;
      });
      sim::Task* task = sys_.FindTask(p.task);
      // A program the script did not declare, or one whose task cannot be found, gets no name from
      // the script.
      if (declared == programs_.end() || task == nullptr) {
        continue;
      }
      const NewProgram& d = **declared;
      // The first instance of a program declared as "tutor" is called "tutor", the second
      // "tutor#2".
      const unsigned n = ++startCounts_[d.task];
      const std::string name =
          script_.tasks[d.task].name + (n == 1 ? std::string() : "#" + std::to_string(n));
      BindTask(d.task, *task, name);
      // Cleared first, so that an instance without a top-level window does not inherit the handle
      // of the instance before it; using the name then fails as not existing yet.
      windows_[d.window] = 0;
      for (const auto& [hwnd, w] : sys_.windows().all()) {
        if (w.task == task->handle() && w.parent == 0) {
          windows_[d.window] = hwnd;
          gone_[d.window] = false;
          programWindowNames_[d.window] = name + ".main";
          break;
        }
      }
    }
    for (WindowId w = 0; w < windows_.size(); ++w) {
      if (windows_[w] != 0 && sys_.IsWindow(windows_[w]) == 0) {
        // The handle itself is kept, so expectations can still name the window after it is gone.
        gone_[w] = true;
      }
    }
    NameWindows();
  }

  void NameWindows() {
    names_.windows.clear();
    for (int pass = 0; pass < 2; ++pass) {  // the live names win over the gone ones
      for (WindowId w = 0; w < windows_.size(); ++w) {
        // The first pass writes the gone windows, the second the live ones over them. If a
        // destroyed window "a" and a new window "b" share a handle value, the timeline shows "b",
        // not "a (gone)".
        if (windows_[w] == 0 || gone_[w] != (pass == 0)) {
          continue;
        }
        const auto program = programWindowNames_.find(w);
        const std::string name =
            program != programWindowNames_.end() ? program->second : script_.windows[w].name;
        names_.windows[windows_[w]] = gone_[w] ? name + " (gone)" : name;
      }
    }
  }

  sim::Task& LiveTask(TaskId id) const {
    sim::Task* task = tasks_[id];
    const TaskName& t = script_.tasks[id];
    // Null until the task's step has run or, for a program, until Bind has seen it start.
    if (task == nullptr) {
      throw StepError("task " + t.name + " has not started");
    }
    if (!task->alive()) {
      throw StepError("task " + t.name + " has ended");
    }
    return *task;
  }

  // The window's handle: its last one once it is gone.
  zev::HWND Handle(WindowId id) const {
    if (windows_[id] == 0) {
      throw StepError("window " + script_.windows[id].name + " does not exist yet");
    }
    return windows_[id];
  }

  zev::HWND LiveHandle(WindowId id) const {
    const zev::HWND hwnd = Handle(id);
    // Both tests are needed: the flag catches an old handle value that a newer window now uses,
    // and IsWindow catches a window destroyed since Bind last ran.
    if (gone_[id] || sys_.IsWindow(hwnd) == 0) {
      throw StepError("window " + script_.windows[id].name + " is gone");
    }
    return hwnd;
  }

  // ---- The tutor's lessons ---------------------------------------------------------

  void SnapshotTutor() {
    // Holds the number of requests each running instance has had so far, in the order of
    // instances().
    tutorSeen_.clear();
    if (tutor_) {
      for (const auto& t : tutor_->instances()) {
        tutorSeen_.push_back(t->requests().size());
      }
    }
  }

  void CollectLessons() {
    if (!tutor_) {
      return;
    }
    const auto& instances = tutor_->instances();
    for (std::size_t i = 0; i < instances.size(); ++i) {
      const durizuz::Tutor& t = *instances[i];
      std::size_t from = 0;
      // An instance beyond the snapshot started during this step, so its opening lesson counts as
      // well as all its requests. With a snapshot of {2}, an instance that now has three requests
      // adds only the third. This relies on new instances being added at the end.
      if (i < tutorSeen_.size()) {
        from = tutorSeen_[i];
      } else {
        lessons_.push_back(t.lesson());  // started during the step
      }
      for (std::size_t r = from; r < t.requests().size(); ++r) {
        lessons_.push_back(t.requests()[r].text);
      }
    }
  }

  // ---- Expectations -----------------------------------------------------------------

  std::uint32_t Resolve(const Value& v) const {
    // Always 32 bits; the caller cuts the value to the width it compares.
    return v.kind == Value::Kind::Window ? Handle(v.window) : static_cast<std::uint32_t>(v.number);
  }

  bool Matches(const std::vector<Value>& filter, const sim::Record& r) const {
    // Positions the filter leaves out are not checked, so an empty filter matches every record of
    // its kind.
    for (std::size_t i = 0; i < filter.size(); ++i) {
      if (filter[i].kind == Value::Kind::Any) {
        continue;
      }
      // Position 3 is lParam and has 32 bits; window, message and wParam have 16. A filter of -1
      // for wParam therefore matches a recorded 0xFFFF.
      const std::uint32_t mask = i == 3 ? 0xFFFFFFFFU : 0xFFFFU;
      if ((Resolve(filter[i]) & mask) != (r.Arg32(i) & mask)) {
        return false;
      }
    }
    return true;
  }

  std::string FilterText(const std::vector<Value>& filter) const {
    std::string out;
    for (std::size_t i = 0; i < filter.size(); ++i) {
      const Value& v = filter[i];
      std::string part = "*";
      if (v.kind == Value::Kind::Window) {
        part = names_.Window(Handle(v.window));
      } else if (v.kind != Value::Kind::Any) {
        const auto n = static_cast<std::uint32_t>(v.number);
        // The position decides how a number reads: a window's name, a message's label, then wParam
        // in four hex digits and lParam in eight.
        part = i == 0   ? names_.Window(static_cast<zev::HWND>(n))
               : i == 1 ? MessageLabel(static_cast<zev::UINT>(n))
               : i == 2 ? Hex4(n)
                        : Hex8(n);
      }
      out += (i == 0 ? "" : ", ") + part;
    }
    return out;
  }

  void Check(const Step& step, const Expect& e) {
    std::string detail;
    // If this throws, for example over a window that does not exist yet, the expectation is not
    // counted; Run reports the error instead.
    const bool ok = Holds(e, detail);
    ++result_.expectations;
    timeline_.Expectation(step.line, step.source, ok, detail);
    if (!ok) {
      ++result_.failed;
      Fail(step.line, "expectation failed", step.source + ": " + detail);
    }
  }

  bool Holds(const Expect& e, std::string& detail) const {
    const auto& all = sys_.recorder().records();
    std::vector<const sim::Record*> seen;  // records of the kind the expectation is about
    std::vector<const sim::Record*> matched;
    auto consider = [&](const sim::Record& r, bool match) {
      seen.push_back(&r);
      if (match) {
        matched.push_back(&r);
      }
    };
    switch (e.what) {
      case Expect::What::Result: {
        // Both sides are cut to the export's result width, so an expected -1 equals a 16-bit
        // result of 0xFFFF.
        const std::uint32_t mask = lastResultBytes_ == 4 ? 0xFFFFFFFFU : 0xFFFFU;
        const std::uint32_t actual = lastResult_ & mask;
        const std::uint32_t expected = Resolve(e.value) & mask;
        if (Compared(e.compare, actual, expected)) {
          return true;
        }
        const auto shown = [mask](std::uint32_t v) {
          return (mask == 0xFFFFU ? Hex4(v) : Hex8(v)) + " (" + std::to_string(v) + ")";
        };
        detail = "the result is " + shown(actual) + ", expected " +
                 std::string(CompareWord(e.compare)) + shown(expected);
        return false;
      }
      case Expect::What::State:
        return StateHolds(e, detail);
      case Expect::What::Lesson: {
        for (const std::string& l : lessons_) {
          if (!e.text || l == *e.text) {
            // Lessons have no record to point to; only the number of entries matters here.
            matched.push_back(nullptr);
          }
        }
        // The count must be exact: one lesson too many fails as well, and a count of 0 holds only
        // when nothing matched.
        if (matched.size() == e.times) {
          return true;
        }
        detail = "the tutor got " + std::to_string(lessons_.size()) + " lesson(s)";
        for (const std::string& l : lessons_) {
          detail += " " + sim::Quoted(l);
        }
        return false;
      }
      default:
        break;
    }
    // Starting at the mark leaves out whatever earlier steps recorded.
    for (std::size_t i = stepMark_; i < all.size(); ++i) {
      const sim::Record& r = all[i];
      switch (e.what) {
        case Expect::What::Posted:
          if (r.kind == sim::RecordKind::Service && r.service == sim::Service::PostMessage) {
            consider(r, Matches(e.filter, r));
          }
          break;
        case Expect::What::Received:
          if (r.kind == sim::RecordKind::Event && r.event == sim::EventKind::Received) {
            consider(r, Matches(e.filter, r));
          }
          break;
        case Expect::What::Swallowed:
        case Expect::What::Passed: {
          const auto kind = e.what == Expect::What::Swallowed ? sim::EventKind::Swallowed
                                                              : sim::EventKind::PassedOn;
          if (r.kind == sim::RecordKind::Event && r.event == kind) {
            consider(r, Matches(e.filter, r));
          }
          break;
        }
        case Expect::What::Started:
          if (r.kind == sim::RecordKind::Event && r.event == sim::EventKind::Started) {
            consider(r, !e.text || r.text == *e.text);
          }
          break;
        default:
          break;
      }
    }
    if (matched.size() == e.times) {
      return true;
    }
    const std::string noun(CountedNoun(e.what));
    // A started program is matched by its command line and not by the filter, so the message shows
    // that text, or "*" when any would do.
    std::string what = e.what == Expect::What::Started
                           ? (e.text ? sim::Quoted(*e.text) : std::string("*"))
                           : FilterText(e.filter);
    detail = "expected " + std::to_string(e.times) + " " + noun +
             (what.empty() ? std::string() : " matching (" + what + ")") + ", saw " +
             std::to_string(matched.size());
    // The list helps when records of the right kind did not match, or when too many did. When all
    // of them matched and there were simply too few, the numbers already say it.
    if (matched.size() != seen.size() || e.times < matched.size()) {
      detail += "; this step had:";
      for (std::size_t k = 0; k < seen.size() && k < 4; ++k) {
        const sim::Record& r = *seen[k];
        // These events carry their window as the first argument, and it is added to the text so
        // the reader sees whose message it was.
        const bool verdict =
            r.event == sim::EventKind::Swallowed || r.event == sim::EventKind::PassedOn;
        detail += (k == 0 ? " " : "; ") + timeline_.Text(r) +
                  (verdict ? " for " + names_.Window(r.Arg16(0)) : std::string());
      }
      if (seen.empty()) {
        detail += " none";
      } else if (seen.size() > 4) {
        detail += "; ...";
      }
    }
    return false;
  }

  bool StateHolds(const Expect& e, std::string& detail) const {
    // Without the library there is no state to compare, so this stops the run instead of counting
    // as a failed expectation.
    if (sys_.library() == nullptr) {
      throw StepError("TutorState lives only while the library is loaded");
    }
    const zev::TutorState& s = zev::g_state;
    std::uint32_t actual = 0;
    switch (e.field) {
      case StateField::hInstLib:
        actual = s.hInstLib;
        break;
      case StateField::fUnlocked:
        // Cut to 16 bits like the expected value, so that a sign extension cannot make equal
        // values differ.
        actual = static_cast<std::uint16_t>(s.fUnlocked);
        break;
      case StateField::hhkMouse:
        actual = s.hhkMouse;
        break;
      case StateField::hhkKeyboard:
        actual = s.hhkKeyboard;
        break;
      case StateField::hwndTutor:
        actual = s.hwndTutor;
        break;
      case StateField::permissions:
        actual = static_cast<std::uint32_t>(s.permissions.Count());
        break;
      case StateField::msgTutor:
        actual = s.msgTutor;
        break;
      case StateField::wParamTutor:
        actual = s.wParamTutor;
        break;
    }
    // Only these fields are compared in 32 bits. For the others an expected -1 is cut to 0xFFFF,
    // as the field itself would hold it.
    const bool wide = e.field == StateField::hhkMouse || e.field == StateField::hhkKeyboard ||
                      e.field == StateField::permissions;
    const std::uint32_t expected = Resolve(e.value) & (wide ? 0xFFFFFFFFU : 0xFFFFU);
    if (Compared(e.compare, actual, expected)) {
      return true;
    }
    const std::string shown = e.field == StateField::hwndTutor
                                  ? names_.Window(static_cast<zev::HWND>(actual))
                                  : std::to_string(actual);
    detail = std::string(StateFieldName(e.field)) + " is " + shown + ", expected " +
             std::string(CompareWord(e.compare)) +
             (e.field == StateField::hwndTutor ? names_.Window(static_cast<zev::HWND>(expected))
                                               : std::to_string(expected));
    return false;
  }

  // ---- Reporting ------------------------------------------------------------------------

  void Fail(int line, std::string_view kind, const std::string& message) {
    AddMessage(result_, script_.file, line, kind, message);
  }

  void Summary() { timeline_.Heading(runner::Summary(result_)); }

  // A reference, and programs_ points into the same steps, so the caller must keep the script
  // alive and unchanged during the run.
  const Script& script_;
  // Null when the caller wants no observations.
  Observations* observations_;
  sim::System& sys_;
  // Must stay declared before timeline_, whose constructor is handed this object: members are
  // built in the order of declaration.
  NameBook names_;
  Timeline timeline_;
  RunResult result_;

  std::vector<sim::Task*> tasks_;   // by TaskId: the task, or a program's newest instance
  std::vector<zev::HWND> windows_;  // by WindowId: 0 before it exists, its last handle after
  // By WindowId. Bind sets it and only a new window under the same id clears it, so a reused
  // handle value cannot bring a name back to life.
  std::vector<bool> gone_;
  // The names of program windows, with the instance number; NameWindows prefers them to the
  // script's own names.
  std::map<WindowId, std::string> programWindowNames_;
  std::vector<const NewProgram*> programs_;
  std::map<TaskId, unsigned> startCounts_;
  // The index of the first started program that Bind has not looked at yet.
  std::size_t startedSeen_ = 0;
  std::set<const sim::Task*> held_;
  std::shared_ptr<durizuz::Program> tutor_;
  std::vector<std::size_t> tutorSeen_;
  // What the tutor was told during the last action, both at a program's start and by request.
  std::vector<std::string> lessons_;

  std::size_t stepMark_ = 0;  // the records of the last action start here
  // The first record not printed yet. It is separate from stepMark_ because printing moves on
  // after steps that leave the mark alone.
  std::size_t printed_ = 0;
  std::uint32_t lastResult_ = 0;  // of the last call
  zev::WORD lastResultBytes_ = 0;
};

}  // namespace

void AddMessage(RunResult& result, const std::string& file, int line, std::string_view kind,
                const std::string& text) {
  result.messages.push_back(file + (line > 0 ? ":" + std::to_string(line) : "") + ": " +
                            std::string(kind) + ": " + text);
}

std::string Summary(const RunResult& result) {
  // An error outranks the counts, since the expectations after it were never checked.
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

std::string_view CountedNoun(Expect::What what) {
  switch (what) {
    case Expect::What::Posted:
      return "notification posted";
    case Expect::What::Received:
      return "message received";
    case Expect::What::Swallowed:
      return "message swallowed";
    case Expect::What::Passed:
      return "message passed on";
    case Expect::What::Started:
      return "program started";
    case Expect::What::Lesson:
      return "lesson";
    // These two compare a single value and count nothing, so they have no noun.
    case Expect::What::Result:
    case Expect::What::State:
      break;
  }
  return "";
}

RunResult RunScript(const Script& script, std::ostream& out, RunOptions options) {
  return Session(script, out, options).Run();
}

}  // namespace runner
