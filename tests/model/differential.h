// The differential driver: runs operations on the library loaded into the
// simulated Windows and on the reference model, and after every step compares
// the results, the Windows calls with their arguments in order (notifications
// posted among them), the allocations, the caller's memory and the state.
//
// The model is fed from the recording: each export invocation the library
// received (from a task, from Windows at load and unload, from a hook chain,
// from the tutor while it handles a lesson request) is replayed into it, and
// its Windows calls are answered with the library's recorded results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "programs/durizuz/durizuz.h"
#include "simulated/system.h"
#include "tests/model/model.h"
#include "tests/model/ops.h"
#include "tests/model/replay.h"
#include "tests/model/trace.h"

namespace differential {

struct Figures {
  std::size_t steps = 0;
  std::size_t invocations = 0;       // export invocations replayed into the model
  std::size_t servicesCompared = 0;  // Windows calls and reads compared
  std::uint64_t faultsInjected = 0;  // service calls the platform made fail
  // How far the runs reached.
  std::size_t deepestStack = 0;                  // records on the library's stack
  std::size_t mostUses = 0;                      // uses of the library at once
  std::size_t mostTasksHoldingUses = 0;          // tasks holding a use at once
  std::size_t freesLeavingItLoaded = 0;          // frees after which another use kept it
  std::size_t lastFrees = 0;                     // frees that ran WEP and unloaded it
  std::map<std::string, std::size_t> reentrant;  // what tutors did during a request
  std::set<std::size_t> messageLengths;  // lesson lengths (rewritten) sent to a tutor window
  std::set<std::size_t> startLengths;    // ... formatted, or refused, for a start

  void Add(const Figures& other);
};

class Session {
 public:
  // A fresh simulated Windows with three tasks; the first loads the library
  // unless `load` is false (then a Reload step loads it).
  explicit Session(bool load = true);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One operation on both, then the comparison. Returns what differs, empty
  // when library and model agree.
  std::vector<std::string> Step(const Op& op);
  // Every operation in turn; stops at the first step that differs and
  // returns its differences, each naming the step and the operation.
  std::vector<std::string> Steps(std::span<const Op> ops);

  // A stack of `count` records of `push`: the first push is a step, the
  // others are made on both sides without a recording (the library through
  // its export, the model building its chain), so that a stack of 65536
  // records takes linear time. Returns the first step's differences.
  std::vector<std::string> BuildStack(std::size_t count, const Op& push);

  // What must hold after any step, whatever failed: the chain of the stack
  // is well formed, every live shared block is a record or a node of it, and
  // an empty stack keeps no hook.
  std::vector<std::string> Invariants() const;

  bool loaded() const;
  sim::System& sys() { return *sys_; }
  sim::Task& task(std::size_t i) { return *tasks_.at(i); }
  const model::Library& model() const { return model_; }
  // DURIZUZ.EXE as WinExec starts it; by default a started tutor registers.
  durizuz::Program& tutorProgram() { return *tutorProgram_; }
  model::State LibraryState() const;
  Figures figures() const;
  // Results of BOOL exports seen so far that were neither 0 nor 1.
  const std::vector<std::string>& badBools() const { return badBools_; }

 private:
  struct Capture {
    std::optional<std::string> memoryAtEntry;
    std::optional<std::string> memoryAtEnd;
    std::optional<zev::HWND> mouseHookWindow;
  };
  // A segment the driver made for one step's buffer, and what it held.
  struct Buffer {
    zev::WORD selector = 0;
    std::vector<zev::BYTE> bytes;
    std::size_t writableFrom = 0;  // the lesson text's characters may change
    std::size_t writableTo = 0;
  };

  sim::Task& NewTask();
  // The window procedure of every window the operations create: a lesson
  // request (a message sent while the library is in SendMessage) runs the
  // next plan; everything else gets 0.
  zev::LRESULT WndProc(sim::Task& running, zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam,
                       zev::LPARAM lParam);
  zev::DWORD RunPlan(sim::Task& in);
  void NoteNewWindows();
  void Perform(const Op& op, std::vector<std::string>& problems);
  void PerformDuring(sim::Task& in, const Op& op);
  void PerformInput(const Op& op, sim::Task& keysWithoutActiveWindow);
  std::size_t SlotOf(const sim::Task& task) const;  // kTasks when none
  void LoadUse(std::size_t slot);
  void FreeUse(std::size_t slot);
  void NoteUses();
  void ReplaceEndedTasks();
  void NoteLessons(const std::vector<model::Event>& events);
  zev::DWORD CallExport(sim::Task& task, zev::WORD ordinal, std::span<const sim::Arg> args,
                        std::optional<zev::FARPTR> memoryAt = std::nullopt,
                        bool mouseHookRecord = false);
  void PerformExport(sim::Task& task, const Op& op);
  zev::HWND Window(const WindowRef& ref) const;
  zev::FARPTR PlaceBytes(sim::Task& task, differential::Place place, const std::string& bytes,
                         bool lesson, zev::DWORD raw);
  std::optional<std::string> MemoryAt(zev::FARPTR pointer);
  std::vector<model::Event> Collect(std::size_t mark, std::vector<std::string>& problems);
  void CheckBuffers(std::vector<std::string>& problems);
  // The model's state against the library's: one problem when they differ.
  void CompareStates(std::vector<std::string>& problems) const;

  sim::System* sys_;
  std::array<sim::Task*, kTasks> tasks_{};
  std::array<std::size_t, kTasks> uses_{};       // uses of the library each slot's task holds
  std::map<zev::HTASK, zev::FARPROC> wndProcs_;  // each task's copy of WndProc
  std::size_t tasksMade_ = 0;
  std::vector<zev::HWND> windows_;                  // every window created, alive or not
  std::deque<Op> plans_;                            // what the tutor does at the next requests
  std::shared_ptr<durizuz::Program> tutorProgram_;  // what WinExec starts
  std::size_t tutorsHooked_ = 0;
  model::Replay replay_;
  model::Library model_{replay_};
  std::map<std::size_t, Capture> captures_;  // by the record index of the invocation
  std::vector<Buffer> buffers_;
  std::vector<std::string> badBools_;
  std::size_t steps_ = 0;
  Figures figures_;
};

}  // namespace differential
