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
  // Holds win32-test/bin, or is the test flavour's build with bin/; and wine-prefix.
  std::string build;
  std::string display;  // an X display to use; empty for an Xvfb of the run's own
};

// Where a build folder keeps the Windows binaries of the test flavour, whose
// library reports its Windows calls: in DIR/win32-test/bin when DIR is the
// build folder (build), in DIR/bin when DIR is that Windows build itself
// (build/win32-test, or build/win64-test for the 64-bit library ZEVEZERU64.DLL,
// which runs in a 64-bit prefix). The shipped library is refused: it reports
// nothing, so every `expect no call` would hold. `missing` says which file is
// not there and, where it fits, what makes it; empty when everything is.
struct WindowsBinaries {
  std::string bin;
  std::string missing;
  int bits = 32;  // of the library and the task program
};
WindowsBinaries FindWindowsBinaries(const std::string& dir);

// What the test flavour of the Windows build gives the runner.
struct WineFiles {
  std::string library;  // ZEVEZERU.DLL (ZEVEZERU64.DLL)
  std::string host;     // ZEVHOST.EXE (ZEVHOST64.EXE), which the library starts from its folder
  std::string task;     // zev_task.exe
  std::string stateAt;  // ZEVEZERU.STATE: the layout of the state's mapping
};
WineFiles FilesOf(const WineSetup& setup);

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

  // Starts `wine PROGRAM ARG...` (wine64 for a 64-bit build) in the run
  // folder; PROGRAM is a file name there. Returns the host process.
  pid_t Start(const std::string& program, const std::vector<std::string>& args);

  // Whether a process from Start has ended (and is reaped).
  bool Ended(pid_t pid);

  // Copies a file from the Windows build into the run folder under `as`.
  void Place(const std::string& from, const std::string& as);

 private:
  void Stop();  // ends what was started; once
  void TakePrefix();
  void StartXvfb();
  void PreparePrefix(std::ostream& log);
  int RunWine(const std::vector<std::string>& argv);  // waits; the exit status

  WineSetup setup_;
  int bits_;                              // of the build: 32 or 64
  std::string loader_;                    // wine, or the 64-bit loader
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
