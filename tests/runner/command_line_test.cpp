// The program zevezeru_run as a user starts it: its exit status, what it
// says on standard error when the command line, the script or an output is
// wrong, and what it writes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runner/preamble.h"

namespace {

// Lines 1 to 7: a watched application window and its tutor.
constexpr const char* kPreamble = runnertest::kWatchedApp;

// What one run left behind: its exit status, or -1 when the shell did not end by exiting, and the
// text of both streams. `out` is empty when a redirection sent standard output elsewhere.
struct Exit {
  int status;
  std::string out;
  std::string err;
};

// The whole file, byte for byte, so that line ends are compared as written. A file that does not
// exist reads as an empty string, which RunRunner relies on when standard output was redirected.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files of their own for each test: ctest runs the tests side by side.
std::string Here(const std::string& name) {
  // The name is that of the running test, so this may be called only from inside one; the suite is
  // not part of it. Within a test the same `name` gives the same file, so each run overwrites the
  // last one's output.
  return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
         "." + name;
}

// The stream is a temporary, closed at the end of its statement, so the script is fully on disk
// before the runner is started on the returned path. Binary mode keeps "\r\n" as given.
std::string Write(const std::string& name, const std::string& text) {
  const std::string path = Here(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Runs the runner through the shell: `arguments` as written, then the
// redirections (standard output to a file unless `redirect` says otherwise).
Exit RunRunner(const std::string& arguments, const std::string& redirect = "") {
  const std::string out = Here("run.out");
  const std::string err = Here("run.err");
  // With a `redirect` the shell does not create this file, and an earlier run of the same test may
  // have left one; without the removal its text would be taken for this run's. The error file
  // needs no removal, as every run truncates it.
  std::remove(out.c_str());
  // The paths stand unquoted in the command, so they must hold no spaces or shell characters.
  const std::string command = std::string(ZEV_RUNNER) + " " + arguments + " " +
                              (redirect.empty() ? ">" + out : redirect) + " 2>" + err;
  const int status = std::system(command.c_str());
  // system() gives a wait status, not an exit code, hence the macros. It returns once the command
  // has ended, so both files are complete when read here.
  return Exit{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

TEST(Program, AFailedExpectationExitsOneAndNamesFileAndLine) {
  const std::string script =
      Write("failing.zs", std::string(kPreamble) + "expect state permissions 0\n");
  const Exit run = RunRunner(script);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("failing.zs:8: expectation failed: expect state permissions 0: "
                         "permissions is 1, expected 0\n"),
            std::string::npos)
      << run.err;
  // The timeline on standard output shows the failed step too, not just the message on standard
  // error.
  EXPECT_NE(run.out.find("FAILED  expect state permissions 0"), std::string::npos) << run.out;
}

TEST(Program, AMalformedScriptRunsNothing) {
  const Exit run = RunRunner(Write("malformed.zs", std::string(kPreamble) + "clik app.main\n"));
  // Status 2 is for a script that cannot be run, as against 1 for one that ran and failed an
  // expectation.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "") << "nothing may run before the whole script is read";
  EXPECT_NE(run.err.find("malformed.zs:8:1: error: unknown statement 'clik'"), std::string::npos)
      << run.err;
}

TEST(Program, AScriptWhoseExpectationsHoldExitsZero) {
  const Exit run =
      RunRunner(Write("holding.zs", std::string(kPreamble) + "expect state permissions 1\n"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(Program, AScriptWithWindowsLineEndsRunsLikeOneWithout) {
  std::string script = std::string(kPreamble) + "note the end\nexpect state permissions 1\n";
  std::string crlf;
  // Every line end is turned, the preamble's too: "note the end\n" becomes "note the end\r\n".
  for (const char c : script) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  const Exit run = RunRunner(Write("crlf.zs", crlf));
  EXPECT_EQ(run.status, 0) << run.err;
  // The newline right after "end" matters: a carriage return kept in the note's text would come
  // between them and fail the search.
  EXPECT_NE(run.out.find("-- the end\n"), std::string::npos) << run.out;
}

TEST(Program, WhatCannotBeReadOrWrittenExitsTwoAndSaysWhy) {
  // This script exits 0 when run plainly, so a status of 2 in a case that names it comes from the
  // option or the output and not from the script.
  const std::string holding =
      Write("holding.zs", std::string(kPreamble) + "expect state permissions 1\n");
  const std::string dir = ::testing::TempDir();
  struct Case {
    std::string arguments;
    std::string redirect;
    std::string said;  // on standard error
  };
  // On Linux /dev/full opens normally and fails each write for want of space, so those cases reach
  // the error at writing, not at opening; ">&-" starts the runner with standard output closed.
  // Where the expected text ends in "usage:", the usage must follow the message directly.
  const std::vector<Case> cases = {
      {dir + "missing.zs", "", "missing.zs: error: no such file\n"},
      {dir, "", ": error: cannot read the script: Is a directory\n"},
      {"--frobnicate " + holding, "", "zevezeru_run: unknown option '--frobnicate'\nusage:"},
      {"", "", "zevezeru_run: no script named\nusage:"},
      {holding + " " + holding, "", "zevezeru_run: one script at a time"},
      {"--svg", "", "zevezeru_run: option --svg needs FILE\n"},
      {"--costs " + holding, "",
       "zevezeru_run: option --costs says what a run on Wine cost: it needs --on wine or --on "
       "both\nusage:"},
      {holding, ">/dev/full",
       "zevezeru_run: error: cannot write the timeline to standard output: No space left on "
       "device\n"},
      {holding, ">&-",
       "zevezeru_run: error: cannot write the timeline to standard output: it is closed\n"},
      {"--svg " + dir + "no/such/dir.svg " + holding, "",
       "no/such/dir.svg: error: cannot write the picture: No such file or directory\n"},
      {"--quiet --svg /dev/full " + holding, "",
       "/dev/full: error: cannot write the picture: No space left on device\n"},
  };
  for (const Case& c : cases) {
    const Exit run = RunRunner(c.arguments, c.redirect);
    EXPECT_EQ(run.status, 2) << c.arguments << " " << c.redirect;
    EXPECT_NE(run.err.find(c.said), std::string::npos)
        << c.arguments << " " << c.redirect << ": " << run.err;
  }
}

TEST(Program, HelpPrintsTheUsageAndExitsZero) {
  const Exit run = RunRunner("--help");
  EXPECT_EQ(run.status, 0);
  // The synopsis is matched word for word, so a new option must be added here as well. Asked for,
  // the usage goes to standard output; after a wrong command line it goes to standard error.
  EXPECT_TRUE(run.out.starts_with(
      "usage: zevezeru_run [--quiet] [--heap] [--svg FILE] [--on sim|wine|both] "
      "[--display :N] [--wine-build DIR] [--costs] [--help] SCRIPT\n"))
      << run.out;
  EXPECT_NE(run.out.find("  --svg FILE  draw the timeline"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(Program, TheQuietRunStillDrawsThePicture) {
  const std::string picture = Here("holding.svg");
  // The option is joined to its file with "=" here, where the cases above give the file as the
  // next argument; both forms are accepted.
  const Exit run =
      RunRunner("--quiet --svg=" + picture + " " +
                Write("holding.zs", std::string(kPreamble) + "expect state permissions 1\n"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string svg = Slurp(picture);
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << svg;
  // The closing tag shows that the picture was written to its end.
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
}

}  // namespace
