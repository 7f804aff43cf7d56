// zevezeru_run's command line, the script it reads and the files it writes.
//
// Each option is one row of a table: its name, the value it takes and what it
// does; the usage text is made from the same table.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

struct CommandLine {
  bool help = false;
  bool quiet = false;              // print only what failed
  bool heapCalls = false;          // show the shared-heap calls too
  std::optional<std::string> svg;  // draw the timeline into this file
  std::string on = "sim";          // where the script runs: sim, wine or both
  std::string display;             // the X display for Wine; empty for an Xvfb of the run's own
  std::string wineBuild;  // the build folder or the Windows build; empty for the runner's own
  bool costs = false;     // say what the run on Wine cost
  std::string script;
};

struct CommandLineOption {
  std::string_view name;   // "--svg"
  std::string_view value;  // "FILE", or empty for a switch
  std::string_view help;
  void (*set)(CommandLine& line, std::string_view value);
};

inline constexpr std::array<CommandLineOption, 8> kCommandLineOptions = {{
    {"--quiet", "", "print only what failed",
     [](CommandLine& c, std::string_view /*unused*/) { c.quiet = true; }},
    {"--heap", "", "show the library's shared-heap calls on the timeline",
     [](CommandLine& c, std::string_view /*unused*/) { c.heapCalls = true; }},
    {"--svg", "FILE", "draw the timeline as a sequence diagram into FILE",
     [](CommandLine& c, std::string_view value) { c.svg = std::string(value); }},
    {"--on", "sim|wine|both",
     "where the script runs: the simulated Windows (the default), Wine with the real "
     "ZEVEZERU.DLL, or both, compared",
     [](CommandLine& c, std::string_view value) { c.on = std::string(value); }},
    {"--display", ":N", "the X display for Wine (default: an Xvfb of the run's own)",
     [](CommandLine& c, std::string_view value) { c.display = std::string(value); }},
    {"--wine-build", "DIR",
     "the build folder with win32-test/bin (build), or the test flavour's Windows build itself "
     "(build/win32-test, or build/win64-test for 64-bit tasks); its wine-prefix is kept there "
     "(default: the build folder this runner was built in); tasks of the other bitness "
     "(bits=) take the other build beside it",
     [](CommandLine& c, std::string_view value) { c.wineBuild = std::string(value); }},
    {"--costs", "",
     "after a run on Wine, say on standard error where its time went: the steps, the commands "
     "and syncs they sent, the waits, the runner, Wine's start and end",
     [](CommandLine& c, std::string_view /*unused*/) { c.costs = true; }},
    {"--help", "", "print this and exit",
     [](CommandLine& c, std::string_view /*unused*/) { c.help = true; }},
}};

// The command line, or what is wrong with it ("unknown option '--x'").
struct ParsedCommandLine {
  CommandLine line;
  std::string error;
};
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args);
std::string Usage();

// The whole file, or why it cannot be read ("no such file", the system's
// reason otherwise).
struct FileText {
  std::string text;
  std::string error;
};
FileText ReadFile(const std::string& path);

// An output on a file descriptor that remembers why a write failed.
// `owned`: it closes the descriptor when it finishes.
class FdOutput : public std::streambuf {
 public:
  FdOutput(int fd, bool owned);
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;
  ~FdOutput() override;

  // Writes what is buffered (and closes an owned descriptor); false, with
  // error() set, when a write failed at any time.
  bool Finish();
  const std::string& error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  int fd_;
  bool owned_;
  std::string error_;
  std::vector<char> buffer_;
};

// A file descriptor for writing `path`, or -1 with the reason in `error`.
int OpenForWriting(const std::string& path, std::string& error);

}  // namespace runner
