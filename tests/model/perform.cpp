// Performing an operation: what tasks, windows, the tutor, the user and the
// platform do, on the library in the simulated Windows.
#include <algorithm>
#include <cstring>

#include "frame/export_table.h"
#include "frame/windows_services.h"
#include "tests/model/differential.h"

namespace differential {
namespace {

using sim::Arg;
using sim::Dword;
using sim::Word;
using zev::DWORD;
using zev::FARPTR;
using zev::HWND;

// Guards go before the content and, unless the content has to end with its segment, after it as
// well. CheckBuffers compares them afterwards, so a stray write next to the text shows up.
constexpr std::size_t kGuardBytes = 16;
// Not zero, so a guard byte can never pass for the NUL that ends a text.
constexpr zev::BYTE kGuard = 0xA5;

// Keeps the low 16 bits, so an operation may carry any 32-bit value: 0x12345 is passed as 0x2345.
Word W(DWORD v) { return Word{static_cast<zev::WORD>(v & 0xFFFFU)}; }

}  // namespace

// ---- Tasks, windows and the tutor -------------------------------------------

sim::Task& Session::NewTask() {
  // The counter only goes up, so a task that replaces an ended one gets a name of its own.
  sim::Task& t = sys_->CreateTask("TASK" + std::to_string(tasksMade_++));
  // Kept by task handle, since CreateWindow looks the procedure up by the handle of the task that
  // is to own the window. The lambda holds `this`, so the session must outlive the windows that
  // use it.
  wndProcs_[t.handle()] = sim::RegisterWndProc(
      t.owner(), "WndProc",
      [this](sim::Task& running, HWND hwnd, zev::UINT msg, zev::WPARAM wParam, zev::LPARAM lParam) {
        return WndProc(running, hwnd, msg, wParam, lParam);
      });
  return t;
}

// Answers a sent message with the next plan and any other message with 0. The arguments do not
// tell how a message came, so the recorder is asked instead.
zev::LRESULT Session::WndProc(sim::Task& running, HWND /*hwnd*/, zev::UINT /*msg*/,
                              zev::WPARAM /*wParam*/, zev::LPARAM /*lParam*/) {
  // The newest record has to be the arrival of this very message. The test therefore comes before
  // RunPlan, whose operations add records of their own.
  const std::vector<sim::Record>& records = sys_->recorder().records();
  const bool sent = !records.empty() && records.back().kind == sim::RecordKind::Event &&
                    records.back().event == sim::EventKind::Received &&
                    records.back().text == "sent";
  return sent ? static_cast<zev::LRESULT>(RunPlan(running)) : 0;
}

// Uses up one plan per request, oldest first, and returns its values[0] as the reply. A request
// that finds no plan left gets 0 and does nothing else.
DWORD Session::RunPlan(sim::Task& in) {
  if (plans_.empty()) {
    return 0;
  }
  // Copied and removed before its operations run. One of them may cause another request, which
  // enters RunPlan again and must find the next plan at the front, not this one.
  const Op plan = plans_.front();
  plans_.pop_front();
  for (const Op& o : plan.during) {
    PerformDuring(in, o);
  }
  return plan.values[0];
}

// What the tutor does while it handles a request, in its own task and as a
// correct program may: it frees only a use of the library it holds, and not
// the last while the request's call is in the library; it takes input only
// for its own windows (the caller, waiting in SendMessage, takes none).
void Session::PerformDuring(sim::Task& in, const Op& o) {
  // Stays true only for an operation that was carried out, so that figures_.reentrant does not
  // count the refused ones.
  bool done = true;
  switch (o.kind) {
    case Kind::DestroyWindow:
      sys_->DestroyWindow(Window(o.windows[0]));
      break;
    case Kind::EndTask:
      // The task that ends is the one running the plan; the slot named in the operation plays no
      // part here.
      sys_->ExitTask(in);
      break;
    case Kind::Free: {
      // A task that is in no slot, such as a started tutor's, yields tasks_.size(). The bound must
      // therefore be tested before uses_ is indexed.
      const std::size_t slot = SlotOf(in);
      // With a usage of 2 the free goes ahead and leaves 1; with a usage of 1 it is refused,
      // because the library would be unloaded under the call that is still running in it.
      done = loaded() && slot < kTasks && uses_[slot] > 0 && sys_->library()->usage > 1;
      if (done) {
        FreeUse(slot);
      }
      break;
    }
    case Kind::Mouse: {
      const sim::Window* w = sys_->windows().Find(Window(o.windows[0]));
      done = w != nullptr && w->task == in.handle();
      if (done) {
        PerformInput(o, in);
      }
      break;
    }
    case Kind::Key: {
      const sim::Window* w = sys_->windows().Find(sys_->GetActiveWindow());
      // With no active window the key goes to the task handed to PerformInput, which is this one,
      // so that case is allowed too.
      done = w == nullptr || w->task == in.handle();
      if (done) {
        PerformInput(o, in);
      }
      break;
    }
    default:
      // An earlier operation of the same plan, or one nested in it, may have changed what is
      // loaded, so this is asked anew for each export.
      done = loaded();
      if (done) {
        PerformExport(in, o);
      }
      break;
  }
  if (done) {
    ++figures_.reentrant[std::string(KindName(o.kind))];
  }
}

// Windows that came into being otherwise (a started tutor's) join the ones
// operations can name; tutors started since the last step answer by plan.
void Session::NoteNewWindows() {
  // New handles are appended, which keeps the positions of the known ones. Destroyed windows are
  // not dropped here, so later operations can still name a window that is gone.
  for (const auto& [hwnd, w] : sys_->windows().all()) {
    if (std::find(windows_.begin(), windows_.end(), hwnd) == windows_.end()) {
      windows_.push_back(hwnd);
    }
  }
  const auto& tutors = tutorProgram_->instances();
  // The counter is kept between calls, so each tutor gets its handler once, however often this
  // runs.
  for (; tutorsHooked_ < tutors.size(); ++tutorsHooked_) {
    durizuz::Tutor& tutor = *tutors[tutorsHooked_];
    tutor.OnRequest([this](durizuz::Tutor& t, const durizuz::Request& /*request*/) {
      t.SetReply(RunPlan(t.task()));
    });
  }
}

// ---- The library's uses ----------------------------------------------------

std::size_t Session::SlotOf(const sim::Task& task) const {
  // For a task in no slot, find returns the end and the result is tasks_.size(); callers must
  // check it before using it as an index.
  const auto it = std::find(tasks_.begin(), tasks_.end(), &task);
  return static_cast<std::size_t>(it - tasks_.begin());
}

void Session::LoadUse(std::size_t slot) {
  // LoadLibrary in 16-bit Windows returns an error code below 32 when it fails. A failed load must
  // not count as a use, or the slot could later free one it never got.
  if (sys_->LoadLibrary(*tasks_[slot], zev::kModuleName) >= 32) {
    ++uses_[slot];
    NoteUses();
  }
}

// The library must be loaded and the slot must hold a use: the count is unsigned and would wrap
// below zero. Both callers check this first.
void Session::FreeUse(std::size_t slot) {
  sys_->FreeLibrary(*tasks_[slot], sys_->library()->instance);
  --uses_[slot];
  // Asked after the free, since only then is it known whether that use was the last.
  if (loaded()) {
    ++figures_.freesLeavingItLoaded;
  } else {
    ++figures_.lastFrees;
  }
}

// Called after a successful load, so the library is there to be asked. The loader's usage also
// includes uses left by ended tasks, which uses_ no longer shows.
void Session::NoteUses() {
  figures_.mostUses = std::max<std::size_t>(figures_.mostUses, sys_->library()->usage);
  // Counts slots, not uses: one slot with 2 uses and another with 0 make one holder.
  const auto holding = static_cast<std::size_t>(
      std::count_if(uses_.begin(), uses_.end(), [](std::size_t n) { return n > 0; }));
  figures_.mostTasksHoldingUses = std::max(figures_.mostTasksHoldingUses, holding);
}

// A slot whose task has ended gets a new one. The ended task's uses stay
// counted by the loader, as Windows keeps them; only an Unload frees them.
void Session::ReplaceEndedTasks() {
  for (std::size_t slot = 0; slot < kTasks; ++slot) {
    if (!tasks_[slot]->alive()) {
      // The new task has loaded nothing. Without the reset it could free uses that the ended task
      // took.
      uses_[slot] = 0;
      tasks_[slot] = &NewTask();
    }
  }
}

// ---- Performing an operation -----------------------------------------------

HWND Session::Window(const WindowRef& ref) const {
  // A Created reference wraps round the known windows, so any value names one if there are any: 7
  // with three windows gives index 1. A Raw value passes unchecked and need not be a window.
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

// Copies the whole view from the pointer on, NULs included. A pointer that does not resolve gives
// nullopt, which stays distinct from an empty string.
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
    // The guard value fills the whole segment first; content is then written over the middle, and
    // what is left around it serves as guard.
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
      // The pointer has a live selector but an offset of 16 in a 16-byte segment. With no bytes
      // listed, CheckBuffers compares nothing here but still frees the segment.
      buffers_.push_back({selector, {}, 0, 0});
      return zev::MakeFarPtr(selector, kGuardBytes);
    }
    case Place::Freed: {
      // The selector is already dead when the export gets it. It is not added to buffers_, as
      // there is nothing left to compare or free.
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
  // Empty content at the segment's end would put the pointer just past it, which is the PastEnd
  // case. One character keeps the two apart.
  if (toEnd && content.empty()) {
    content = "x";
  }
  // Only a Terminated lesson gets its NUL here. One placed at the segment's end goes without, so a
  // reader looking for the end would run off the segment.
  if (!toEnd && lesson) {
    content.push_back('\0');
  }
  // A five-character Terminated lesson takes 16 + 6 + 16 = 38 bytes; placed at the segment's end
  // it takes 16 + 5 = 21.
  const std::size_t size = kGuardBytes + content.size() + (toEnd ? 0 : kGuardBytes);
  const zev::WORD selector = segment(size);
  const FARPTR at = zev::MakeFarPtr(selector, static_cast<zev::WORD>(kGuardBytes));
  std::span<zev::BYTE> target = memory.Bytes(at, content.size());
  std::copy(content.begin(), content.end(), target.begin());
  Buffer buffer;
  buffer.selector = selector;
  // Taken after the content is in place and covering the whole segment, so this is exactly what
  // the library finds at entry.
  const std::span<zev::BYTE> all = memory.Bytes(zev::MakeFarPtr(selector, 0), size);
  buffer.bytes.assign(all.begin(), all.end());
  if (lesson) {  // the rewrites may change the text's characters, nothing else
    buffer.writableFrom = kGuardBytes;
    // The range ends before the first NUL, so the terminator counts as protected: for "AB" it is
    // offsets 16 and 17. Without a NUL, find gives npos and min makes it the content's length.
    buffer.writableTo = kGuardBytes + std::min(content.find('\0'), content.size());
  }
  buffers_.push_back(std::move(buffer));
  return at;
}

DWORD Session::CallExport(sim::Task& task, zev::WORD ordinal, std::span<const Arg> args,
                          std::optional<FARPTR> memoryAt, bool mouseHookRecord) {
  // This is the index that the export's enter record will get, and Collect finds the capture by
  // it. Nothing may be recorded between here and the call.
  const std::size_t enter = sys_->recorder().Mark();
  Capture& capture = captures_[enter];
  if (memoryAt.has_value()) {
    capture.memoryAtEntry = MemoryAt(*memoryAt);
  }
  // Read before the call, while the record is as the caller left it. Only callers passing three
  // arguments may ask for this; if the record cannot be read, the window stays unset.
  if (HWND hwnd = 0;
      mouseHookRecord && zev::win::MouseHookWindow16(sys_->memory().Resolve(args[2].value), hwnd)) {
    capture.mouseHookWindow = hwnd;
  }
  const DWORD result = sim::CallExportArgs(task, ordinal, args);
  // Looked up again by index, since operations performed during the export may have come through
  // here and added captures.
  if (memoryAt.has_value()) {
    captures_[enter].memoryAtEnd = MemoryAt(*memoryAt);
  }
  return result;
}

// Perform and PerformDuring share this, and both check first that the library is loaded. Values
// meant for 16-bit parameters go through W, those for 32-bit ones pass whole.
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
        // Leaves one byte of the two-byte window field inside the segment, so a read of that field
        // runs over the end.
        bytes.resize(zev::kMouseHookStructWindowOffset + 1);
      }
      // Passed as no lesson, so no byte of the record is writable and any change to it is
      // reported.
      const FARPTR at = PlaceBytes(task, o.place, bytes, false, v[2]);
      const std::array<Arg, 3> args{W(v[0]), W(v[1]), Dword{at}};
      CallExport(task, 4, args, std::nullopt, true);
      return;
    }
    case Kind::RunLesson: {
      const FARPTR at = PlaceBytes(task, o.place, o.text, true, 0);
      const std::array<Arg, 1> args{Dword{at}};
      // The same pointer is the argument and the place to capture, so the text is kept as it was
      // before and after the export.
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
      // Export operations are skipped while the library is unloaded, so a sequence may hold them
      // after an Unload or a last Free.
      if (loaded()) {
        PerformExport(task, o);
      }
      return;
    case Kind::Fail: {
      const auto service = static_cast<sim::Service>(o.values[0] % sim::kServiceCount);
      // The remainder always names a service, but some cannot fail; for those the operation does
      // nothing.
      if (!sim::CanFail(service)) {
        return;
      }
      if (o.values[2] == 0) {
        // A count of 0 is raised to 1, the first call. values[2] chooses between that one call and
        // all from it on.
        sys_->faults().FailNth(service, std::max<DWORD>(o.values[1], 1));
      } else {
        sys_->faults().FailFrom(service, std::max<DWORD>(o.values[1], 1));
      }
      return;
    }
    case Kind::ClearFaults:
      sys_->faults().ClearAll();
      return;
    case Kind::EndTask:
      sys_->EndTask(task);  // the slot gets a new task after the step
      return;
    case Kind::Unload:
      // Uses left by ended tasks belong to no slot, so the loop goes by the loader's state rather
      // than by uses_.
      while (loaded()) {
        sys_->FreeLibrary(*tasks_[0], sys_->library()->instance);
        ++figures_.lastFrees;
      }
      uses_ = {};
      return;
    case Kind::Reload:
      if (!loaded()) {
        LoadUse(0);
      }
      return;
    case Kind::Load:
      LoadUse(o.task % kTasks);
      return;
    case Kind::Free:
      // Unlike a free during a request, this one may be the last, as no export of this operation
      // is running.
      if (loaded() && uses_[o.task % kTasks] > 0) {
        FreeUse(o.task % kTasks);
      }
      return;
    case Kind::TutorPlan:
      // Only queued: RunPlan takes it when a later request arrives.
      plans_.push_back(o);
      return;
    case Kind::CreateWindow: {
      const HWND parent = Window(o.windows[0]);
      // A parent that is gone or was never a window becomes 0, so the window is created without
      // one.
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
      // The task in slot 1 gets the keys while no window is active.
      PerformInput(o, *tasks_[1]);
      return;
    case Kind::ForeignHook: {
      // The procedure must be registered before the hook is set, yet needs the handle that setting
      // it returns. The shared value is filled in afterwards and read when the hook is called.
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
                                       task.instance(), o.values[3] != 0 ? task.handle() : 0);
      return;
    }
    case Kind::StartedTutor:
      tutorProgram_->options().registerAtStart = o.values[0] != 0;
      return;
    case Kind::Drain:
      for (sim::Task* t : tasks_) {
        // Messages are taken and dropped without being dispatched, so no window procedure runs and
        // no plan is used up.
        while (!t->queue().Empty()) {
          t->queue().Take();
        }
      }
      return;
  }
  problems.push_back("unknown operation");
}

void Session::PerformInput(const Op& o, sim::Task& keysWithoutActiveWindow) {
  if (o.kind == Kind::Key) {
    constexpr std::array<sim::KeyStroke, 3> kStrokes = {sim::KeyStroke::Down, sim::KeyStroke::Up,
                                                        sim::KeyStroke::Repeat};
    // The remainder keeps the index in range: 0 is Down, 1 Up, 2 Repeat, and 3 is Down again.
    sys_->Key(static_cast<zev::UINT>(o.values[0]), kStrokes[o.values[1] % kStrokes.size()],
              &keysWithoutActiveWindow);
    return;
  }
  const HWND target = Window(o.windows[0]);
  const sim::Window* w = sys_->windows().Find(target);
  sim::Task* owner = w == nullptr ? nullptr : sys_->FindTask(w->task);
  if (owner == nullptr) {
    return;  // nobody takes input for a window that is gone
  }
  owner->SetPeeksFirst(o.values[1] != 0);
  // Resets the flag on every way out, so the setting holds for this one message and does not leak
  // into later ones.
  struct Reset {
    sim::Task& t;
    ~Reset() { t.SetPeeksFirst(false); }
  } reset{*owner};
  sys_->MouseMessage(target, static_cast<zev::UINT>(o.values[0]));
}

}  // namespace differential
