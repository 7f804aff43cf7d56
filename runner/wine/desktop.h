// Everything a run on Wine stands on: an X display (an Xvfb of its own unless
// one is given), the cached Wine prefix with its persistent
// wineserver, and a fresh folder to run in. The destructor ends every process
// the run started, also when a script stops halfway; each child also ends
// by itself should the runner die first.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

namespace runner::wine {

struct WineSetup {
  // Holds win32-test/bin, or is the test flavour's build with bin/.
  std::string build;
  std::string display;  // an X display to use; empty for an Xvfb of the run's own
  // The bitness of the script's tasks that ask for the other one (bits=):
  // their binaries are the other bitness's test flavour beside the build's
  // (FindBeside). 0 when every task is of the build's bitness.
  int otherBits = 0;
};

// Where a build folder keeps the Windows binaries of the test flavour, whose
// library reports its Windows calls: in DIR/win32-test/bin when DIR is the
// build folder (build), in DIR/bin when DIR is that Windows build itself
// (build/win32-test, or build/win64-test for the 64-bit library ZEVEZERU64.DLL,
// which runs in a 64-bit prefix); the runner's own program lies apart, among
// the test programs in tests/bin beside that bin. The shipped library is
// refused: it reports nothing, so every `expect no call` would hold. `missing`
// says which file is not there and, where it fits, what makes it; empty when
// everything is.
struct WindowsBinaries {
  std::string bin;
  std::string missing;
  int bits = 32;  // of the library and the task program
};
WindowsBinaries FindWindowsBinaries(const std::string& dir);

// The test flavour of bitness `bits` beside the one found in `run`: the two
// Windows builds stand side by side as build/win32-test and build/win64-test,
// whichever of them (or the build folder) the run was given.
WindowsBinaries FindBeside(const WindowsBinaries& run, int bits);

// What the test flavour of the Windows build gives the runner.
struct WineFiles {
  std::string library;  // bin/ZEVEZERU.DLL (bin/ZEVEZERU64.DLL)
  std::string host;     // bin/ZEVHOST.EXE (ZEVHOST64.EXE), which the library starts from its folder
  std::string task;     // tests/bin/zev_task.exe
  std::string stateAt;  // bin/ZEVEZERU.STATE: the layout of the state's mapping
};
WineFiles FilesOf(const WineSetup& setup);
WineFiles FilesIn(const WindowsBinaries& found);

// Why a run cannot start: the first thing missing (a program, a file), with
// what gets it; empty when nothing is.
std::string WhatIsMissing(const WineSetup& setup);

// True once SIGINT, SIGTERM or SIGHUP has come while a Desktop stands: the
// run then stops at the next wait, and the Desktop ends what it started.
bool Interrupted();

class Desktop {
 public:
  // Starts it all; throws std::runtime_error saying what failed. `log`
  // hears of the slow things (the one-off creation of the Wine prefix).
  Desktop(const WineSetup& setup, std::ostream& log);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return display_; }

  // Adds a variable to the environment of every later program.
  void SetVariable(const std::string& name, const std::string& value);

  // The bitness of the build's programs, and of the prefix: 64 when the
  // build or any task is 64-bit (a 64-bit prefix runs programs of both).
  int bits() const { return bits_; }
  int prefixBits() const { return prefixBits_; }

  // Starts `wine PROGRAM ARG...` (wine64 for a 64-bit program), PROGRAM being
  // a file name in the folder of its bitness (Folder), in the run folder as
  // its current folder. Returns the host process.
  pid_t Start(const std::string& program, const std::vector<std::string>& args, int bits);

  // Whether a process from Start has ended (and is reaped).
  bool Ended(pid_t pid);

  // Copies a file from a Windows build into the folder of `bits` under `as`.
  void Place(const std::string& from, const std::string& as, int bits);

  // Where the task program and DURIZUZ.EXE of a bitness lie: the run folder
  // for the build's bitness, its subfolder x64 (x86) for the other one, as
  // an installed 64-bit tutor lies in bin/x64. Both libraries and both hook
  // hosts lie in the run folder, the current folder of every program: each
  // library starts the hosts beside it, a program of the other bitness finds
  // its library in its current folder, and the library's WinExec finds the
  // DURIZUZ.EXE of the caller's bitness in the caller's own folder first.
  std::string Folder(int bits) const;

 private:
  void Stop();  // ends what was started; once
  void TakePrefix();
  void StartXvfb();
  void PreparePrefix(std::ostream& log);
  int RunWine(const std::vector<std::string>& argv);  // waits; the exit status

  WineSetup setup_;
  int bits_;                              // of the build: 32 or 64
  int prefixBits_;                        // of the prefix
  std::string loader_;                    // of the prefix's own programs: wine, or wine64
  std::vector<std::string> environment_;  // NAME=VALUE for every Wine program
  std::string display_;
  std::string prefix_;
  std::string runFolder_;
  int lock_ = -1;
  bool stopped_ = false;
  bool ownsServer_ = false;  // the prefix's wineserver is this run's to end
  pid_t xvfb_ = -1;
  pid_t server_ = -1;
  std::vector<pid_t> started_;
  struct sigaction previous_[3] = {};
};

}  // namespace runner::wine
