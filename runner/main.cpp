// zevezeru_run: runs a session script on the simulated Windows, on Wine, or on
// both, and prints its timeline.
//
//   zevezeru_run [--on sim|wine|both] [--quiet] [--heap] [--display :N]
//                [--wine-build DIR] SCRIPT
//
// Exit status: 0 when every expectation held (and, with --on both, the two
// platforms agree), 1 when one failed or they differ, 2 for a script that
// cannot be read or run.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "runner/observations.h"
#include "runner/parser.h"
#include "runner/session.h"
#include "runner/wine/sim_only.h"
#include "runner/wine/wine_run.h"

namespace {

// Also the status of an --on both run in which either platform reports an error, so that a broken
// run is told apart from a difference, which exits with 1.
constexpr int kUsageError = 2;

// Hands back the status so that main can write "return Usage();" wherever the command line is
// wrong.
int Usage() {
  std::cerr << "usage: zevezeru_run [--on sim|wine|both] [--quiet] [--heap] [--display :N]\n"
               "                    [--wine-build DIR] SCRIPT\n"
               "  --on          where the script runs: the simulated Windows (the default), Wine\n"
               "                with the real ZEVEZERU.DLL, or both, comparing what they show\n"
               "  --quiet       print only what failed\n"
               "  --heap        show the library's shared-heap calls on the timeline\n"
               "  --display     the X display for Wine (default: an Xvfb of the run's own)\n"
               "  --wine-build  the build folder with win32/bin and wine-prefix (default: the\n"
               "                one this zevezeru_run was built in)\n";
  return kUsageError;
}

// build/debug/runner/zevezeru_run -> build
std::string DefaultWineBuild() {
  // Passing an error_code keeps read_symlink from throwing; on failure the fallback is the
  // relative folder "build", looked up from the working directory.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("build") : self.parent_path().parent_path().parent_path().string();
}

// "FILE:LINE: what" -> "FILE:LINE: on PLATFORM: what", to tell the runs apart.
std::string OnPlatform(const std::string& message, std::string_view platform) {
  // The colon inside "FILE:LINE" has no blank after it, so the first ": " is normally the one
  // behind the line number. A message without one is passed on unchanged.
  std::size_t at = message.find(": ");
  if (at == std::string::npos) {
    return message;
  }
  // For "a.txt:3: late" the match is at 7, so the first 9 characters stay in front and "on Wine: "
  // goes between them and "late".
  return message.substr(0, at + 2) + "on " + std::string(platform) + ": " + message.substr(at + 2);
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  std::string on = "sim";
  runner::RunOptions options;
  runner::wine::WineSetup wine{DefaultWineBuild(), {}};
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool valued = arg == "--on" || arg == "--display" || arg == "--wine-build";
    // Checked before any option is read, so that the argv[++i] below cannot step past the last
    // argument.
    if (valued && i + 1 >= argc) {
      return Usage();
    }
    if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--heap") {
      options.heapCalls = true;
    } else if (arg == "--on") {
      on = argv[++i];
      if (on != "sim" && on != "wine" && on != "both") {
        return Usage();
      }
    } else if (arg == "--display") {
      wine.display = argv[++i];
    } else if (arg == "--wine-build") {
      wine.build = argv[++i];
    } else if (arg.starts_with("-") || !path.empty()) {
      // Either an unknown option or a second script. A script whose own name starts with '-' has
      // to be given with its folder, as in ./-x.
      return Usage();
    } else {
      path = arg;
    }
  }
  if (path.empty()) {
    return Usage();
  }
  // Binary mode hands the parser the bytes as they are, so carriage returns may reach it.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << path << ": error: cannot read the script\n";
    return kUsageError;
  }
  std::ostringstream text;
  text << file.rdbuf();

  const runner::ParseResult parsed = runner::ParseScript(text.str(), path);
  std::vector<std::string> errors = parsed.errors;
  // A parsed script means parsed.errors was empty, so this assignment loses nothing. Whatever
  // SimulatedOnly reports stops the run before either platform has started.
  if (parsed.script && on != "sim") {
    errors = runner::wine::SimulatedOnly(*parsed.script, text.str());
  }
  if (!errors.empty()) {
    for (const std::string& e : errors) {
      std::cerr << e << "\n";
    }
    std::cerr << path << ": nothing was run\n";
    return kUsageError;
  }
  // The parser returns a script exactly when it has no errors, so an empty error list is what
  // makes this dereference valid.
  const runner::Script& script = *parsed.script;
  // With --quiet the timeline goes into a string nobody reads, while the messages below still
  // reach the error stream.
  std::ostringstream discard;
  std::ostream& out = quiet ? discard : std::cout;

  if (on == "sim") {
    const runner::RunResult result = runner::RunScript(script, out, options);
    // The timeline is flushed ahead of the messages so that the two keep their order on a shared
    // terminal.
    std::cout.flush();
    for (const std::string& m : result.messages) {
      std::cerr << m << "\n";
    }
    return result.ExitCode();
  }
  if (on == "wine") {
    const runner::RunResult result = runner::wine::RunOnWine(script, out, wine);
    std::cout.flush();
    for (const std::string& m : result.messages) {
      std::cerr << m << "\n";
    }
    return result.ExitCode();
  }

  // Both: the same script on each, then what they showed side by side.
  runner::Observations simulated;
  runner::Observations onWine;
  // The run gets a pointer to this local only when there are two runs to compare; with --on sim
  // the option keeps its default.
  options.observations = &simulated;
  const runner::RunResult first = runner::RunScript(script, out, options);
  out << "\n";
  const runner::RunResult second = runner::wine::RunOnWine(script, out, wine, &onWine);
  std::cout.flush();
  for (const std::string& m : first.messages) {
    std::cerr << OnPlatform(m, "the simulated Windows") << "\n";
  }
  for (const std::string& m : second.messages) {
    std::cerr << OnPlatform(m, "Wine") << "\n";
  }
  // After an error the observations may be incomplete, so the comparison is skipped and the run's
  // own messages stand alone.
  if (first.error || second.error) {
    return kUsageError;
  }
  // A difference fails the run even when every expectation held on both platforms.
  if (const auto difference = runner::FirstDifference(script, simulated, onWine)) {
    std::cerr << *difference << "\n";
    return 1;
  }
  // The worse of the two results wins: 0 and 1 give 1.
  return std::max(first.ExitCode(), second.ExitCode());
}
