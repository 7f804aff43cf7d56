#include "runner/wine/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "runner/wine/x_input.h"
#include "win32/platform/test_flavour/seam_report.h"

namespace runner::wine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScreen = "1280x1024x24";
constexpr int kXvfbSeconds = 10;
// Marks a prefix that is ready (the same stamp the Python harness uses).
constexpr const char* kPrefixStamp = ".zev-prefix-ready";

std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
  std::size_t at = 0;
  while (at <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(at, end - at)) / program;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    at = end + 1;
  }
  return {};
}

// Debian's `wine` is the 32-bit loader; a 64-bit prefix runs 32-bit programs
// with it too.
const char* LoaderOf(int bits) { return bits == 64 ? "/usr/lib/wine/wine64" : "wine"; }

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t g_interrupted = 0;

void OnStopSignal(int /*signal*/) { g_interrupted = 1; }

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

// The child's side of a fork: it dies with the runner, talks to nobody.
void BecomeChild(int keepFd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != keepFd) {
      dup2(null, fd);
    }
  }
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != keepFd) {
      close(fd);
    }
  }
}

// The test programs of a Windows build whose shipped files are in `bin`.
fs::path TestProgramsOf(const fs::path& bin) { return bin.parent_path() / "tests" / "bin"; }

}  // namespace

bool Interrupted() { return g_interrupted != 0; }

namespace {

// Whether the library is the test flavour: it looks up the report function
// by name, which the shipped library does not hold (win32/check_dll.cmake).
bool ReportsItsCalls(const fs::path& library) {
  std::ifstream in(library, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(zev::seams::kSeamSinkName) != std::string::npos;
}

}  // namespace

WindowsBinaries FindWindowsBinaries(const std::string& dir) {
  const fs::path asBuildFolder = fs::path(dir) / "win32-test" / "bin";
  const fs::path asWindowsBuild = fs::path(dir) / "bin";
  WindowsBinaries found;
  if (fs::exists(asBuildFolder / "ZEVEZERU.DLL")) {
    found.bin = asBuildFolder.string();
  } else if (fs::exists(asWindowsBuild / "ZEVEZERU.DLL")) {
    found.bin = asWindowsBuild.string();
  } else if (fs::exists(asWindowsBuild / "ZEVEZERU64.DLL")) {
    found.bin = asWindowsBuild.string();
    found.bits = 64;
  } else {
    found.bin = asBuildFolder.string();
    found.missing =
        "ZEVEZERU.DLL is missing: neither " + asBuildFolder.string() + " nor " +
        asWindowsBuild.string() +
        " holds it (./scripts/build-win32 builds the test flavour of the Windows binaries "
        "into build/win32-test)";
    return found;
  }
  const char* library = found.bits == 64 ? "ZEVEZERU64.DLL" : "ZEVEZERU.DLL";
  if (!ReportsItsCalls(fs::path(found.bin) / library)) {
    found.missing = (fs::path(found.bin) / library).string() +
                    " is the shipped library, which does not report its Windows calls: the "
                    "runner takes the test flavour (build/win32-test, made by "
                    "./scripts/build-win32)";
    return found;
  }
  // The library starts its hook host from its own folder.
  const char* host = found.bits == 64 ? "ZEVHOST64.EXE" : "ZEVHOST.EXE";
  if (!fs::exists(fs::path(found.bin) / host)) {
    found.missing = (fs::path(found.bin) / host).string() +
                    " is missing beside the library, which starts it to hold its hooks "
                    "(./scripts/build-win32 builds both)";
    return found;
  }
  // The runner's task program and the state's place are made by the build,
  // and an installed copy of the library has neither.
  for (const fs::path& file :
       {TestProgramsOf(found.bin) / "zev_task.exe", fs::path(found.bin) / "ZEVEZERU.STATE"}) {
    if (!fs::exists(file)) {
      found.missing = file.string() +
                      " is missing: it comes from the build folder of the Windows binaries, "
                      "not from an installed copy";
      break;
    }
  }
  return found;
}

WindowsBinaries FindBeside(const WindowsBinaries& run, int bits) {
  const fs::path build = fs::path(run.bin).parent_path();
  const fs::path beside = build.parent_path() / (bits == 64 ? "win64-test" : "win32-test");
  const char* library = bits == 64 ? "ZEVEZERU64.DLL" : "ZEVEZERU.DLL";
  if (!fs::exists(beside / "bin" / library)) {
    WindowsBinaries none;
    none.bin = (beside / "bin").string();
    none.bits = bits;
    none.missing = (beside / "bin" / library).string() + " is missing: the " +
                   std::to_string(bits) + "-bit test flavour lies beside " + build.string() +
                   " (./scripts/build-win32 builds the test flavours of both bitnesses)";
    return none;
  }
  WindowsBinaries found = FindWindowsBinaries(beside.string());
  found.bits = bits;
  return found;
}

WineFiles FilesOf(const WineSetup& setup) { return FilesIn(FindWindowsBinaries(setup.build)); }

WineFiles FilesIn(const WindowsBinaries& found) {
  const fs::path bin = found.bin;
  const bool wide = found.bits == 64;
  return WineFiles{(bin / (wide ? "ZEVEZERU64.DLL" : "ZEVEZERU.DLL")).string(),
                   (bin / (wide ? "ZEVHOST64.EXE" : "ZEVHOST.EXE")).string(),
                   (TestProgramsOf(bin) / "zev_task.exe").string(),
                   (bin / "ZEVEZERU.STATE").string()};
}

std::string WhatIsMissing(const WineSetup& setup) {
  if (std::string why = XInput::Unavailable(); !why.empty()) {
    return why;
  }
  for (const char* program : {"wine", "wineserver"}) {
    if (OnPath(program).empty()) {
      return std::string("Wine is not installed: no '") + program +
             "' on PATH (as root: dpkg --add-architecture i386 && apt-get update && apt-get "
             "install wine wine32:i386)";
    }
  }
  if (setup.display.empty() && OnPath("Xvfb").empty()) {
    return "Xvfb is not installed (apt-get install xvfb), and no display was given with "
           "--display";
  }
  const WindowsBinaries run = FindWindowsBinaries(setup.build);
  if (!run.missing.empty()) {
    return run.missing;
  }
  if ((run.bits == 64 || setup.otherBits == 64) && access(LoaderOf(64), X_OK) != 0) {
    return std::string("64-bit Wine is not installed: no ") + LoaderOf(64) +
           " (as root: apt-get install wine64)";
  }
  return setup.otherBits == 0 ? std::string() : FindBeside(run, setup.otherBits).missing;
}

namespace {

// Each bitness's prefix lies in that bitness's build (win32-test/wine-prefix,
// win64-test/wine64-prefix), whichever build the run was given, so that a
// mixed run and a run of one bitness share it, and the Wine tests' own
// prefixes (in the build folder) are others: the two can run side by side.
std::string PrefixOf(const WineSetup& setup, int bits) {
  WindowsBinaries build = FindWindowsBinaries(setup.build);
  if (build.bits != bits) {
    build = FindBeside(build, bits);
  }
  return (fs::path(build.bin).parent_path() / (bits == 32 ? "wine-prefix" : "wine64-prefix"))
      .string();
}

}  // namespace

// The build folder is made absolute: the programs start in the run folder.
// A run with a 64-bit program runs in a 64-bit prefix.
Desktop::Desktop(const WineSetup& setup, std::ostream& log)
    : setup_{fs::absolute(setup.build).string(), setup.display, setup.otherBits},
      bits_(FindWindowsBinaries(setup_.build).bits),
      prefixBits_(bits_ == 64 || setup_.otherBits == 64 ? 64 : 32),
      loader_(LoaderOf(prefixBits_)),
      prefix_(PrefixOf(setup_, prefixBits_)) {
  for (char** e = environ; *e != nullptr; ++e) {
    environment_.emplace_back(*e);
  }
  // Without SA_RESTART, so that a wait returns at once.
  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    sigaction(kStopSignals[i], &stop, &previous_[i]);
  }
  try {
    TakePrefix();
    if (setup_.display.empty()) {
      StartXvfb();
    } else {
      display_ = setup_.display;
    }
    SetVariable("DISPLAY", display_);
    SetVariable("WINEPREFIX", prefix_);
    SetVariable("WINEARCH", prefixBits_ == 64 ? "win64" : "win32");
    SetVariable("WINEDEBUG", "-all");
    // No prompts to install Mono or Gecko, no desktop menu entries.
    SetVariable("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d");
    ownsServer_ = true;
    RunWine({"wineserver", "-k"});  // a server left over from a run that was killed
    PreparePrefix(log);
    server_ = fork();
    if (server_ == 0) {
      BecomeChild(-1);
      std::vector<std::string> argv = {"wineserver", "-p", "-f"};
      execvpe(argv[0].c_str(), Pointers(argv).data(), Pointers(environment_).data());
      _exit(127);
    }
    runFolder_ = (fs::path(setup_.build) / "wine-runs" / std::to_string(getpid())).string();
    fs::remove_all(runFolder_);
    fs::create_directories(runFolder_);
    if (setup_.otherBits != 0) {
      fs::create_directories(Folder(setup_.otherBits));
    }
  } catch (...) {
    Stop();
    throw;
  }
}

Desktop::~Desktop() { Stop(); }

void Desktop::Stop() {
  if (stopped_) {
    return;
  }
  stopped_ = true;
  if (ownsServer_) {
    RunWine({"wineserver", "-k"});  // every Wine process of the prefix, started by whomever
  }
  for (const pid_t pid : started_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  started_.clear();
  if (server_ > 0) {
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }
  if (xvfb_ > 0) {
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
    xvfb_ = -1;
  }
  if (!runFolder_.empty()) {
    std::error_code ignored;
    fs::remove_all(runFolder_, ignored);
  }
  if (lock_ >= 0) {
    close(lock_);  // lets the next session have the prefix
  }
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    sigaction(kStopSignals[i], &previous_[i], nullptr);
  }
}

// One session at a time per prefix: a session's wineserver is the prefix's,
// and each session ends it.
void Desktop::TakePrefix() {
  fs::create_directories(fs::path(prefix_).parent_path());
  lock_ = open((prefix_ + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock_ < 0) {
    throw std::runtime_error("cannot open " + prefix_ + ".lock: " + std::strerror(errno));
  }
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    flock(lock_, LOCK_EX);
  }
}

// Xvfb picks a display nobody uses and says which (-displayfd).
void Desktop::StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error("cannot make a pipe for Xvfb");
  }
  xvfb_ = fork();
  if (xvfb_ == 0) {
    BecomeChild(fds[1]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", kScreen, "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  while (poll(&wait, 1, kXvfbSeconds * 1000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') {
      break;
    }
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not start within " + std::to_string(kXvfbSeconds) + " s");
  }
  display_ = ":" + number;
}

void Desktop::PreparePrefix(std::ostream& log) {
  if (fs::exists(fs::path(prefix_) / kPrefixStamp)) {
    return;
  }
  log << "creating the " << prefixBits_ << "-bit Wine prefix " << prefix_ << " (once; about 15 s)\n"
      << std::flush;
  fs::remove_all(prefix_);
  if (RunWine({loader_, "wineboot", "-i"}) != 0) {
    throw std::runtime_error("wineboot could not create the Wine prefix " + prefix_ +
                             " (is 32-bit Wine, wine32:i386, installed?)");
  }
  // Without a window manager Wine draws captions and frames itself, so that a
  // click on a caption is real non-client input.
  for (const char* value : {"Decorated", "Managed"}) {
    RunWine({loader_, "reg", "add", R"(HKCU\Software\Wine\X11 Driver)", "/v", value, "/t", "REG_SZ",
             "/d", "N", "/f"});
  }
  RunWine({"wineserver", "-w"});
  std::ofstream(fs::path(prefix_) / kPrefixStamp).flush();
}

int Desktop::RunWine(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    BecomeChild(-1);
    std::vector<std::string> argv = args;
    execvpe(argv[0].c_str(), Pointers(argv).data(), Pointers(environment_).data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void Desktop::SetVariable(const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::erase_if(environment_, [&](const std::string& e) { return e.starts_with(prefix); });
  environment_.push_back(prefix + value);
}

std::string Desktop::Folder(int bits) const {
  if (bits == bits_) {
    return runFolder_;
  }
  return (fs::path(runFolder_) / (bits == 64 ? "x64" : "x86")).string();
}

pid_t Desktop::Start(const std::string& program, const std::vector<std::string>& args, int bits) {
  const std::string path = (fs::path(Folder(bits)) / program).string();
  const std::string loader = LoaderOf(bits);
  const pid_t pid = fork();
  if (pid == 0) {
    BecomeChild(-1);
    if (chdir(runFolder_.c_str()) != 0) {
      _exit(127);
    }
    std::vector<std::string> argv = {loader, path};
    argv.insert(argv.end(), args.begin(), args.end());
    execvpe(loader.c_str(), Pointers(argv).data(), Pointers(environment_).data());
    _exit(127);
  }
  started_.push_back(pid);
  return pid;
}

bool Desktop::Ended(pid_t pid) {
  if (waitpid(pid, nullptr, WNOHANG) != pid) {
    return false;
  }
  std::erase(started_, pid);
  return true;
}

void Desktop::Place(const std::string& from, const std::string& as, int bits) {
  fs::copy_file(from, fs::path(Folder(bits)) / as, fs::copy_options::overwrite_existing);
}

}  // namespace runner::wine
