// zevezeru_run: runs a session script on the simulated Windows, prints its
// timeline and, with --svg, draws it.
//
// Exit status: 0 when every expectation held, 1 when one failed, 2 for a
// script that cannot be read or run, or an output that cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/command_line.h"
#include "runner/parser.h"
#include "runner/session.h"
#include "runner/svg.h"

namespace {

constexpr int kUsageError = 2;

// A closed standard output would hand its descriptor to the next file opened;
// it is kept taken, and its writes fail.
bool StandardOutputOpen() {
  if (::fcntl(STDOUT_FILENO, F_GETFD) != -1) {
    return true;
  }
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0 && null != STDOUT_FILENO) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool stdoutOpen = StandardOutputOpen();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const runner::ParsedCommandLine parsed = runner::ParseCommandLine(args);
  if (!parsed.error.empty()) {
    std::cerr << "zevezeru_run: " << parsed.error << "\n" << runner::Usage();
    return kUsageError;
  }
  const runner::CommandLine& line = parsed.line;
  if (line.help) {
    std::cout << runner::Usage();
    std::cout.flush();
    return std::cout ? 0 : kUsageError;
  }

  const runner::FileText file = runner::ReadFile(line.script);
  if (!file.error.empty()) {
    std::cerr << line.script << ": error: " << file.error << "\n";
    return kUsageError;
  }
  const runner::ParseResult script = runner::ParseScript(file.text, line.script);
  if (!script.script) {
    for (const std::string& e : script.errors) {
      std::cerr << e << "\n";
    }
    std::cerr << line.script << ": nothing was run\n";
    return kUsageError;
  }

  std::optional<runner::FdOutput> svgFile;
  if (line.svg) {
    std::string error;
    const int fd = runner::OpenForWriting(*line.svg, error);
    if (fd < 0) {
      std::cerr << *line.svg << ": error: cannot write the picture: " << error << "\n";
      return kUsageError;
    }
    svgFile.emplace(fd, true);
  }

  runner::FdOutput out(STDOUT_FILENO, false);
  std::ostream timeline(&out);
  runner::TextTimeline text(timeline);
  runner::SvgTimeline picture;
  std::vector<runner::RowSink*> sinks;
  if (!line.quiet) {
    sinks.push_back(&text);
  }
  if (svgFile) {
    sinks.push_back(&picture);
  }
  const runner::RunResult result =
      runner::RunScript(*script.script, sinks, runner::RunOptions{line.heapCalls});
  for (const std::string& m : result.messages) {
    std::cerr << m << "\n";
  }

  int status = result.ExitCode();
  if (!line.quiet && (!out.Finish() || !stdoutOpen)) {
    std::cerr << "zevezeru_run: error: cannot write the timeline to standard output: "
              << (stdoutOpen ? out.error() : std::string("it is closed")) << "\n";
    status = kUsageError;
  }
  if (svgFile) {
    std::ostream svg(&*svgFile);
    picture.Write(svg);
    if (!svgFile->Finish()) {
      std::cerr << *line.svg << ": error: cannot write the picture: " << svgFile->error() << "\n";
      status = kUsageError;
    }
  }
  return status;
}
