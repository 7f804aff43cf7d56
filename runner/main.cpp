// zevezeru_run: runs a session script on the simulated Windows and prints its
// timeline.
//
//   zevezeru_run [--quiet] [--heap] SCRIPT
//
// Exit status: 0 when every expectation held, 1 when one failed, 2 for a
// script that cannot be read or run.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "runner/parser.h"
#include "runner/session.h"

namespace {

constexpr int kUsageError = 2;

int Usage() {
  std::cerr << "usage: zevezeru_run [--quiet] [--heap] SCRIPT\n"
               "  --quiet  print only what failed\n"
               "  --heap   show the library's shared-heap calls on the timeline\n";
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  runner::RunOptions options;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--heap") {
      options.heapCalls = true;
    } else if (arg.starts_with("-") || !path.empty()) {
      return Usage();
    } else {
      path = arg;
    }
  }
  if (path.empty()) {
    return Usage();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << path << ": error: cannot read the script\n";
    return kUsageError;
  }
  std::ostringstream text;
  text << file.rdbuf();

  const runner::ParseResult parsed = runner::ParseScript(text.str(), path);
  if (!parsed.script) {
    for (const std::string& e : parsed.errors) {
      std::cerr << e << "\n";
    }
    std::cerr << path << ": nothing was run\n";
    return kUsageError;
  }
  std::ostringstream discard;
  const runner::RunResult result =
      runner::RunScript(*parsed.script, quiet ? discard : std::cout, options);
  std::cout.flush();
  for (const std::string& m : result.messages) {
    std::cerr << m << "\n";
  }
  return result.ExitCode();
}
