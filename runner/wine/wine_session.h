// The parts of a run on Wine, shared by wine_session.cpp (the steps, the
// blocks and the expectations), wine_world.cpp (tasks, windows, programs and
// what the processes reported) and wine_input.cpp (the user's input).
//
// Each task is a process of the task program; each step is carried out
// through it or through the X server, then the processes are asked to empty
// their queues, and what they all reported is put in the order of their
// common clock. That becomes the step's rows on the timeline (the same
// records and formatting as on the simulated Windows) and the observations
// its expectations are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/compare/observations.h"
#include "runner/report/name_book.h"
#include "runner/report/timeline.h"
#include "runner/script/script.h"
#include "runner/script/step_walk.h"
#include "runner/simulated/session.h"
#include "runner/wine/desktop.h"
#include "runner/wine/processes.h"
#include "runner/wine/step_reports.h"
#include "runner/wine/wine_checks.h"
#include "runner/wine/wine_run.h"
#include "runner/wine/x_input.h"

namespace runner::wine {

// A step that cannot be carried out; the run stops there.
struct StepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WineSession {
 public:
  WineSession(const Script& script, std::span<RowSink* const> sinks, const WineSetup& setup,
              const TaskMemory& memory, Observations* observations);
  RunResult Run();
  // What the steps cost: counts and waits (the times of the phases are the caller's).
  void CountCosts(WineCosts& costs) const;

 private:
  template <class S>
  friend void runner::RunSessionSteps(S& s, std::size_t begin, std::size_t end);
  using Armed = ArmedBlock;
  // A level of running, and on Wine where its block runs.
  struct Level : BlockLevel {
    std::size_t process = 0;  // the tutor's, in a block
    std::size_t depth = 0;    // where its rows stand on the timeline
  };
  // What the step running has made so far, which a block saves and restores.
  struct Running {
    const Step* step = nullptr;
    std::size_t rowsFrom = 0;  // its rows in the step's assembler
    bool moves = false;        // it moves the mouse on purpose
    CallMade call;             // the script's last call
  };

  // Where top-level windows go: a grid of cells on the 1280x1024 screen.
  static constexpr int kCellWidth = 256;
  static constexpr int kCellHeight = 256;
  static constexpr int kColumns = 5;
  static constexpr int kCells = 20;
  static constexpr int kCellMargin = 6;

  // ---- wine_session.cpp ----------------------------------------------------------
  void RunSteps(std::size_t begin, std::size_t end);
  void Perform(const Step& step);
  void SettleAfter(const Action& action, std::uint64_t callActivity);
  void ServeRequest(std::size_t process);
  void RunBlock(const Armed& armed, std::size_t process);
  void FailUnserved(int line);
  std::size_t RowDepth() const;
  std::size_t Now() const { return records_.size(); }
  StateFields ReadState();
  void Check(const Step& step, const Expect& e);
  void Fail(int line, std::string_view kind, const std::string& message);

  std::string Do(const Library& s);
  std::uint64_t DoCall(const Call& s);  // the activity its process answered with
  const FarBytes* NextReached(std::size_t arg, bool quoted, std::uint32_t pointer);
  std::string FarArg(std::size_t arg, std::uint32_t pointer);
  std::string PlacedArg(std::size_t arg, const std::string& text);
  std::string Do(const Activate& s);  // wine_input.cpp
  std::string Do(const Mouse& s);
  std::string Do(const Key& s);
  std::string Do(const Fault& s);     // wine_calls.cpp
  void SetPlan(std::size_t process);  // the plan made while no task ran, once one does
  // Says once, at its first call from record `from` on, how the Win32
  // library carries out a service whose Win32 call takes what the 16-bit one
  // does not.
  void NoteWin32Calls(std::size_t from);
  // Refused before the run (SimulatedOnly); a script that reaches here was not checked.
  std::string Do(const Queue& s);
  std::string Do(const Say& /*unused*/) { return {}; }
  std::string Do(const Repeat& /*unused*/) { return {}; }     // run as a block
  std::string Do(const OnRequest& /*unused*/) { return {}; }  // armed, run in a request
  std::string Do(const Expect& /*unused*/) { return {}; }

  // ---- wine_input.cpp ------------------------------------------------------------
  void AwaitInput(const char* device, unsigned events, bool move);
  void Focus(std::uintptr_t xWindow);

  // ---- wine_world.cpp ------------------------------------------------------------
  std::string Do(const NewTask& s);
  std::string Do(const NewWindow& s);
  std::string Do(const NewProgram& s);
  std::string Do(const Destroy& s);
  std::string Do(const End& s);
  int TakeCell();
  void FreeCell(zev::HWND hwnd);
  static std::string Placement(int cell);
  void Bind(WindowId w, zev::HWND hwnd, std::size_t process, const std::string& name,
            std::size_t from);
  Processes::ProgramStart OnProgram(std::string_view commandLine);
  std::size_t LiveTask(TaskId id) const;
  std::size_t AnyTask() const;  // a process that can take a command now
  zev::HWND Handle(WindowId id) const;
  zev::HWND LiveHandle(WindowId id) const;
  // Takes what the processes reported into the step's records: the windows
  // and programs that came and went first, then the rows.
  void Absorb();
  void MarkGone(zev::HWND hwnd);

  const Script& script_;
  const TaskMemory& memory_;      // what raw far pointers reached on the simulated Windows
  std::size_t reached_ = 0;       // the next of them
  std::uint32_t farPointer_ = 0;  // the last call's raw far pointer
  std::string farAsked_;          // and the bytes it reached on the simulated Windows
  Observations* observations_;
  Desktop desktop_;
  XInput x_;
  Processes processes_;
  // The Windows binaries of each bitness of the run: the build's first, and
  // the other one's when a task asks for it (bits=).
  struct Build {
    int bits = 32;
    WineFiles files;
    std::string stateAddress;  // the layout of the state its library publishes
  };
  std::vector<Build> builds_;
  const Build& BuildOf(int bits) const;
  int BitsOf(TaskId task) const;  // the bitness a task's program runs with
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
  std::set<int> buttonsDown_;                   // on the X server, by Button
  std::map<int, std::pair<WindowId, Area>> pressedOver_;  // where each of them went down
  std::set<zev::WORD> keysDown_;                          // ... and keys
  const NewProgram* program_ = nullptr;
  unsigned instances_ = 0;
  std::size_t named_ = 0;  // the processes named on the timeline so far
  unsigned long actions_ = 0;
  unsigned uses_ = 0;  // loads less unloads, as the simulated Windows counts them
  static constexpr std::uintptr_t kFocusUnknown = ~std::uintptr_t{0};
  std::uintptr_t focus_ = kFocusUnknown;  // the X window last given the focus

  std::vector<sim::Record> records_;        // everything the run showed, for the timeline
  std::optional<StepAssembler> assembler_;  // of the top-level step running
  std::vector<Level> levels_;
  std::size_t topOffset_ = 0;  // how much deeper the top-level step's records are shown
  Running running_;
  StepObservations step_;                // what the last step that made something happen showed
  std::optional<std::string> lastText_;  // the last call's text after it
  const Step* current_ = nullptr;        // the innermost step running
  std::set<sim::Service> noted_;         // the services whose Win32 call has been told
  std::vector<std::string> planned_;     // fail and clear commands for the first task
};

}  // namespace runner::wine
