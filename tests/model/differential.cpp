#include "tests/model/differential.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "frame/export_table.h"
#include "frame/tutor_state.h"

namespace differential {
namespace {

using sim::Arg;
using sim::Dword;
using sim::Word;
using zev::DWORD;
using zev::FARPTR;
using zev::HWND;

constexpr std::size_t kGuardBytes = 16;
constexpr zev::BYTE kGuard = 0xA5;

std::string Hex(DWORD v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", v);
  return buffer;
}

Word W(DWORD v) { return Word{static_cast<zev::WORD>(v & 0xFFFFU)}; }

bool ReturnsBool(zev::WORD ordinal) { return ordinal == 1 || ordinal == 2 || ordinal == 7; }

model::Event ServiceEvent(const sim::Record& r) {
  model::Event e;
  e.kind = model::EventKind::Service;
  e.name = std::string(sim::ServiceName(r.service));
  for (std::size_t i = 0; i < r.argCount; ++i) {
    e.args.push_back(r.args[i].value);
  }
  e.text = r.text;
  e.result = r.result;
  e.output = r.output;
  e.failed = r.failed;
  return e;
}

}  // namespace

Session::Session(bool load) : sys_(&sim::System::Reset()) {
  replay_.Attach(model_);
  for (sim::Task*& t : tasks_) {
    t = &NewTask();
  }
  // A started tutor registers its window (during WinExec) and answers later
  // requests as the plans say.
  tutorProgram_ = durizuz::Program::Install(*sys_);
  if (load) {
    const std::vector<std::string> problems = Step(op::Reload());
    if (!problems.empty()) {
      throw std::logic_error("the library does not load alike: " + problems.front());
    }
  }
}

Session::~Session() = default;

bool Session::loaded() const { return sys_->library() != nullptr; }

Figures Session::figures() const {
  Figures f;
  f.steps = steps_;
  f.invocations = replay_.InvocationsReplayed();
  f.servicesCompared = replay_.ServicesCompared();
  for (std::size_t s = 0; s < sim::kServiceCount; ++s) {
    f.faultsInjected += sys_->faults().Failures(static_cast<sim::Service>(s));
  }
  return f;
}

// ---- The library as its state stands ----------------------------------------

model::State Session::LibraryState() const {
  const zev::TutorState& g = zev::g_state;
  model::State s;
  s.hInstLib = g.hInstLib;
  s.fUnlocked = g.fUnlocked;
  s.hhkMouse = g.hhkMouse;
  s.hhkKeyboard = g.hhkKeyboard;
  s.hwndTutor = g.hwndTutor;
  s.msgTutor = g.msgTutor;
  s.wParamTutor = g.wParamTutor;
  for (const zev::Permission& p : g.permissions) {
    s.records.push_back({p.hwndWatch, p.hwndNotify, p.msg, p.wParam, p.lParam});
  }
  s.recordsAllocated = s.records.size();
  for (const zev::PermissionNode* node = g.permissions.next; node != nullptr; node = node->next) {
    ++s.nodesAllocated;
  }
  return s;
}

std::vector<std::string> Session::Invariants() const {
  std::vector<std::string> problems;
  if (!loaded()) {
    return problems;
  }
  const zev::TutorState& g = zev::g_state;
  const sim::SharedHeap& heap = sys_->heap();
  std::size_t records = 0;
  std::size_t nodes = 0;
  for (const zev::PermissionNode* node = &g.permissions; node != nullptr; node = node->next) {
    if (node != &g.permissions) {
      ++nodes;
      if (heap.BlockId(node) == 0) {
        problems.push_back("node " + std::to_string(nodes) + " of the chain is no live block");
      }
    }
    if (node->perm == nullptr) {
      if (node != &g.permissions || node->next != nullptr) {
        problems.push_back("a node without a record in the chain");
      }
      break;
    }
    ++records;
    if (heap.BlockId(node->perm) == 0) {
      problems.push_back("record " + std::to_string(records) + " is no live block");
    }
  }
  if (records > 0 && nodes != records - 1) {
    problems.push_back(std::to_string(records) + " records in " + std::to_string(nodes + 1) +
                       " nodes");
  }
  if (heap.LiveBlocks() != records + nodes) {
    problems.push_back(std::to_string(heap.LiveBlocks()) + " shared blocks live, the stack holds " +
                       std::to_string(records + nodes));
  }
  if (records == 0 && (g.hhkMouse != 0 || g.hhkKeyboard != 0)) {
    problems.push_back("a hook is installed while the stack is empty");
  }
  if (g.fUnlocked != 0 && g.fUnlocked != 1) {
    problems.push_back("fUnlocked is " + std::to_string(g.fUnlocked));
  }
  for (const std::string& v : heap.Violations()) {
    problems.push_back("shared heap: " + v);
  }
  return problems;
}

// ---- Tasks, windows and the tutor -------------------------------------------

sim::Task& Session::NewTask() {
  sim::Task& t = sys_->CreateTask("TASK" + std::to_string(tasksMade_++));
  wndProcs_[t.handle()] = sim::RegisterWndProc(
      t.owner(), "WndProc",
      [this](sim::Task& running, HWND hwnd, zev::UINT msg, zev::WPARAM wParam, zev::LPARAM lParam) {
        return WndProc(running, hwnd, msg, wParam, lParam);
      });
  return t;
}

zev::LRESULT Session::WndProc(sim::Task& running, HWND /*hwnd*/, zev::UINT /*msg*/,
                              zev::WPARAM /*wParam*/, zev::LPARAM /*lParam*/) {
  const std::vector<sim::Record>& records = sys_->recorder().records();
  const bool sent = !records.empty() && records.back().kind == sim::RecordKind::Event &&
                    records.back().event == sim::EventKind::Received &&
                    records.back().text == "sent";
  return sent ? static_cast<zev::LRESULT>(RunPlan(running)) : 0;
}

DWORD Session::RunPlan(sim::Task& in) {
  if (plans_.empty()) {
    return 0;
  }
  const Op plan = plans_.front();
  plans_.pop_front();
  for (const Op& o : plan.during) {
    if (loaded()) {
      PerformExport(in, o);
    }
  }
  return plan.values[0];
}

// Windows that came into being otherwise (a started tutor's) join the ones
// operations can name; tutors started since the last step answer by plan.
void Session::NoteNewWindows() {
  for (const auto& [hwnd, w] : sys_->windows().all()) {
    if (std::find(windows_.begin(), windows_.end(), hwnd) == windows_.end()) {
      windows_.push_back(hwnd);
    }
  }
  const auto& tutors = tutorProgram_->instances();
  for (; tutorsHooked_ < tutors.size(); ++tutorsHooked_) {
    durizuz::Tutor& tutor = *tutors[tutorsHooked_];
    tutor.OnRequest([this](durizuz::Tutor& t, const durizuz::Request& /*request*/) {
      t.SetReply(RunPlan(t.task()));
    });
  }
}

// ---- Performing an operation -----------------------------------------------

HWND Session::Window(const WindowRef& ref) const {
  switch (ref.form) {
    case WindowRef::Form::Zero:
      return 0;
    case WindowRef::Form::Created:
      return windows_.empty() ? 0 : windows_[ref.value % windows_.size()];
    case WindowRef::Form::Raw:
      return ref.value;
  }
  return 0;
}

std::optional<std::string> Session::MemoryAt(FARPTR pointer) {
  const zev::win::FarView view = sys_->memory().Resolve(pointer);
  if (view.data == nullptr) {
    return std::nullopt;
  }
  return std::string(view.data, view.size);
}

// Lays `bytes` out in a segment of the task's own, between guard bytes, as
// `place` says, and returns the far pointer the export gets.
FARPTR Session::PlaceBytes(sim::Task& task, differential::Place place, const std::string& bytes,
                           bool lesson, DWORD raw) {
  sim::Memory& memory = sys_->memory();
  auto segment = [&](std::size_t size) {
    const zev::WORD selector = memory.AllocSegment(task.owner(), size);
    std::span<zev::BYTE> all = memory.Bytes(zev::MakeFarPtr(selector, 0), size);
    std::fill(all.begin(), all.end(), kGuard);
    return selector;
  };
  switch (place) {
    case Place::Null:
      return 0;
    case Place::Raw:
      return raw;
    case Place::PastEnd: {
      const zev::WORD selector = segment(kGuardBytes);
      buffers_.push_back({selector, {}, 0, 0});
      return zev::MakeFarPtr(selector, kGuardBytes);
    }
    case Place::Freed: {
      const zev::WORD selector = segment(kGuardBytes);
      memory.FreeSegment(selector);
      return zev::MakeFarPtr(selector, 0);
    }
    case Place::Terminated:
    case Place::ToSegmentEnd:
      break;
  }
  const bool toEnd = place == Place::ToSegmentEnd;
  std::string content = bytes;
  if (toEnd && content.empty()) {
    content = "x";
  }
  if (!toEnd && lesson) {
    content.push_back('\0');
  }
  const std::size_t size = kGuardBytes + content.size() + (toEnd ? 0 : kGuardBytes);
  const zev::WORD selector = segment(size);
  const FARPTR at = zev::MakeFarPtr(selector, static_cast<zev::WORD>(kGuardBytes));
  std::span<zev::BYTE> target = memory.Bytes(at, content.size());
  std::copy(content.begin(), content.end(), target.begin());
  Buffer buffer;
  buffer.selector = selector;
  const std::span<zev::BYTE> all = memory.Bytes(zev::MakeFarPtr(selector, 0), size);
  buffer.bytes.assign(all.begin(), all.end());
  if (lesson) {  // the rewrites may change the text's characters, nothing else
    buffer.writableFrom = kGuardBytes;
    buffer.writableTo = kGuardBytes + std::min(content.find('\0'), content.size());
  }
  buffers_.push_back(std::move(buffer));
  return at;
}

DWORD Session::CallExport(sim::Task& task, zev::WORD ordinal, std::span<const Arg> args,
                          std::optional<FARPTR> memoryAt, bool mouseHookRecord) {
  const std::size_t enter = sys_->recorder().Mark();
  Capture& capture = captures_[enter];
  if (memoryAt.has_value()) {
    capture.memoryAtEntry = MemoryAt(*memoryAt);
  }
  if (mouseHookRecord) {
    const zev::win::FarView view = sys_->memory().Resolve(args[2].value);
    if (view.data != nullptr && view.size >= zev::kMouseHookStructWindowOffset + 2) {
      const auto* b = reinterpret_cast<const unsigned char*>(view.data);
      capture.mouseHookWindow = static_cast<HWND>(b[zev::kMouseHookStructWindowOffset] |
                                                  (b[zev::kMouseHookStructWindowOffset + 1] << 8U));
    }
  }
  const DWORD result = sim::CallExportArgs(task, ordinal, args);
  if (memoryAt.has_value()) {
    captures_[enter].memoryAtEnd = MemoryAt(*memoryAt);
  }
  return result;
}

void Session::PerformExport(sim::Task& task, const Op& o) {
  const auto& v = o.values;
  switch (o.kind) {
    case Kind::Push: {
      const std::array<Arg, 5> args{Word{Window(o.windows[0])}, Word{Window(o.windows[1])}, W(v[0]),
                                    W(v[1]), Dword{v[2]}};
      CallExport(task, 1, args);
      return;
    }
    case Kind::Pop:
      CallExport(task, 2, {});
      return;
    case Kind::Terminate:
      CallExport(task, 3, {});
      return;
    case Kind::MouseProc: {
      // The hook record: its window field names the target; the struct cut
      // short at the end of its segment cannot be read.
      zev::MOUSEHOOKSTRUCT16 record{10, 20, Window(o.windows[0]), 1, 0};
      std::string bytes(sizeof record, '\0');
      std::memcpy(bytes.data(), &record, sizeof record);
      if (o.place == Place::ToSegmentEnd) {
        bytes.resize(zev::kMouseHookStructWindowOffset + 1);
      }
      const FARPTR at = PlaceBytes(task, o.place, bytes, false, v[2]);
      const std::array<Arg, 3> args{W(v[0]), W(v[1]), Dword{at}};
      CallExport(task, 4, args, std::nullopt, true);
      return;
    }
    case Kind::RunLesson: {
      const FARPTR at = PlaceBytes(task, o.place, o.text, true, 0);
      const std::array<Arg, 1> args{Dword{at}};
      CallExport(task, 5, args, at);
      return;
    }
    case Kind::Initialize: {
      const std::array<Arg, 3> args{Word{Window(o.windows[0])}, W(v[0]), W(v[1])};
      CallExport(task, 6, args);
      return;
    }
    case Kind::LockKeys: {
      const std::array<Arg, 1> args{W(v[0])};
      CallExport(task, 7, args);
      return;
    }
    case Kind::Wep: {
      const std::array<Arg, 1> args{W(v[0])};
      CallExport(task, 8, args);
      return;
    }
    case Kind::LibMain: {
      const std::array<Arg, 4> args{W(v[0]), W(v[1]), W(v[2]), Dword{v[3]}};
      CallExport(task, 9, args);
      return;
    }
    case Kind::KeyProc: {
      const std::array<Arg, 3> args{W(v[0]), W(v[1]), Dword{v[2]}};
      CallExport(task, 10, args);
      return;
    }
    default:
      return;
  }
}

void Session::Perform(const Op& o, std::vector<std::string>& problems) {
  sim::Task& task = *tasks_[o.task % kTasks];
  switch (o.kind) {
    case Kind::Push:
    case Kind::Pop:
    case Kind::Terminate:
    case Kind::Initialize:
    case Kind::RunLesson:
    case Kind::LockKeys:
    case Kind::MouseProc:
    case Kind::KeyProc:
    case Kind::Wep:
    case Kind::LibMain:
      if (loaded()) {
        PerformExport(task, o);
      }
      return;
    case Kind::Fail: {
      const auto service = static_cast<sim::Service>(o.values[0] % sim::kServiceCount);
      if (!sim::CanFail(service)) {
        return;
      }
      if (o.values[2] == 0) {
        sys_->faults().FailNth(service, std::max<DWORD>(o.values[1], 1));
      } else {
        sys_->faults().FailFrom(service, std::max<DWORD>(o.values[1], 1));
      }
      return;
    }
    case Kind::ClearFaults:
      sys_->faults().ClearAll();
      return;
    case Kind::EndTask: {
      sys_->EndTask(task);
      tasks_[o.task % kTasks] = &NewTask();
      return;
    }
    case Kind::Unload:
      if (loaded()) {
        sys_->FreeLibrary(*tasks_[0], sys_->library()->instance);
      }
      return;
    case Kind::Reload:
      if (!loaded()) {
        sys_->LoadLibrary(*tasks_[0], zev::kModuleName);
      }
      return;
    case Kind::TutorPlan:
      plans_.push_back(o);
      return;
    case Kind::CreateWindow: {
      const HWND parent = Window(o.windows[0]);
      const HWND hwnd =
          sys_->CreateWindow(task, sys_->IsWindow(parent) != 0 ? parent : 0,
                             wndProcs_[task.handle()], "window#" + std::to_string(windows_.size()));
      windows_.push_back(hwnd);
      return;
    }
    case Kind::DestroyWindow:
      sys_->DestroyWindow(Window(o.windows[0]));
      return;
    case Kind::Activate: {
      const HWND hwnd = Window(o.windows[0]);
      sys_->SetActiveWindow(sys_->IsWindow(hwnd) != 0 ? hwnd : 0);
      return;
    }
    case Kind::Mouse:
    case Kind::Key:
      PerformInput(o);
      return;
    case Kind::ForeignHook: {
      auto handle = std::make_shared<zev::HHOOK>(0);
      const DWORD answer = o.values[1];
      const bool passesOn = o.values[2] != 0;
      const zev::FARPROC proc = sim::RegisterHookProc(
          task.owner(), "ForeignHook",
          [this, handle, answer, passesOn](sim::Task& /*running*/, zev::INT16 code,
                                           zev::WPARAM wParam, zev::LPARAM lParam) {
            return passesOn ? sys_->CallNextHookEx(*handle, code, wParam, lParam)
                            : static_cast<zev::LRESULT>(answer);
          });
      *handle = sys_->SetWindowsHookEx(o.values[0] != 0 ? zev::WH_MOUSE : zev::WH_KEYBOARD, proc,
                                       task.instance(), 0);
      return;
    }
    case Kind::StartedTutor:
      tutorProgram_->options().registerAtStart = o.values[0] != 0;
      return;
    case Kind::Drain:
      for (sim::Task* t : tasks_) {
        while (!t->queue().Empty()) {
          t->queue().Take();
        }
      }
      return;
  }
  problems.push_back("unknown operation");
}

void Session::PerformInput(const Op& o) {
  if (o.kind == Kind::Key) {
    constexpr std::array<sim::KeyStroke, 3> kStrokes = {sim::KeyStroke::Down, sim::KeyStroke::Up,
                                                        sim::KeyStroke::Repeat};
    sys_->Key(static_cast<zev::UINT>(o.values[0]), kStrokes[o.values[1] % kStrokes.size()],
              tasks_[1]);
    return;
  }
  const HWND target = Window(o.windows[0]);
  const sim::Window* w = sys_->windows().Find(target);
  sim::Task* owner = w == nullptr ? nullptr : sys_->FindTask(w->task);
  if (owner == nullptr) {
    return;  // nobody takes input for a window that is gone
  }
  owner->SetPeeksFirst(o.values[1] != 0);
  struct Reset {
    sim::Task& t;
    ~Reset() { t.SetPeeksFirst(false); }
  } reset{*owner};
  sys_->MouseMessage(target, static_cast<zev::UINT>(o.values[0]));
}

// ---- Reading the recording ------------------------------------------------

std::vector<model::Event> Session::Collect(std::size_t mark, std::vector<std::string>& problems) {
  const std::vector<sim::Record>& records = sys_->recorder().records();
  std::vector<model::Mark> marks;
  struct Open {
    bool service;
    std::uint16_t depth;
    DWORD result;
  };
  std::vector<Open> open;
  // A service has no closing record: what follows at its own depth or
  // shallower comes after it.
  auto closeServicesFrom = [&](std::uint16_t depth) {
    while (!open.empty() && open.back().service && open.back().depth >= depth) {
      model::Mark end{false, {}};
      end.event.result = open.back().result;
      marks.push_back(std::move(end));
      open.pop_back();
    }
  };
  // The library's reads of task memory stand among its services, where they
  // happened.
  const std::vector<sim::Read>& reads = sys_->recorder().reads();
  auto nextRead = std::find_if(reads.begin(), reads.end(),
                               [&](const sim::Read& read) { return read.at >= mark; });
  auto readsBefore = [&](std::size_t index) {
    for (; nextRead != reads.end() && nextRead->at <= index; ++nextRead) {
      closeServicesFrom(nextRead->depth);
      model::Event e;
      e.kind = model::EventKind::Service;
      e.name = std::string(sim::ReadName(nextRead->kind));
      e.args = {nextRead->pointer};
      e.result = nextRead->value;
      marks.push_back({true, std::move(e)});
      open.push_back({true, nextRead->depth, nextRead->value});
    }
  };
  // The platform puts the window of the input being decided in the
  // MOUSEHOOKSTRUCT it passes down the mouse chain.
  std::optional<HWND> inputWindow;
  std::map<DWORD, std::optional<HWND>> hookRecords;  // a task's own, by far pointer
  for (std::size_t i = mark; i < records.size(); ++i) {
    readsBefore(i);
    const sim::Record& r = records[i];
    if (r.kind == sim::RecordKind::Event) {
      if (r.event == sim::EventKind::Input && r.text == "mouse") {
        inputWindow = r.Arg16(0);
      }
      continue;
    }
    closeServicesFrom(r.depth);
    switch (r.kind) {
      case sim::RecordKind::Service:
        marks.push_back({true, ServiceEvent(r)});
        open.push_back({true, r.depth, r.result});
        break;
      case sim::RecordKind::ExportEnter: {
        model::Event e;
        e.kind = model::EventKind::Export;
        e.name = r.ordinal == 0 ? "LibEntry" : zev::ExportName(r.ordinal);
        for (std::size_t a = 0; a < r.argCount; ++a) {
          e.args.push_back(r.args[a].value);
        }
        if (auto c = captures_.find(i); c != captures_.end()) {
          e.memoryAtEntry = c->second.memoryAtEntry;
          e.mouseHookWindow = c->second.mouseHookWindow;
          if (r.ordinal == 4) {
            hookRecords[r.Arg32(2)] = c->second.mouseHookWindow;
          }
        } else if (r.ordinal == 4 && r.caller == sim::Caller::Windows) {
          const auto known = hookRecords.find(r.Arg32(2));
          e.mouseHookWindow = known != hookRecords.end() ? known->second : inputWindow;
        }
        marks.push_back({true, std::move(e)});
        open.push_back({false, r.depth, 0});
        break;
      }
      case sim::RecordKind::ExportLeave: {
        model::Mark end{false, {}};
        end.event.result = r.result;
        if (auto c = captures_.find(r.enter); c != captures_.end()) {
          end.event.memoryAtEnd = c->second.memoryAtEnd;
        }
        if (ReturnsBool(r.ordinal) && r.result > 1) {
          badBools_.push_back(std::string(zev::ExportName(r.ordinal)) + " returned " +
                              Hex(r.result));
        }
        marks.push_back(std::move(end));
        if (!open.empty()) {
          open.pop_back();
        }
        break;
      }
      case sim::RecordKind::Event:
        break;
    }
  }
  readsBefore(records.size());
  closeServicesFrom(0);
  std::string error;
  std::optional<std::vector<model::Event>> tree = model::BuildTree(std::move(marks), error);
  if (!tree.has_value()) {
    problems.push_back("the recording does not nest: " + error);
    return {};
  }
  return std::move(*tree);
}

void Session::CheckBuffers(std::vector<std::string>& problems) {
  sim::Memory& memory = sys_->memory();
  for (const Buffer& b : buffers_) {
    if (!memory.IsLive(b.selector)) {
      continue;
    }
    const std::span<zev::BYTE> now = memory.Bytes(zev::MakeFarPtr(b.selector, 0), b.bytes.size());
    for (std::size_t i = 0; i < b.bytes.size(); ++i) {
      const bool writable = i >= b.writableFrom && i < b.writableTo;
      if (!writable && now[i] != b.bytes[i]) {
        problems.push_back("the library wrote outside the caller's text, at offset " +
                           std::to_string(i) + " of its segment");
        break;
      }
    }
    memory.FreeSegment(b.selector);
  }
  buffers_.clear();
}

// ---- A step ----------------------------------------------------------------

std::vector<std::string> Session::Step(const Op& o) {
  ++steps_;
  std::vector<std::string> problems;
  captures_.clear();
  const std::size_t mark = sys_->recorder().Mark();
  try {
    Perform(o, problems);
  } catch (const sim::GeneralProtectionFault& fault) {
    problems.push_back(std::string("general protection fault: ") + fault.what());
  } catch (const std::exception& e) {
    problems.push_back(std::string("the platform failed: ") + e.what());
  }
  NoteNewWindows();
  const std::vector<model::Event> tree = Collect(mark, problems);
  replay_.ClearDivergences();
  for (const model::Event& e : tree) {
    if (e.kind == model::EventKind::Export) {
      replay_.Run(e);
    } else {
      problems.push_back("the library called " + model::Describe(e) + " outside any export");
    }
  }
  for (const std::string& d : replay_.Divergences()) {
    problems.push_back(d);
  }
  CheckBuffers(problems);
  if (loaded()) {
    const std::string difference = model::Difference(model_.Snapshot(), LibraryState());
    if (!difference.empty()) {
      problems.push_back("the state differs (expected is the model's):\n" + difference);
    }
  }
  return problems;
}

std::vector<std::string> Session::BuildStack(std::size_t count, const Op& push) {
  std::vector<std::string> problems = Step(push);
  if (!problems.empty() || count < 2) {
    return problems;
  }
  {
    const sim::RecordingPaused paused(sys_->recorder());
    for (std::size_t i = 1; i < count; ++i) {
      PerformExport(*tasks_[push.task % kTasks], push);
    }
  }
  replay_.SetGranting(true);
  model_.BuildStack(
      count - 1,
      {Window(push.windows[0]), Window(push.windows[1]), static_cast<zev::UINT>(push.values[0]),
       static_cast<zev::WPARAM>(push.values[1]), static_cast<zev::LPARAM>(push.values[2])});
  replay_.SetGranting(false);
  for (const std::string& d : replay_.Divergences()) {
    problems.push_back("building the model's stack: " + d);
  }
  replay_.ClearDivergences();
  const std::string difference = model::Difference(model_.Snapshot(), LibraryState());
  if (!difference.empty()) {
    problems.push_back("the state differs (expected is the model's):\n" + difference);
  }
  return problems;
}

std::vector<std::string> Session::Steps(std::span<const Op> ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    std::vector<std::string> problems = Step(ops[i]);
    if (!problems.empty()) {
      for (std::string& p : problems) {
        p = "step " + std::to_string(i + 1) + ", " + Describe(ops[i]) + ": " + p;
      }
      return problems;
    }
  }
  return {};
}

}  // namespace differential
