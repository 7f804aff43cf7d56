// zevezeru_run: runs a session script on the simulated Windows, on Wine or on
// both, prints its timeline and, with --svg, draws it.
//
// Exit status: 0 when every expectation held (and, with --on both, the two
// platforms agree), 1 when one failed (or they differ), 2 for a script that
// cannot be read or run, or an output that cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/command_line/command_line.h"
#include "runner/compare/observations.h"
#include "runner/report/svg.h"
#include "runner/script/parser.h"
#include "runner/simulated/session.h"
#include "runner/wine/bitness.h"
#include "runner/wine/sim_only.h"
#include "runner/wine/wine_run.h"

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

// build/debug/runner/zevezeru_run -> build
std::string DefaultWineBuild() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("build") : self.parent_path().parent_path().parent_path().string();
}

// "FILE:LINE: what" -> "FILE:LINE: on PLATFORM: what", to tell the runs apart.
std::string OnPlatform(const std::string& message, std::string_view platform) {
  const std::size_t at = message.find(": ");
  if (at == std::string::npos) {
    return message;
  }
  return message.substr(0, at + 2) + "on " + std::string(platform) + ": " + message.substr(at + 2);
}

runner::wine::WineSetup WineSetupOf(const runner::CommandLine& line) {
  return {line.wineBuild.empty() ? DefaultWineBuild() : line.wineBuild, line.display};
}

// The run the command line asks for: on one platform, or on both and compared;
// `agreement` is then what the two runs agreed on, when they did.
runner::RunResult Run(const runner::CommandLine& line, const runner::Script& script,
                      std::span<runner::RowSink* const> sinks, const runner::TaskMemory& memory,
                      std::string& agreement) {
  runner::RunOptions options{line.heapCalls};
  const runner::wine::WineSetup wine = WineSetupOf(line);
  if (line.on == "sim") {
    return runner::RunScript(script, sinks, options);
  }
  runner::wine::WineCosts costs;
  const auto sayCosts = [&] {
    if (line.costs) {
      std::cerr << runner::wine::CostsText(costs);
    }
  };
  if (line.on == "wine") {
    runner::RunResult result =
        runner::wine::RunOnWine(script, sinks, wine, memory, nullptr, &costs);
    sayCosts();
    return result;
  }
  runner::Observations simulated;
  runner::Observations onWine;
  options.observations = &simulated;
  runner::RunResult both = runner::RunScript(script, sinks, options);
  for (std::string& m : both.messages) {
    m = OnPlatform(m, "the simulated Windows");
  }
  const runner::RunResult second =
      runner::wine::RunOnWine(script, sinks, wine, memory, &onWine, &costs);
  sayCosts();
  for (const std::string& m : second.messages) {
    both.messages.push_back(OnPlatform(m, "Wine"));
  }
  both.expectations += second.expectations;
  both.failed += second.failed;
  both.error = both.error || second.error;
  if (!both.error) {
    const runner::Comparison compared = runner::CompareRuns(script, simulated, onWine);
    if (compared.difference) {
      both.messages.push_back(*compared.difference);
      ++both.failed;
    } else {
      agreement = compared.Agreement();
    }
  }
  return both;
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
  std::vector<std::string> errors = script.errors;
  // Where the script's texts lie and what its raw far pointers name, from a
  // quiet run on the simulated Windows: the bytes a run on Wine puts where
  // they stand, the memory it leaves unreadable there, and the tasks' data
  // segments.
  runner::TaskMemory memory;
  if (script.script && line.on != "sim") {
    errors = runner::wine::SimulatedOnly(*script.script, file.text, line.on == "both");
    if (errors.empty()) {
      errors = runner::wine::MissingBitness(*script.script, file.text, WineSetupOf(line));
    }
    if (errors.empty()) {
      runner::RunOptions quiet;
      quiet.memory = &memory;
      runner::RunScript(*script.script, std::span<runner::RowSink* const>(), quiet);
    }
  }
  if (!errors.empty()) {
    for (const std::string& e : errors) {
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
  std::string agreement;
  const runner::RunResult result = Run(line, *script.script, sinks, memory, agreement);
  for (const std::string& m : result.messages) {
    std::cerr << m << "\n";
  }
  if (!line.quiet && !agreement.empty()) {
    timeline << "== " << agreement << "\n";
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
