#include "tests/benchmarks/cases.h"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include "frame/exports.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "tests/benchmarks/model_windows.h"
#include "tests/model/model.h"

namespace bench {

const char* const kOverheadRow = "driver overhead: an empty call, subtracted from every figure";

namespace {

using zev::DWORD;
using zev::HWND;
using zev::INT16;
using zev::LPARAM;
using zev::UINT;
using zev::WPARAM;
namespace win = zev::win;

constexpr zev::HINSTANCE kInstance = 0x001E;
constexpr zev::WORD kDataSegment = 0x0026;
constexpr zev::WORD kLocalHeap = 1024;
constexpr UINT kNotifyMsg = 0x0401;
constexpr WPARAM kNotifyWParam = 7;
constexpr LPARAM kNotifyLParam = 0x00010002;
constexpr WPARAM kKey = 0x41;
constexpr LPARAM kKeyData = 0x001E0001;
constexpr HWND kStackWatch = 0x0101;
constexpr HWND kStackNotify = 0x0102;
constexpr UINT kLessonMsg = 0x0402;
constexpr WPARAM kLessonWParam = 3;
constexpr const char* kCommandLineFormat = "DURIZUZ.EXE \"%s\"";
constexpr char kLessonText[] = "Basics!Moving a window(and then resizing it)!";

// ---- What the measured calls read (set up by a row, never by a run) -------

struct HookCall {
  INT16 code;
  WPARAM wParam;
  LPARAM lParam;
};
HookCall g_hook{};
HWND g_watched = 0;  // the window whose record covers the target; 0 for none
HWND g_notify = 0;
HWND g_tutor = 0;
std::size_t g_cycle = 0;
zev::LPSTR g_lesson = 0;
zev::LPSTR g_rewritten = 0;
std::array<char, sizeof(zev::MOUSEHOOKSTRUCT16)> g_mouseBytes{};
std::array<char, 64> g_lessonBytes{};
std::array<char, 64> g_rewrittenBytes{};
std::array<char, 100> g_commandLine{};
std::array<void*, 2> g_blocks{};

// What they produce; a global, so that no call is optimised away.
DWORD g_sink = 0;

// The literal column: the reference model on the bare Windows.
bare::ModelWindows g_modelWindows;
model::Library g_model{g_modelWindows};  // NOLINT(cert-err58-cpp): nothing in it throws

// ---- Worlds -------------------------------------------------------------

void FreshWorld() {
  bare::Reset();
  zev::LibEntry(kInstance, kDataSegment, kLocalHeap, 0);
  g_model.LibEntry(kInstance, kDataSegment, kLocalHeap, 0);
  g_watched = 0;
  g_notify = 0;
}

void EmptyStacks() {
  while (zev::TUTOR_POPPERMISSION() != 0) {
  }
  g_model.LibEntry(kInstance, kDataSegment, kLocalHeap, 0);  // gives the chain back at once
}

// A target window `depth` levels below a top-level window, and `records`
// permissions: with `covered` the oldest watches the top-level window, every
// other one some unrelated window, so the lookup compares every record at
// every window on the way up.
struct Scene {
  std::size_t records = 1;
  std::size_t depth = 0;
  bool covered = true;
  bool key = false;
  UINT message = zev::WM_LBUTTONDOWN;
  bool unlocked = false;
};

void PushBoth(HWND watch) {
  zev::TUTOR_PUSHPERMISSION(watch, g_notify, kNotifyMsg, kNotifyWParam, kNotifyLParam);
  g_model.TUTOR_PUSHPERMISSION(watch, g_notify, kNotifyMsg, kNotifyWParam, kNotifyLParam);
}

void BuildScene(const Scene& s) {
  FreshWorld();
  g_notify = bare::NewWindow(0);
  const HWND top = bare::NewWindow(0);
  const HWND target = bare::NewChain(top, s.depth);
  g_watched = s.covered ? top : 0;
  if (s.covered) {
    PushBoth(top);
  }
  for (std::size_t i = s.covered ? 1 : 0; i < s.records; ++i) {
    PushBoth(bare::NewWindow(0));
  }
  const zev::MOUSEHOOKSTRUCT16 mouse{10, 20, target, 1, 0};
  std::memcpy(g_mouseBytes.data(), &mouse, sizeof mouse);
  const auto record = static_cast<LPARAM>(bare::Place(g_mouseBytes.data(), g_mouseBytes.size()));
  g_hook = s.key ? HookCall{zev::HC_ACTION, kKey, kKeyData}
                 : HookCall{zev::HC_ACTION, s.message, record};
  bare::TheWorld().active = target;
  if (s.unlocked) {
    zev::TUTOR_LOCKKEYS(0);
    g_model.TUTOR_LOCKKEYS(0);
  }
}

void PushLibrary() {
  zev::TUTOR_PUSHPERMISSION(kStackWatch, kStackNotify, kNotifyMsg, kNotifyWParam, kNotifyLParam);
}

void LibraryStack(std::size_t records) {
  FreshWorld();
  for (std::size_t i = 0; i < records; ++i) {
    PushLibrary();
  }
}

// The literal stack as `records` pushes leave it, with both hooks installed.
void LiteralStack(std::size_t records) {
  FreshWorld();
  g_model.BuildStack(records, model::PermissionValues{kStackWatch, kStackNotify, kNotifyMsg,
                                                      kNotifyWParam, kNotifyLParam});
}

// The lesson text as the request rewrites it, for the services column.
void ReplaceChar(char* text, char from, char to) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == from) {
      *p = to;
    }
  }
}

void RestoreLesson() { std::memcpy(g_lessonBytes.data(), kLessonText, sizeof kLessonText); }

void LessonWorld(bool registered) {
  FreshWorld();
  g_tutor = bare::NewWindow(0);
  const HWND window = registered ? g_tutor : 0;
  zev::TUTOR_INITIALIZE(window, kLessonMsg, kLessonWParam);
  g_model.TUTOR_INITIALIZE(window, kLessonMsg, kLessonWParam);
  RestoreLesson();
  g_lesson = bare::Place(g_lessonBytes.data(), g_lessonBytes.size());
  g_rewrittenBytes = g_lessonBytes;
  ReplaceChar(g_rewrittenBytes.data(), '!', '\'');
  ReplaceChar(g_rewrittenBytes.data(), '(', '\0');
  g_rewritten = bare::Place(g_rewrittenBytes.data(), g_rewrittenBytes.size());
}

// ---- The measured calls ---------------------------------------------------

template <typename T>
DWORD Widen(T value) {
  return static_cast<DWORD>(value);
}

void RunEmpty() { g_sink = 0; }

void RunLibraryMouse() {
  g_sink = Widen(zev::HOOKMOUSEPROC(g_hook.code, g_hook.wParam, g_hook.lParam));
}
void RunLiteralMouse() {
  g_sink = Widen(g_model.HOOKMOUSEPROC(g_hook.code, g_hook.wParam, g_hook.lParam));
}
void RunPassOnMouse() {
  g_sink =
      Widen(win::CallNextHookEx(zev::g_state.hhkMouse, g_hook.code, g_hook.wParam, g_hook.lParam));
}
void RunLibraryKey() {
  g_sink = Widen(zev::HOOKKEYPROC(g_hook.code, g_hook.wParam, g_hook.lParam));
}
void RunLiteralKey() {
  g_sink = Widen(g_model.HOOKKEYPROC(g_hook.code, g_hook.wParam, g_hook.lParam));
}
void RunPassOnKey() {
  g_sink = Widen(
      win::CallNextHookEx(zev::g_state.hhkKeyboard, g_hook.code, g_hook.wParam, g_hook.lParam));
}

// The climb to the watched window with nothing of the stack: one GetParent
// per window below it, then the post, or the pass-on when nothing covers.
void ClimbAndFinish(HWND start, zev::HHOOK hook) {
  HWND w = start;
  while (w != 0 && w != g_watched) {
    w = win::GetParent(w);
  }
  if (w != 0) {
    win::PostMessage(g_notify, kNotifyMsg, kNotifyWParam, kNotifyLParam);
    g_sink = 1;
    return;
  }
  g_sink = Widen(win::CallNextHookEx(hook, g_hook.code, g_hook.wParam, g_hook.lParam));
}
void RunServicesMouse() {
  HWND target = 0;
  win::MouseHookWindow(g_hook.lParam, target);
  ClimbAndFinish(target, zev::g_state.hhkMouse);
}
void RunServicesKey() { ClimbAndFinish(win::GetActiveWindow(), zev::g_state.hhkKeyboard); }

void RunLibraryPush() {
  g_sink = Widen(zev::TUTOR_PUSHPERMISSION(kStackWatch, kStackNotify, kNotifyMsg, kNotifyWParam,
                                           kNotifyLParam));
}
void RunLibraryPop() { g_sink = Widen(zev::TUTOR_POPPERMISSION()); }
void RunLiteralPush() {
  g_sink = Widen(g_model.TUTOR_PUSHPERMISSION(kStackWatch, kStackNotify, kNotifyMsg, kNotifyWParam,
                                              kNotifyLParam));
}
void RunLiteralPop() { g_sink = Widen(g_model.TUTOR_POPPERMISSION()); }
// A record and a node taken, and given back node first, as a pop does.
void RunHeapTake() {
  g_blocks[0] = win::AllocShared(sizeof(zev::Permission));
  g_blocks[1] = win::AllocShared(sizeof(zev::PermissionNode));
}
void RunHeapGive() {
  win::FreeShared(g_blocks[1]);
  win::FreeShared(g_blocks[0]);
}

void RunLibraryCycle() {
  for (std::size_t i = 0; i < g_cycle; ++i) {
    PushLibrary();
  }
  for (std::size_t i = 0; i < g_cycle; ++i) {
    zev::TUTOR_POPPERMISSION();
  }
}
void RunLiteralCycle() {
  for (std::size_t i = 0; i < g_cycle; ++i) {
    g_model.TUTOR_PUSHPERMISSION(kStackWatch, kStackNotify, kNotifyMsg, kNotifyWParam,
                                 kNotifyLParam);
  }
  for (std::size_t i = 0; i < g_cycle; ++i) {
    g_model.TUTOR_POPPERMISSION();
  }
}

void RunLibraryLesson() { g_sink = Widen(zev::TUTOR_RUNLESSON(g_lesson)); }
void RunLiteralLesson() { g_sink = Widen(g_model.TUTOR_RUNLESSON(g_lesson)); }
void RunServicesSend() {
  win::IsWindow(g_tutor);
  const zev::LRESULT reply =
      win::SendMessage(g_tutor, kLessonMsg, kLessonWParam, static_cast<LPARAM>(g_lesson));
  g_sink = static_cast<DWORD>(reply) & 0xFFFFU;
}
void RunServicesStart() {
  win::wsprintf(g_commandLine.data(), kCommandLineFormat, g_rewritten);
  g_sink = Widen(win::WinExec(g_commandLine.data(), zev::SW_SHOW));
}

// ---- The rows ---------------------------------------------------------------

std::string Name(const char* format, std::size_t a, std::size_t b = 0) {
  std::array<char, 160> text{};
  std::snprintf(text.data(), text.size(), format, a, b);
  return text.data();
}

class Rows {
 public:
  std::vector<Case> cases;

  void Overhead() {
    cases.push_back(Case{.row = kOverheadRow,
                         .column = Column::Library,
                         .setUp = FreshWorld,
                         .run = RunEmpty,
                         .tearDown = [] {},
                         .result = 0});
  }

  // A hook procedure row; `looksUp` rows get the services column.
  void Hook(const std::string& row, const Scene& scene, const Calls& calls, DWORD result,
            bool looksUp) {
    const auto setUp = [scene] { BuildScene(scene); };
    const bool key = scene.key;
    Add(row, Column::Library, setUp, key ? RunLibraryKey : RunLibraryMouse, calls, result);
    Add(row, Column::Literal, setUp, key ? RunLiteralKey : RunLiteralMouse, calls, result);
    Add(row, Column::PassOn, setUp, key ? RunPassOnKey : RunPassOnMouse, Calls{.callNextHookEx = 1},
        0);
    if (looksUp) {
      Add(row, Column::Services, setUp, key ? RunServicesKey : RunServicesMouse, calls, result);
    }
  }

  // A push from `depth` records to one more, and the pop back.
  void Stack(std::size_t depth) {
    const int runs = depth >= 1000000 ? 2 : depth >= 100000 ? 3 : 10;
    const std::string push = Name("push at depth %zu", depth);
    const std::string pop = Name("pop at depth %zu", depth);
    const std::string pair = Name("push, then pop, at depth %zu", depth);
    const Calls take{.allocs = 2};
    const Calls give{.frees = 2};
    auto add = [&](const std::string& row, Column column, std::function<void()> setUp,
                   void (*run)(), void (*restore)(), const Calls& calls, bool timed) {
      cases.push_back(
          Case{.row = row,
               .timedRow = pair,
               .column = column,
               .setUp = std::move(setUp),
               .run = run,
               .restore = restore,
               .tearDown = EmptyStacks,
               .calls = calls,
               .result = column == Column::Services ? std::nullopt : std::optional<DWORD>(1),
               .countedRuns = runs,
               .timed = timed});
    };
    add(
        push, Column::Library, [depth] { LibraryStack(depth); }, RunLibraryPush, RunLibraryPop,
        take, true);
    add(
        push, Column::Literal, [depth] { LiteralStack(depth); }, RunLiteralPush, RunLiteralPop,
        take, true);
    add(push, Column::Services, FreshWorld, RunHeapTake, RunHeapGive, take, true);
    add(
        pop, Column::Library, [depth] { LibraryStack(depth + 1); }, RunLibraryPop, RunLibraryPush,
        give, false);
    add(
        pop, Column::Literal, [depth] { LiteralStack(depth + 1); }, RunLiteralPop, RunLiteralPush,
        give, false);
    add(
        pop, Column::Services,
        [] {
          FreshWorld();
          RunHeapTake();
        },
        RunHeapGive, RunHeapTake, give, false);
  }

  // n pushes onto the empty stack and n pops, per operation.
  void Cycle(std::size_t n, Column column, bool counted) {
    const std::size_t blocks = 2 * n - 1;
    cases.push_back(Case{.row = Name("n pushes then n pops, per operation, n = %zu", n),
                         .column = column,
                         .setUp =
                             [n] {
                               FreshWorld();
                               g_cycle = n;
                             },
                         .run = column == Column::Library ? RunLibraryCycle : RunLiteralCycle,
                         .tearDown = EmptyStacks,
                         .calls = Calls{.hookCalls = 6, .allocs = blocks, .frees = blocks},
                         .unitsPerRun = 2 * n,
                         .countedRuns = counted ? 1 : 0});
  }

  void Lesson(const std::string& row, bool registered, DWORD result, const Calls& calls) {
    const auto setUp = [registered] { LessonWorld(registered); };
    Add(row, Column::Library, setUp, RunLibraryLesson, calls, result, RestoreLesson);
    Add(row, Column::Literal, setUp, RunLiteralLesson, calls, result, RestoreLesson);
    Add(row, Column::Services, setUp, registered ? RunServicesSend : RunServicesStart, calls,
        result, RestoreLesson);
  }

 private:
  void Add(const std::string& row, Column column, std::function<void()> setUp, void (*run)(),
           const Calls& calls, DWORD result, void (*restore)() = nullptr) {
    cases.push_back(Case{.row = row,
                         .column = column,
                         .setUp = std::move(setUp),
                         .run = run,
                         .restore = restore,
                         .tearDown = EmptyStacks,
                         .calls = calls,
                         .result = result});
  }
};

std::vector<Case> BuildCases() {
  Rows rows;
  rows.Overhead();

  const Calls passOn{.callNextHookEx = 1};
  rows.Hook("HOOKMOUSEPROC: mouse move (WM_MOUSEMOVE) over a watched window",
            Scene{.message = zev::WM_MOUSEMOVE}, passOn, 0, false);
  rows.Hook("HOOKMOUSEPROC: non-client move (WM_NCMOUSEMOVE), outside the table",
            Scene{.message = zev::WM_NCMOUSEMOVE}, passOn, 0, false);
  rows.Hook("HOOKMOUSEPROC: release (WM_LBUTTONUP), in the table as pass-on",
            Scene{.message = zev::WM_LBUTTONUP}, passOn, 0, false);
  rows.Hook("HOOKMOUSEPROC: click while unlocked", Scene{.unlocked = true}, passOn, 0, false);
  for (const std::size_t n : {1UL, 4UL, 16UL, 64UL}) {
    for (const std::size_t d : {1UL, 4UL, 16UL}) {
      rows.Hook(Name("HOOKMOUSEPROC: swallowed click, n = %zu, d = %zu", n, d),
                Scene{.records = n, .depth = d}, Calls{.getParent = d, .postMessage = 1}, 1, true);
    }
  }
  rows.Hook("HOOKMOUSEPROC: click matching nothing, n = 16, 5 windows up to the top",
            Scene{.records = 16, .depth = 4, .covered = false},
            Calls{.getParent = 5, .callNextHookEx = 1}, 0, true);

  rows.Hook("HOOKKEYPROC: key swallowed, the active window watched", Scene{.key = true},
            Calls{.getActiveWindow = 1, .postMessage = 1}, 1, true);
  rows.Hook("HOOKKEYPROC: key passed on, the active window not watched",
            Scene{.covered = false, .key = true},
            Calls{.getParent = 1, .getActiveWindow = 1, .callNextHookEx = 1}, 0, true);
  rows.Hook("HOOKKEYPROC: key while unlocked", Scene{.key = true, .unlocked = true}, passOn, 0,
            false);

  // The literal count is 16 bits wide and wraps: no depth here, nor one more,
  // is a multiple of 65536, where a literal stack would count as empty.
  for (const std::size_t depth : {1UL, 10UL, 1000UL, 100000UL, 1000000UL}) {
    rows.Stack(depth);
  }
  // The literal form takes quadratic time: timed up to 30000 records, counted
  // up to 10000.
  for (const std::size_t n : {1000UL, 3000UL, 10000UL, 30000UL, 100000UL, 1000000UL}) {
    rows.Cycle(n, Column::Library, true);
    if (n <= 30000) {
      rows.Cycle(n, Column::Literal, n <= 10000);
    }
  }

  rows.Lesson("TUTOR_RUNLESSON: to the registered tutor window", true, bare::kTutorReply & 0xFFFFU,
              Calls{.sendMessage = 1, .isWindow = 1});
  rows.Lesson("TUTOR_RUNLESSON: starting the tutor program", false, bare::kStarted,
              Calls{.wsprintf = 1, .winExec = 1});
  return std::move(rows.cases);
}

void Differ(std::ostringstream& out, const char* what, std::uint64_t want, std::uint64_t got) {
  if (want != got) {
    out << " " << what << ": " << got << " calls, expected " << want << ";";
  }
}

std::string Number(double value, int decimals) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

}  // namespace

std::string ColumnName(Column column) {
  switch (column) {
    case Column::Library:
      return "library";
    case Column::Literal:
      return "literal";
    case Column::PassOn:
      return "pass-on";
    case Column::Services:
      return "services";
  }
  return "?";
}

const std::vector<Case>& AllCases() {
  static const std::vector<Case> cases = BuildCases();
  return cases;
}

std::string CheckOnce(const Case& c) {
  const bare::Counts before = bare::TheWorld().counts;
  g_sink = 0xDEADBEEF;
  c.run();
  const bare::Counts after = bare::TheWorld().counts;
  std::ostringstream out;
  Differ(out, "GetParent", c.calls.getParent, after.getParent - before.getParent);
  Differ(out, "GetActiveWindow", c.calls.getActiveWindow,
         after.getActiveWindow - before.getActiveWindow);
  Differ(out, "PostMessage", c.calls.postMessage, after.postMessage - before.postMessage);
  Differ(out, "CallNextHookEx", c.calls.callNextHookEx,
         after.callNextHookEx - before.callNextHookEx);
  Differ(out, "SendMessage", c.calls.sendMessage, after.sendMessage - before.sendMessage);
  Differ(out, "IsWindow", c.calls.isWindow, after.isWindow - before.isWindow);
  Differ(out, "wsprintf", c.calls.wsprintf, after.wsprintf - before.wsprintf);
  Differ(out, "WinExec", c.calls.winExec, after.winExec - before.winExec);
  Differ(out, "hook set-up", c.calls.hookCalls, after.hookCalls - before.hookCalls);
  Differ(out, "AllocShared", c.calls.allocs, after.allocs - before.allocs);
  Differ(out, "FreeShared", c.calls.frees, after.frees - before.frees);
  if (c.result.has_value() && g_sink != *c.result) {
    out << " result 0x" << std::hex << g_sink << ", expected 0x" << *c.result << ";";
  }
  if (c.restore != nullptr) {
    c.restore();
  }
  const std::string problems = out.str();
  return problems.empty() ? problems : c.row + " [" + ColumnName(c.column) + "]:" + problems;
}

std::string Table(const std::vector<Figure>& figures, const std::string& unit, int decimals,
                  bool timing) {
  double overhead = 0;
  std::vector<std::string> order;
  std::map<std::string, std::map<Column, double>> rows;
  for (const Figure& f : figures) {
    if (f.c->row == kOverheadRow) {
      overhead = f.value;
      continue;
    }
    const std::string& row = timing && !f.c->timedRow.empty() ? f.c->timedRow : f.c->row;
    if (!rows.contains(row)) {
      order.push_back(row);
    }
    rows[row][f.c->column] = (f.value - overhead) / static_cast<double>(f.c->unitsPerRun);
  }

  std::ostringstream out;
  out << "Figures in " << unit << " per call, net of the driver's own "
      << Number(overhead, decimals) << ".\n\n";
  out << "| case | library | literal | pass-on | services | library - pass-on | "
         "library - services | literal / library |\n";
  out << "|---|--:|--:|--:|--:|--:|--:|--:|\n";
  for (const std::string& row : order) {
    const std::map<Column, double>& cells = rows[row];
    auto cell = [&cells, decimals](Column column) {
      const auto it = cells.find(column);
      return it == cells.end() ? std::string() : Number(it->second, decimals);
    };
    const auto library = cells.find(Column::Library);
    const auto literal = cells.find(Column::Literal);
    const auto passOn = cells.find(Column::PassOn);
    const auto services = cells.find(Column::Services);
    const bool hasLibrary = library != cells.end();
    std::string beyondPassOn;
    std::string beyondServices;
    std::string ratio;
    if (hasLibrary && passOn != cells.end()) {
      beyondPassOn = Number(library->second - passOn->second, decimals);
    }
    const auto floor = services != cells.end() ? services : passOn;
    if (hasLibrary && floor != cells.end()) {
      beyondServices = Number(library->second - floor->second, decimals);
    }
    if (hasLibrary && literal != cells.end() && library->second > 0) {
      ratio = Number(literal->second / library->second, 2);
    }
    out << "| " << row << " | " << cell(Column::Library) << " | " << cell(Column::Literal) << " | "
        << cell(Column::PassOn) << " | " << cell(Column::Services) << " | " << beyondPassOn << " | "
        << beyondServices << " | " << ratio << " |\n";
  }
  return out.str();
}

int OnLargeStack(const std::function<int()>& body) {
  // The literal recursion goes one frame deeper per record.
  constexpr std::size_t kStackBytes = std::size_t{1} << 30U;
  struct Job {
    const std::function<int()>* body;
    int result;
  };
  Job job{&body, 1};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread{};
  const int failed = pthread_create(
      &thread, &attr,
      [](void* argument) -> void* {
        auto* j = static_cast<Job*>(argument);
        j->result = (*j->body)();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (failed != 0) {
    std::fprintf(stderr, "no thread with a large stack; running on this one\n");
    return body();
  }
  pthread_join(thread, nullptr);
  return job.result;
}

}  // namespace bench
