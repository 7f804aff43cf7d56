// Fifty clicks, and fifty keystrokes, on the simulated Windows with one
// permission and with 4096, and what the hook procedures cost for them,
// inclusive of every service they call, and what those services cost. Three
// steps (scripts/bench runs them):
//
//   valgrind --tool=callgrind --collect-atstart=no
//            --toggle-collect='zev::HOOKMOUSEPROC*' --toggle-collect='zev::HOOKKEYPROC*'
//            --callgrind-out-file=DIR/hooks.out zev_simclicks
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='zev::win::GetParent*'
//            (and the same for GetActiveWindow, PostMessage, CallNextHookEx and
//            MouseHookWindow) --callgrind-out-file=DIR/services.out zev_simclicks
//   zev_simclicks --report DIR/hooks.out.* --services DIR/services.out.*
//
// Each click is a press and a release on a window 16 levels below its
// top-level window, each keystroke a key going down and up with that
// top-level window active. The permissions other than the one that covers
// the target watch windows of their own, off its chain. Only the input is
// counted, and the recorder is paused while it comes.
#include <valgrind/callgrind.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "simulated/input.h"
#include "simulated/recorder.h"
#include "simulated/system.h"
#include "tests/benchmarks/callgrind_dumps.h"

namespace {

using zev::HWND;

constexpr const char* kDumpPrefix = "zev clicks ";
constexpr int kEvents = 50;
constexpr std::size_t kDepth = 16;

struct Story {
  const char* what;
  std::size_t records;
  bool covered;  // the oldest record watches the top-level window
  bool keys;
};

constexpr std::array<Story, 7> kStories = {{
    {"50 clicks, 1 permission off the chain", 1, false, false},
    {"50 clicks, 1 permission for the top-level window", 1, true, false},
    {"50 clicks, 4096 permissions off the chain", 4096, false, false},
    {"50 clicks, 4096 permissions, the oldest for the top-level window", 4096, true, false},
    {"50 keystrokes, 1 permission off the chain", 1, false, true},
    {"50 keystrokes, 4096 permissions off the chain", 4096, false, true},
    {"50 keystrokes, 4096 permissions, the oldest for the active window", 4096, true, true},
}};

void Tell(const Story& story) {
  sim::System& sys = sim::System::Reset();
  sim::Task& tutor = sys.CreateTask("TUTOR");
  sim::Task& app = sys.CreateTask("APP");
  sys.LoadLibrary(tutor, "ZEVEZERU");
  const HWND notify = sys.CreateWindow(tutor, 0, 0, "notify");
  const HWND top = sys.CreateWindow(app, 0, 0, "main");
  HWND target = top;
  for (std::size_t i = 0; i < kDepth; ++i) {
    target = sys.CreateWindow(app, target, 0, "child");
  }
  for (std::size_t i = 0; i < story.records; ++i) {
    const HWND watched = story.covered && i == 0 ? top : sys.CreateWindow(app, 0, 0, "other");
    sim::CallExport(tutor, "TUTOR_PUSHPERMISSION", sim::Word{watched}, sim::Word{notify},
                    sim::Word{0x0401}, sim::Word{static_cast<zev::WORD>(i)}, sim::Dword{0});
  }
  sys.SetActiveWindow(top);
  // The recorder's timeline grows by reallocation, at moments that depend on
  // how long it already is; paused, each event costs the same.
  const sim::RecordingPaused quiet(sys.recorder());
  CALLGRIND_ZERO_STATS;  // what the set-up's pushes called
  for (int i = 0; i < kEvents; ++i) {
    if (story.keys) {
      sys.Key(0x41, sim::KeyStroke::Down, &app);
      sys.Key(0x41, sim::KeyStroke::Up, &app);
    } else {
      sys.Click(target, sim::Button::Left);
    }
    sys.PumpMessages(tutor);  // so that every notification finds room in the queue
    sys.PumpMessages(app);
  }
}

int Count() {
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr,
                 "run me under valgrind --tool=callgrind --collect-atstart=no "
                 "and --toggle-collect of the hook procedures or of the services, "
                 "or with --report FILES --services FILES\n");
    return 2;
  }
  for (std::size_t i = 0; i < kStories.size(); ++i) {
    Tell(kStories[i]);
    const std::string label = kDumpPrefix + std::to_string(i);
    CALLGRIND_DUMP_STATS_AT(label.c_str());
  }
  return 0;
}

int Report(const std::vector<std::string>& hookPaths,
           const std::vector<std::string>& servicePaths) {
  const std::map<std::size_t, double> hooks = bench::ReadDumps(hookPaths, kDumpPrefix);
  const std::map<std::size_t, double> services = bench::ReadDumps(servicePaths, kDumpPrefix);
  if (hooks.size() != kStories.size() || services.size() != kStories.size()) {
    std::fprintf(stderr, "expected %zu dumps of the stories in each run, found %zu and %zu\n",
                 kStories.size(), hooks.size(), services.size());
    return 1;
  }
  std::printf(
      "Instructions of the hook procedures, inclusive of the simulated services they call, "
      "and of those services alone (the recorder paused).\n\n"
      "| story | hook procedures | per event | against 1 permission off the chain | "
      "services | library's own (hooks - services) | library's own against 1 permission |\n"
      "|---|--:|--:|--:|--:|--:|--:|\n");
  for (std::size_t i = 0; i < kStories.size(); ++i) {
    const std::size_t base = kStories[i].keys ? 4 : 0;
    const double own = hooks.at(i) - services.at(i);
    std::printf("| %s | %.0f | %.1f | %.2f | %.0f | %.0f | %.2f |\n", kStories[i].what, hooks.at(i),
                hooks.at(i) / kEvents, hooks.at(i) / hooks.at(base), services.at(i), own,
                own / (hooks.at(base) - services.at(base)));
  }
  std::printf("\nAgainst 1 permission for the top-level window: %.2f (4096, the oldest for it).\n",
              hooks.at(3) / hooks.at(1));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--report") {
    const auto split = std::find(args.begin(), args.end(), "--services");
    const std::vector<std::string> services =
        split == args.end() ? std::vector<std::string>() : std::vector(split + 1, args.end());
    return Report({args.begin() + 1, split}, services);
  }
  return Count();
}
