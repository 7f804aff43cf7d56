// The rows of the measurements: the worlds they stand in, the measured calls
// and, for each row, the calls it makes and its result.
#include <immintrin.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frame/exports.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "tests/benchmarks/cases.h"
#include "tests/benchmarks/model_windows.h"
#include "tests/benchmarks/passon_procs.h"
#include "tests/model/model.h"

namespace bench {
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
// The most permissions the Windows build's record store holds: a record each,
// and a node each but for the newest.
constexpr std::size_t kStoreLimit = 4096;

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
// other one a window of its own off the target's chain, so the literal lookup
// compares every record at every window on the way up. The model gets the
// same pushes only where it is measured (they take it quadratic time).
struct Scene {
  std::size_t records = 1;
  std::size_t depth = 0;
  bool covered = true;
  bool key = false;
  UINT message = zev::WM_LBUTTONDOWN;
  bool unlocked = false;
};

void BuildScene(const Scene& s, bool literal) {
  FreshWorld();
  g_notify = bare::NewWindow(0);
  const HWND top = bare::NewWindow(0);
  const HWND target = bare::NewChain(top, s.depth);
  g_watched = s.covered ? top : 0;
  for (std::size_t i = 0; i < s.records; ++i) {
    const HWND watch = s.covered && i == 0 ? top : bare::NewWindow(0);
    zev::TUTOR_PUSHPERMISSION(watch, g_notify, kNotifyMsg, kNotifyWParam, kNotifyLParam);
    if (literal) {
      g_model.TUTOR_PUSHPERMISSION(watch, g_notify, kNotifyMsg, kNotifyWParam, kNotifyLParam);
    }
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

// The library's stack of `records`, its blocks from the Windows build's store.
void StoreStack(std::size_t records) {
  FreshWorld();
  bare::UseWindowsStore();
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

// A hook procedure called as Windows calls it: the library's, the pass-on
// hook's, the model's, or the platform's CallNextHookEx with the handle the
// library keeps.
template <zev::LRESULT (*Proc)(INT16, WPARAM, zev::HOOKPARAM)>
void RunHook() {
  g_sink = Widen(Proc(g_hook.code, g_hook.wParam, g_hook.lParam));
}
template <zev::LRESULT (model::Library::*Proc)(INT16, WPARAM, LPARAM)>
void RunLiteralHook() {
  g_sink = Widen((g_model.*Proc)(g_hook.code, g_hook.wParam, g_hook.lParam));
}
template <zev::HHOOK zev::TutorState::*Handle>
void RunCallNextHookEx() {
  g_sink =
      Widen(win::CallNextHookEx(zev::g_state.*Handle, g_hook.code, g_hook.wParam, g_hook.lParam));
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
// What a push refused at the store's limit does with the heap: asks for its
// record and is refused.
void RunHeapRefused() { g_blocks[0] = win::AllocShared(sizeof(zev::Permission)); }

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

  void Overheads() {
    for (const bool cold : {false, true}) {
      cases.push_back(Case{.row = cold ? kColdOverheadRow : kOverheadRow,
                           .column = Column::Library,
                           .setUp = FreshWorld,
                           .run = RunEmpty,
                           .tearDown = [] {},
                           .result = 0,
                           .countedRuns = cold ? 0 : 10,
                           .coldCache = cold});
    }
  }

  // A hook procedure row; `looksUp` rows get the services column, and only
  // warm rows the literal one.
  void Hook(const std::string& row, const Scene& scene, const Calls& calls, DWORD result,
            bool looksUp, bool cold = false) {
    const auto library = [scene] { BuildScene(scene, false); };
    const bool key = scene.key;
    const Calls passOn{.callNextHookEx = 1};
    Add(row, Column::Library, library,
        key ? RunHook<zev::HOOKKEYPROC> : RunHook<zev::HOOKMOUSEPROC>, calls, result, cold);
    if (!cold) {
      Add(
          row, Column::Literal, [scene] { BuildScene(scene, true); },
          key ? RunLiteralHook<&model::Library::HOOKKEYPROC>
              : RunLiteralHook<&model::Library::HOOKMOUSEPROC>,
          calls, result, cold);
    }
    Add(row, Column::PassOnHook, library, key ? RunHook<PassOnKeyProc> : RunHook<PassOnMouseProc>,
        passOn, 0, cold);
    Add(row, Column::CallNextHookEx, library,
        key ? RunCallNextHookEx<&zev::TutorState::hhkKeyboard>
            : RunCallNextHookEx<&zev::TutorState::hhkMouse>,
        passOn, 0, cold);
    if (looksUp) {
      Add(row, Column::Services, library, key ? RunServicesKey : RunServicesMouse, calls, result,
          cold);
    }
  }

  // A click `depth` windows below a top-level window with `records`
  // permissions: the oldest covering the top-level window, or none.
  void Click(std::size_t records, std::size_t depth, bool covered, bool cold = false) {
    const char* format = covered ? "HOOKMOUSEPROC: click on a watched window, n = %zu, d = %zu"
                                 : "HOOKMOUSEPROC: click on an unwatched window, n = %zu, d = %zu";
    const std::string row = Name(format, records, depth) + (cold ? ", cold caches" : "");
    const Calls calls = covered ? Calls{.getParent = depth, .postMessage = 1}
                                : Calls{.getParent = depth + 1, .callNextHookEx = 1};
    Hook(row, Scene{.records = records, .depth = depth, .covered = covered}, calls, covered ? 1 : 0,
         true, cold);
  }

  // A keystroke with `records` permissions, the active window watched by the
  // oldest or by none.
  void Key(std::size_t records, bool covered) {
    const std::string row =
        Name(covered ? "HOOKKEYPROC: key, the active window watched, n = %zu"
                     : "HOOKKEYPROC: key, the active window not watched, n = %zu",
             records);
    const Calls calls = covered ? Calls{.getActiveWindow = 1, .postMessage = 1}
                                : Calls{.getParent = 1, .getActiveWindow = 1, .callNextHookEx = 1};
    Hook(row, Scene{.records = records, .covered = covered, .key = true}, calls, covered ? 1 : 0,
         true);
  }

  // A push from `depth` records to one more, and the pop back: on the host's
  // heap beside the literal form, or on the Windows build's record store.
  void Stack(std::size_t depth, bool store) {
    const int runs = depth >= 1000000 ? 2 : depth >= 100000 ? 3 : 10;
    const char* suffix = store ? ", Windows store" : "";
    const std::string push = Name("push at depth %zu", depth) + suffix;
    const std::string pop = Name("pop at depth %zu", depth) + suffix;
    const std::string pair = Name("push, then pop, at depth %zu", depth) + suffix;
    const Calls take{.allocs = 2};
    const Calls give{.frees = 2};
    auto add = [&](const std::string& row, Column column, std::function<void()> setUp,
                   void (*run)(), void (*restore)(), const Calls& calls, bool timed) {
      Case& c =
          Add(row, column, std::move(setUp), run, calls,
              column == Column::Services ? std::nullopt : std::optional<DWORD>(1), false, restore);
      c.timedRow = pair;
      c.countedRuns = runs;
      c.timed = timed;
    };
    const auto library = [depth, store](std::size_t extra) {
      return [depth, store, extra] { (store ? StoreStack : LibraryStack)(depth + extra); };
    };
    const auto heap = [depth, store](bool taken) {
      return [depth, store, taken] {
        if (store) {
          StoreStack(depth);
        } else {
          FreshWorld();
        }
        if (taken) {
          RunHeapTake();
        }
      };
    };
    add(push, Column::Library, library(0), RunLibraryPush, RunLibraryPop, take, true);
    if (!store) {
      add(
          push, Column::Literal, [depth] { LiteralStack(depth); }, RunLiteralPush, RunLiteralPop,
          take, true);
    }
    add(push, Column::Services, heap(false), RunHeapTake, RunHeapGive, take, true);
    add(pop, Column::Library, library(1), RunLibraryPop, RunLibraryPush, give, false);
    if (!store) {
      add(
          pop, Column::Literal, [depth] { LiteralStack(depth + 1); }, RunLiteralPop, RunLiteralPush,
          give, false);
    }
    add(pop, Column::Services, heap(true), RunHeapGive, RunHeapTake, give, false);
  }

  // A push onto a full Windows store: refused its record.
  void RefusedPush() {
    const std::string row =
        Name("refused push at the limit, %zu records, Windows store", kStoreLimit);
    const Calls calls{.allocs = 1};
    const auto full = [] { StoreStack(kStoreLimit); };
    Add(row, Column::Library, full, RunLibraryPush, calls, 0, false);
    Add(row, Column::Services, full, RunHeapRefused, calls, std::nullopt, false);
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
    Add(row, Column::Library, setUp, RunLibraryLesson, calls, result, false, RestoreLesson);
    Add(row, Column::Literal, setUp, RunLiteralLesson, calls, result, false, RestoreLesson);
    Add(row, Column::Services, setUp, registered ? RunServicesSend : RunServicesStart, calls,
        result, false, RestoreLesson);
  }

 private:
  // A case that tears its world down to empty stacks, counted unless it is
  // a cold-cache one; returns it for the fields a row sets besides.
  Case& Add(const std::string& row, Column column, std::function<void()> setUp, void (*run)(),
            const Calls& calls, std::optional<DWORD> result, bool cold,
            void (*restore)() = nullptr) {
    return cases.emplace_back(Case{.row = row,
                                   .column = column,
                                   .setUp = std::move(setUp),
                                   .run = run,
                                   .restore = restore,
                                   .tearDown = EmptyStacks,
                                   .calls = calls,
                                   .result = result,
                                   .countedRuns = cold ? 0 : 10,
                                   .coldCache = cold});
  }
};

constexpr std::size_t kLine = 64;
// Every flush reads and evicts this many lines, the rest from a buffer of its
// own: evicting thousands of lines leaves a wake (the TLB, write-backs) that
// the measured call pays for, and it must be the same with 1 record as with
// 4096. Each line is read first, as walking the stack reads its blocks.
constexpr std::size_t kFlushedLines = 32768;
std::array<char, kFlushedLines * kLine> g_padding{};

// Evicts one range from every level of the cache; returns the lines it took.
std::size_t Flush(const void* from, std::size_t bytes) {
  const auto* first = static_cast<const char*>(from);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < bytes; at += kLine, ++lines) {
    static_cast<void>(*static_cast<const volatile char*>(first + at));
    _mm_clflush(first + at);
  }
  _mm_clflush(first + bytes - 1);
  return lines + 1;
}

}  // namespace

void FlushCaches() {
  std::size_t lines = Flush(&zev::g_state, sizeof zev::g_state);
  for (const zev::PermissionNode* node = zev::g_state.permissions.next; node != nullptr;
       node = node->next) {
    lines += Flush(node, sizeof *node);
  }
  for (const zev::Permission& record : zev::g_state.permissions) {
    lines += Flush(&record, sizeof record);
  }
  lines += Flush(&bare::TheWorld(), sizeof(bare::World));
  if (lines < kFlushedLines) {
    Flush(g_padding.data(), (kFlushedLines - lines) * kLine);
  }
  _mm_mfence();
}

std::vector<Case> BuildCases() {
  Rows rows;
  rows.Overheads();

  const Calls passOn{.callNextHookEx = 1};
  rows.Hook("HOOKMOUSEPROC: mouse move (WM_MOUSEMOVE) over a watched window",
            Scene{.message = zev::WM_MOUSEMOVE}, passOn, 0, false);
  rows.Hook("HOOKMOUSEPROC: non-client move (WM_NCMOUSEMOVE), outside the table",
            Scene{.message = zev::WM_NCMOUSEMOVE}, passOn, 0, false);
  rows.Hook("HOOKMOUSEPROC: release (WM_LBUTTONUP), in the table as pass-on",
            Scene{.message = zev::WM_LBUTTONUP}, passOn, 0, false);
  rows.Hook("HOOKMOUSEPROC: click while unlocked", Scene{.unlocked = true}, passOn, 0, false);
  constexpr std::array<std::size_t, 4> kRecords = {1, 16, 256, 4096};
  for (const bool covered : {true, false}) {
    for (const std::size_t n : kRecords) {
      for (const std::size_t d : {0UL, 4UL, 16UL, 64UL}) {
        rows.Click(n, d, covered);
      }
    }
  }
  for (const bool covered : {true, false}) {
    for (const std::size_t n : {1UL, 4096UL}) {
      rows.Click(n, 16, covered, true);
    }
  }
  for (const bool covered : {true, false}) {
    for (const std::size_t n : kRecords) {
      rows.Key(n, covered);
    }
  }
  rows.Hook("HOOKKEYPROC: key while unlocked", Scene{.key = true, .unlocked = true}, passOn, 0,
            false);

  // The literal count is 16 bits wide and wraps: no depth here, nor one more,
  // is a multiple of 65536, where a literal stack would count as empty.
  for (const std::size_t depth : {1UL, 10UL, 1000UL, 100000UL, 1000000UL}) {
    rows.Stack(depth, false);
  }
  for (const std::size_t depth : {1UL, 2000UL, kStoreLimit - 1}) {
    rows.Stack(depth, true);
  }
  rows.RefusedPush();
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

}  // namespace bench
