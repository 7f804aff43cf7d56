// The steps of a script on Wine, the blocks a tutor runs inside a lesson
// request, the calls, and the expectations.
#include "runner/wine/wine_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <type_traits>

#include "frame/export_table.h"
#include "runner/script/names.h"
#include "runner/script/statements.h"
#include "runner/wine/bitness.h"
#include "runner/wine/protocol.h"
#include "runner/wine/sim_only.h"
#include "runner/wine/wine_run.h"
#include "trace/signatures.h"

namespace runner::wine {
namespace {

std::string ReadAddress(const std::string& file) {
  std::ifstream in(file);
  std::string address;
  in >> address;
  return address;
}

bool IsInput(const Action& a) {
  return std::holds_alternative<Mouse>(a) || std::holds_alternative<Key>(a) ||
         std::holds_alternative<Activate>(a);
}

// The exports that can post a notification: the hook procedures. Every
// other call reaches another process only by a sent message (a lesson
// request, handled before the call returns) or by starting a program.
bool MayPost(zev::WORD ordinal) { return ordinal == 4 || ordinal == 10; }

}  // namespace

WineSession::WineSession(const Script& script, std::span<RowSink* const> sinks,
                         const WineSetup& setup, const TaskMemory& memory,
                         Observations* observations)
    : script_(script),
      memory_(memory),
      observations_(observations),
      desktop_(setup, std::cerr),  // the one-off creation of the prefix, while one waits
      x_(desktop_.display()),
      processes_(
          desktop_, [this](std::string_view line) { return OnProgram(line); },
          [this](std::size_t process) { ServeRequest(process); }),
      timeline_(names_, TimelineOptions{}),
      tasks_(script.tasks.size()),
      windows_(script.windows.size(), 0),
      gone_(script.windows.size(), false),
      cells_(kCells, false),
      levels_(1) {
  names_.flatPointers = true;  // Win32 addresses
  for (RowSink* sink : sinks) {
    timeline_.AddSink(*sink);
  }
  const WindowsBinaries run = FindWindowsBinaries(setup.build);
  builds_.push_back(Build{run.bits, FilesIn(run), {}});
  if (setup.otherBits != 0) {
    builds_.push_back(Build{setup.otherBits, FilesIn(FindBeside(run, setup.otherBits)), {}});
  }
  for (Build& b : builds_) {
    b.stateAddress = ReadAddress(b.files.stateAt);
    for (const std::string* file : {&b.files.library, &b.files.host}) {
      desktop_.Place(*file, std::filesystem::path(*file).filename().string(), run.bits);
    }
    desktop_.Place(b.files.task, "zev_task.exe", b.bits);
  }
  for (const WindowName& w : script.windows) {
    if (w.parent) {
      ++slots_[*w.parent];
    }
  }
}

RunResult WineSession::Run() {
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

// ---- Steps and blocks --------------------------------------------------------------

void WineSession::RunSteps(std::size_t begin, std::size_t end) {
  RunSessionSteps(*this, begin, end);
}

// Where the session's own rows stand: at the top level, in the step's column;
// in a block, as deep as what the tutor does there.
std::size_t WineSession::RowDepth() const { return levels_.back().depth; }

void WineSession::Perform(const Step& step) {
  current_ = &step;
  const Action& action = step.action;
  const bool top = levels_.size() == 1;
  if (const auto* e = std::get_if<Expect>(&action)) {
    Check(step, *e);
    if (top) {
      timeline_.Flush(records_);
    }
    return;
  }
  if (const auto* say = std::get_if<Say>(&action)) {
    if (say->heading && top) {
      timeline_.Heading(Now(), say->text);
    } else {
      timeline_.Note(Now(), RowDepth(), say->heading ? "== " + say->text : say->text);
    }
    if (top) {
      timeline_.Flush(records_);
    }
    return;
  }
  if (!IsAction(action)) {
    // A change to the run's plan (fail, clear), which makes nothing happen by
    // itself: no step of its own, as on the simulated Windows.
    std::string suffix;
    std::visit(
        [&](const auto& a) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(a)>, Call>) {
            suffix = Do(a);
          }
        },
        action);
    timeline_.Echo(Now(), step.line, {}, RowDepth(),
                   suffix.empty() ? step.source : step.source + "   " + suffix, false, {});
    if (top) {
      timeline_.Flush(records_);
    }
    return;
  }
  const bool call = std::holds_alternative<Call>(action);
  ++actions_;
  if (top) {
    processes_.TakeReports();  // anything left from before belongs to no step
    assembler_.emplace(processes_.all(), names_, timeline_, records_);
  } else {
    Absorb();  // what came before it, in the step that made the request
  }
  running_.step = &step;
  running_.rowsFrom = assembler_->rows();
  running_.moves = MovesOnPurpose(action);
  Level& level = levels_.back();
  level.active.insert(level.active.end(), level.pending.begin(), level.pending.end());
  level.pending.clear();
  const std::size_t start = Now();
  timeline_.StepStart(start, step.line, !call, top);
  if (top) {
    topOffset_ = call ? 0 : 1;
  }
  const std::size_t depth = RowDepth();
  std::string suffix;
  std::uint64_t callActivity = 0;
  std::visit(
      [&](const auto& a) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Call>) {
          callActivity = DoCall(a);
        } else {
          suffix = Do(a);
        }
      },
      action);
  SettleAfter(action, callActivity);
  if (top) {
    processes_.AwaitEnds();  // a tutor that quit inside its request
  }
  Absorb();
  NoteWin32Calls(start);
  step_ = assembler_->Observe(step.line, running_.moves, running_.rowsFrom,
                              call ? &running_.call : nullptr);
  if (call) {
    lastText_ = assembler_->TextAfter(running_.rowsFrom, running_.call.process);
  }
  if (top && observations_ != nullptr) {
    observations_->push_back(step_);
  }
  FailUnserved(step.line);
  if (!call) {
    const auto* declared = std::get_if<NewTask>(&action);
    // In a block, the tutor runs: its line stands in its column.
    std::string who = IsInput(action) ? std::string("user") : std::string();
    if (!top && who.empty()) {
      who = names_.TaskColumn(processes_[level.process].handle, start);
    }
    timeline_.Echo(start, step.line, who, depth,
                   suffix.empty() ? step.source : step.source + "   " + suffix, true,
                   declared != nullptr ? script_.tasks[declared->task].name : std::string());
  }
  if (top) {
    timeline_.Flush(records_);
  }
}

// Waits until every queue the step can have reached is empty. A call of an
// export that posts nothing leaves work only where something happened: in
// its own process, which emptied its queue before it answered, and in the
// processes that reported something meanwhile (a program that started), and
// in every tutor that replied to a request meanwhile: what was posted to it
// while it handled the request waits in its queue until then, and the tutor
// may have reported it all before. Anything else can have posted anywhere.
void WineSession::SettleAfter(const Action& action, std::uint64_t callActivity) {
  const auto* call = std::get_if<Call>(&action);
  const std::set<std::size_t> served = processes_.TakeServed();
  if (call == nullptr || MayPost(call->ordinal) || callActivity != 0) {
    processes_.SettleAll();
    return;
  }
  std::set<std::size_t> reached = processes_.Reporting();
  reached.insert(served.begin(), served.end());
  std::vector<std::size_t> touched;
  for (const std::size_t p : reached) {
    if (p != running_.call.process) {
      touched.push_back(p);
    }
  }
  processes_.Settle(touched);
}

// A program instance has a lesson request and waits, inside its window
// procedure, until the runner lets it reply: the block armed for its task
// runs there, if there is one.
void WineSession::ServeRequest(std::size_t process) {
  Absorb();  // up to the request, so that the block's rows stand inside it
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
    auto& active = level->active;
    const auto armed = std::find_if(active.begin(), active.end(),
                                    [&](const Armed& a) { return tasks_[a.task] == process; });
    if (armed != active.end()) {
      const Armed a = *armed;
      active.erase(armed);
      RunBlock(a, process);
      return;
    }
  }
}

// A level of its own, whose lines check what happened since the step that
// made the request began, until a line in the block makes something happen.
void WineSession::RunBlock(const Armed& armed, std::size_t process) {
  const Step& own = script_.steps[armed.step];
  const auto& block = std::get<OnRequest>(own.action);
  const Step* outer = current_;
  const Running saved = running_;
  const std::size_t depth = assembler_->Depth() + 1;
  levels_.push_back(Level{{{}, {}, armed.task}, process, depth + topOffset_});
  assembler_->Nest(depth);
  timeline_.Echo(Now(), own.line, names_.TaskColumn(processes_[process].handle, Now()), RowDepth(),
                 own.source);
  step_ = assembler_->Observe(saved.step->line, saved.moves, saved.rowsFrom, nullptr);
  RunSteps(armed.step + 1, armed.step + 1 + block.body);
  for (const Armed& a : levels_.back().pending) {  // armed at its end, for no step
    ++result_.expectations;
    ++result_.failed;
    Fail(a.line, "expectation failed", "on request: nothing in its block made the request");
  }
  assembler_->Unnest();
  levels_.pop_back();
  current_ = outer;
  running_ = saved;
}

// A block armed for the step that has just run, which no request ran.
void WineSession::FailUnserved(int line) {
  Level& level = levels_.back();
  for (const Armed& a : level.active) {
    ++result_.expectations;
    ++result_.failed;
    const std::string& tutor = script_.tasks[a.task].name;
    const std::string detail =
        "no lesson request reached " + tutor + " during line " + std::to_string(line);
    timeline_.Expectation(Now(), a.line, RowDepth(), "on request " + tutor, false, detail);
    Fail(a.line, "expectation failed",
         std::string("on request ").append(tutor).append(": ").append(detail));
  }
  level.active.clear();
}

// ---- The library -------------------------------------------------------------------------

std::string WineSession::Do(const Library& s) {
  const std::size_t p = LiveTask(s.task);
  if (s.load) {
    const std::uint32_t module =
        zevtask::Number32(processes_.Ask(p, zevtask::Line(zevtask::command::kLoad)).at(0));
    if (module == 0) {
      return "[the load failed]";
    }
    ++uses_;
    names_.instances.Set(module >> 16U, Now(), "ZEVEZERU");
    // Each process counts its own uses on Win32: there is no one count to show.
    return "[instance " + Hex4(module >> 16U) + "]";
  }
  if (uses_ == 0) {
    throw StepError("the library is not loaded");
  }
  processes_.Ask(p, zevtask::Line(zevtask::command::kUnload));
  --uses_;
  return uses_ > 0 ? "[used " + std::to_string(uses_) + "]" : "[unloaded]";
}

// The call's answer carries what its process did after it: the activity of
// emptying its queue.
std::uint64_t WineSession::DoCall(const Call& s) {
  const std::size_t p = LiveTask(s.task);
  if (uses_ == 0) {
    throw StepError("the library is not loaded");
  }
  const trace::Signature& sig = trace::SignatureOf(s.ordinal);
  std::string command = zevtask::Line(zevtask::command::kCall, {std::to_string(s.ordinal)});
  CallMade& made = running_.call;
  made = CallMade{};
  made.process = p;
  made.ordinal = s.ordinal;
  for (std::size_t i = 0; i < s.args.size(); ++i) {
    const Value& v = s.args[i];
    std::string arg;
    switch (v.kind) {
      case Value::Kind::Window:
        arg = "w:" + Hex4(Handle(v.window));
        break;
      case Value::Kind::Text:
        arg = PlacedArg(i, v.text);
        made.texts[i] = trace::Quoted(v.text);
        break;
      case Value::Kind::MouseHook: {
        const zev::HWND hwnd = v.byHandle ? static_cast<zev::HWND>(v.number) : Handle(v.window);
        arg = "m:" + Hex4(hwnd);
        made.texts[i] =
            "mousehook(" +
            (v.byHandle ? trace::PlainNames().Window(hwnd) : script_.windows[v.window].name) + ")";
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
        arg = param == trace::Param::Text && n != 0 ? FarArg(i, n)
              : param == trace::Param::Text || param == trace::Param::MouseHook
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
  if (answer.size() == 3 && answer[0] == zevtask::command::kRefused) {
    // The far pointer reached another text than on the simulated Windows,
    // where this process had put bytes before.
    const std::string had = farAsked_.substr(0, farAsked_.find('\0'));
    throw StepError(Hex8(farPointer_) + " holds " +
                    trace::Quoted(zevtask::FromHex(answer[2]).value_or("")) +
                    " on Wine, where the simulated Windows had " + trace::Quoted(had) +
                    ": what the library or Windows left there differs");
  }
  if (answer.empty() || answer[0] == zevtask::command::kRefused) {
    throw StepError("the task program could not call " + std::string(zev::ExportName(s.ordinal)));
  }
  made.result = zevtask::Number32(answer[0]);
  made.resultBytes = zev::FindExport(s.ordinal)->resultBytes;
  return answer.size() > 1 ? zevtask::Number(answer[1]).value_or(1) : 1;
}

// What the simulated Windows had at argument `arg` of this call: the next
// call with a text of the run there that was this line's, a call there that
// did not run here passed over; nullptr when none is (or, for a raw far
// pointer, not at that pointer).
const FarBytes* WineSession::NextReached(std::size_t arg, bool quoted, std::uint32_t pointer) {
  const int line = running_.step != nullptr ? running_.step->line : 0;
  for (std::size_t i = reached_; i < memory_.reached.size(); ++i) {
    const FarBytes& r = memory_.reached[i];
    if (r.line == line && r.arg == arg && r.quoted == quoted && (quoted || r.pointer == pointer)) {
      reached_ = i + 1;
      return &r;
    }
  }
  return nullptr;
}

// "p:POINTER:SIZE:xBYTES": what the raw far pointer reached on the simulated
// Windows, and the size of the segment there, for the task program to put
// where the pointer stands in its process (no bytes: it names no memory).
// The calls of both runs come in the same order.
std::string WineSession::FarArg(std::size_t arg, std::uint32_t pointer) {
  const FarBytes* r = NextReached(arg, false, pointer);
  if (r == nullptr) {
    throw StepError("the simulated Windows did not run this call: what " + Hex8(pointer) +
                    " names is not known");
  }
  farPointer_ = pointer;
  farAsked_ = r->bytes;
  return "p:" + Hex8(pointer) + ":" + Hex8(r->segmentBytes) + ":" + zevtask::ToHex(r->bytes);
}

// "q:POINTER:SIZE:xBYTES": the text, placed where it lay on the simulated Windows;
// "t:xBYTES", in a buffer of its own, when the run there did not place it.
std::string WineSession::PlacedArg(std::size_t arg, const std::string& text) {
  if (const FarBytes* r = NextReached(arg, true, 0)) {
    return "q:" + Hex8(r->pointer) + ":" + Hex8(r->segmentBytes) + ":" + zevtask::ToHex(r->bytes);
  }
  return "t:" + zevtask::ToHex(text);
}

// The task program stops taking posted messages, or takes them again at
// once: inside a request too, as a message loop there would.
std::string WineSession::Do(const Queue& s) {
  const std::size_t p = LiveTask(s.task);
  processes_.Ask(p, zevtask::Line(s.action == Queue::Action::Hold ? zevtask::command::kHold
                                                                  : zevtask::command::kPump));
  return {};
}

// ---- Expectations ----------------------------------------------------------------------

// TutorState, read in a process that has the library loaded and can answer,
// with the layout its library's build published.
StateFields WineSession::ReadState() {
  for (const std::size_t p : processes_.Answering()) {
    const std::vector<std::string> answer = processes_.Ask(
        p, zevtask::Line(zevtask::command::kState, {BuildOf(processes_[p].bits).stateAddress}));
    if (answer.size() == 8) {
      StateFields fields{};
      for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = zevtask::Number32(answer[i]);
      }
      return fields;
    }
  }
  throw StepError("TutorState lives only while the library is loaded");
}

void WineSession::Check(const Step& step, const Expect& e) {
  if (OnlySimulatedShows(e) != ShownOnlySimulated::No) {
    // A run on both checks it on the simulated Windows (a run on Wine alone
    // refused it).
    timeline_.Note(Now(), RowDepth(), step.source + ": checked on the simulated Windows only");
    return;
  }
  const WineFacts facts{step_,
                        running_.call.result,
                        running_.call.resultBytes,
                        lastText_,
                        names_,
                        [this](WindowId w) { return Handle(w); },
                        [this] { return ReadState(); },
                        [this](const sim::Record& r) { return timeline_.Text(r); }};
  std::string detail;
  const bool ok = HoldsOnWine(e, facts, detail);
  ++result_.expectations;
  timeline_.Expectation(Now(), step.line, RowDepth(), step.source, ok, detail);
  if (!ok) {
    ++result_.failed;
    Fail(step.line, "expectation failed", step.source + ": " + detail);
  }
}

void WineSession::Fail(int line, std::string_view kind, const std::string& message) {
  AddMessage(result_, script_.file, line, kind, message);
}

void WineSession::CountCosts(WineCosts& costs) const {
  const Processes::Counts& c = processes_.counts();
  costs.actions = actions_;
  costs.commands = c.commands;
  costs.rounds = c.rounds;
  costs.syncs = c.syncs;
  costs.waiting = c.waiting;
  costs.starting = c.starting;
}

std::string CostsText(const WineCosts& c) {
  const double steps = c.actions == 0 ? 1 : static_cast<double>(c.actions);
  const auto text = [](const char* format, double value) {
    char out[32];
    std::snprintf(out, sizeof(out), format, value);
    return std::string(out);
  };
  const auto time = [&](double seconds) {
    return text("%.2f s", seconds) + " (" + text("%.3g ms a step", 1000 * seconds / steps) + ")";
  };
  const auto count = [&](unsigned long n) {
    return std::to_string(n) + " (" + text("%.3g a step", static_cast<double>(n) / steps) + ")";
  };
  return "costs on Wine: " + std::to_string(c.actions) + " steps in " + time(c.steps) + ": " +
         count(c.commands) + " commands, " + count(c.rounds) + " rounds of " +
         std::to_string(c.syncs) + " syncs; waiting " + time(c.waiting - c.starting) +
         " for answers and " + text("%.2f s", c.starting) +
         " for task programs to start; the runner " + time(c.steps - c.waiting) +
         ". Before the steps " + text("%.2f s", c.setup) +
         " (the display, the prefix, the wineserver), after them " + text("%.2f s", c.end) +
         " (ending every process).\n";
}

RunResult RunOnWine(const Script& script, std::span<RowSink* const> sinks, const WineSetup& given,
                    const TaskMemory& memory, Observations* observations, WineCosts* costs) {
  WineSetup setup = given;
  setup.otherBits = OtherBitness(script, FindWindowsBinaries(given.build).bits);
  if (const std::string missing = WhatIsMissing(setup); !missing.empty()) {
    RunResult cannot;
    cannot.error = true;
    cannot.messages.push_back(script.file + ": error: cannot run on Wine: " + missing);
    return cannot;
  }
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  try {
    WineCosts measured;
    RunResult result;
    const auto begun = Clock::now();
    Clock::time_point ran;
    {
      WineSession session(script, sinks, setup, memory, observations);
      const auto ready = Clock::now();
      result = session.Run();
      ran = Clock::now();
      session.CountCosts(measured);
      measured.setup = seconds(begun, ready);
      measured.steps = seconds(ready, ran);
    }
    measured.end = seconds(ran, Clock::now());
    if (costs != nullptr) {
      *costs = measured;
    }
    return result;
  } catch (const std::exception& e) {
    RunResult cannot;
    cannot.error = true;
    cannot.messages.push_back(script.file + ": error: cannot run on Wine: " + e.what());
    return cannot;
  }
}

}  // namespace runner::wine
