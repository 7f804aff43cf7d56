// A writer of the Wine tests of processes at once: a tutor with a window of
// its own, "ZEV writer N", that receives the notifications of its
// permissions (recorded as "notify 0x0600 ..."), and a worker thread that
// calls the library as fast as it can while the window thread goes on
// pumping. Each record it pushes has wParam N and lParam N << 20 | its
// number, so the state tells whose records it holds and in what order.
//
// Commands (windows by their short names, see FindTestWindow):
//   race WINDOW...       the worker pushes (55 in 100) or pops, records for
//                        the windows in turn, until race-stop and at least
//                        kRaceCalls calls made (a minute at most), which replies
//                        with the pushes made and refused and the pops made
//                        and found empty
//   terminate-every MS   the worker calls TUTOR_TERMINATE every MS
//                        milliseconds until terminate-stop (replies with
//                        the count)
//   push-many K WINDOW...  the worker pushes K records numbered 1 to K, one
//                        right after the other; replies when done
//   push WINDOW ID [NOTIFY] | pop | pop-all | terminate   one call each
//                        (push: notifying NOTIFY, default the writer's own
//                        window; pop-all: pops until a pop returns 0;
//                        replies with the count)
//   timed-push WINDOW ID a push, and the microseconds it took
//   host [MOUSE KEYBOARD]  the hook host as the state records it: its
//                        process id, whether that process runs, the state's
//                        hook handles and how many of them (or of the two
//                        handles given) the host says it holds
//                        ("= host pid=N runs=1 mouse=H keyboard=H holds=2")
//   host-of 32|64        the same of that bitness's host, about the handles
//                        its record names ("= host-of pid=N ...")
//   turns K              K pushes and pops, one after the other
//   audit                reads the state where the library keeps it and
//                        checks it whole; replies with the records, the
//                        retired blocks, writers mended, notifications made
//                        from poison, and each writer's records as
//                        "writerN=COUNT/exact" when they are its numbers 1 to
//                        COUNT oldest first ("/ordered" when merely rising);
//                        each problem first on a line "problem ..."
//   stop-at POINT SKIP   makes the process that next passes POINT (lock,
//                        alloc, retire or read) after SKIP passes stop there
//                        for good (the checked library only)
//   hold push|pop|terminate  the worker makes that call, expecting to stop
//   wait-stopped         waits until a process has stopped; replies its id
//   kill PID             TerminateProcess on that process, and waits for it
//   tutor MSG K WINDOW   TUTOR_INITIALIZE with the writer's window; each
//                        lesson request (MSG) it then gets pushes K records
//                        for WINDOW, numbered 1 to K, a few milliseconds
//                        apart, before it replies 1 ("request pushed=K")
// The layout of the library's state, to read it where the library keeps it;
// before windows.h, whose macros would rewrite the library's names.
#include "tests/concurrency/state_audit.h"
#include "win32/platform/state_mapping.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "probe_io.h"
#include "win32/host/host_protocol.h"
#include "zevezeru.h"

namespace {

constexpr UINT kNotify = 0x0600;

HWND g_window = nullptr;
DWORD g_mainThread = 0;
unsigned g_writer = 0;

// The worker's job, one at a time.
struct Job {
  std::string verb;
  std::vector<std::string> args;
};
// The lesson request it answers, and what it pushes meanwhile.
UINT g_requestMessage = 0;
unsigned g_requestPushes = 0;
std::string g_requestWindow;

Job g_job;
HANDLE g_jobReady = nullptr;
volatile LONG g_stop = 0;

// The worker's replies go to the window thread as commands "emit LINE", so
// that one thread writes every line.
// NOLINTBEGIN(clang-analyzer-unix.Malloc): the message carries the copy away
void Reply(const std::string& line) {
  char* copy = _strdup(("emit " + line).c_str());
  if (PostThreadMessageA(g_mainThread, probe::kCommandMessage, 0, reinterpret_cast<LPARAM>(copy)) ==
      FALSE) {
    std::free(copy);
  }
}
// NOLINTEND(clang-analyzer-unix.Malloc)

std::vector<HWND> Windows(const std::vector<std::string>& names, std::size_t from) {
  std::vector<HWND> windows;
  for (std::size_t i = from; i < names.size(); ++i) {
    windows.push_back(probe::FindTestWindow(names[i]));
  }
  return windows;
}

BOOL PushNumbered(HWND watched, unsigned number, HWND notify = g_window) {
  return TUTOR_PUSHPERMISSION(watched, notify, kNotify, g_writer,
                              static_cast<LPARAM>((g_writer << 20U) | number));
}

bool Stopping() { return InterlockedCompareExchange(&g_stop, 0, 0) != 0; }

// A race is thousands of calls however slowly a loaded machine makes them:
// race-stop waits for this many pushes and pops, up to kRaceMostMs.
constexpr unsigned kRaceCalls = 2000;
constexpr DWORD kRaceMostMs = 60000;

void Race(const std::vector<HWND>& windows) {
  unsigned random = 12345U + g_writer;
  unsigned number = 0;
  std::map<std::string, unsigned> made;
  const DWORD started = GetTickCount();
  const auto more = [&] {
    return made["pushes"] + made["pops"] < kRaceCalls && GetTickCount() - started < kRaceMostMs;
  };
  while (!Stopping() || more()) {
    random = random * 1103515245U + 12345U;
    if ((random >> 16U) % 100U < 55U) {
      const BOOL pushed = PushNumbered(windows[number % windows.size()], number + 1);
      ++number;
      ++made[pushed == TRUE ? "pushes" : "refused"];
    } else {
      ++made[TUTOR_POPPERMISSION() == TRUE ? "pops" : "empty"];
    }
  }
  char line[200];
  std::snprintf(line, sizeof(line), "= race-stop pushes=%u refused=%u pops=%u empty=%u ms=%lu",
                made["pushes"], made["refused"], made["pops"], made["empty"],
                static_cast<unsigned long>(GetTickCount() - started));
  Reply(line);
}

void TerminateEvery(DWORD ms) {
  unsigned count = 0;
  while (!Stopping()) {
    TUTOR_TERMINATE();
    ++count;
    Sleep(ms);
  }
  Reply("= terminate-stop count=" + std::to_string(count));
}

DWORD WINAPI Worker(void* /*unused*/) {
  for (;;) {
    WaitForSingleObject(g_jobReady, INFINITE);
    const Job job = g_job;
    if (job.verb == "race") {
      Race(Windows(job.args, 0));
    } else if (job.verb == "terminate-every") {
      TerminateEvery(static_cast<DWORD>(probe::Number(job.args.at(0))));
    } else if (job.verb == "push-many") {
      const auto count = static_cast<unsigned>(probe::Number(job.args.at(0)));
      const std::vector<HWND> windows = Windows(job.args, 1);
      unsigned pushed = 0;
      for (unsigned number = 1; number <= count; ++number) {
        pushed += PushNumbered(windows[number % windows.size()], number) == TRUE ? 1 : 0;
      }
      Reply("= push-many pushed=" + std::to_string(pushed));
    } else if (job.verb == "hold") {
      const std::string& call = job.args.at(0);
      if (call == "push") {
        PushNumbered(g_window, 99);
      } else if (call == "pop") {
        TUTOR_POPPERMISSION();
      } else {
        TUTOR_TERMINATE();
      }
      Reply("= hold not stopped");
    }
  }
}

// ---- Reading the state --------------------------------------------------

// The library's state, through its mapping opened by name, mapped once.
const zev::win32::StateMapping& Mapped() {
  static const zev::win32::StateMapping* view = zev::win32::OpenStateForReading(true);
  if (view == nullptr) {
    probe::Emit("problem the state's mapping cannot be opened");
    std::exit(2);
  }
  return *view;
}

const zev::win32::SharedSection& Shared() { return Mapped().shared; }

const zev::TutorState& State();

void Audit() {
  const zev::TutorState& state = State();
  const zev::win32::SharedSection& shared = Shared();
  const zevtest::StateAudit audit = zevtest::Audit(state, shared);
  for (const std::string& problem : audit.problems) {
    probe::Emit("problem %s", problem.c_str());
  }
  std::map<unsigned, std::vector<unsigned>> numbers;  // oldest first
  for (auto it = audit.stack.rbegin(); it != audit.stack.rend(); ++it) {
    numbers[(*it)->wParam].push_back(static_cast<unsigned>((*it)->lParam) & 0xFFFFFU);
  }
  std::string writers;
  for (const auto& [writer, mine] : numbers) {
    bool exact = true;
    bool rising = true;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      exact = exact && mine[i] == i + 1;
      rising = rising && (i == 0 || mine[i - 1] < mine[i]);
    }
    writers += " writer" + std::to_string(writer) + "=" + std::to_string(mine.size()) +
               (exact    ? "/exact"
                : rising ? "/ordered"
                         : "/unordered");
  }
  probe::Emit("= audit records=%u retired=%u mended=%u poisoned=%u hooks=%u problems=%u%s",
              static_cast<unsigned>(audit.stack.size()), static_cast<unsigned>(audit.retired),
              shared.writer.mended.load(), shared.checks.poisonPosts.load(),
              (state.hhkMouse != 0 ? 1U : 0U) + (state.hhkKeyboard != 0 ? 1U : 0U),
              static_cast<unsigned>(audit.problems.size()), writers.c_str());
}

const zev::TutorState& State() { return Mapped().state; }

// Asks a recorded host itself which hooks it holds: the process that holds
// them, not the one that pushed. `host`: this program's bitness's host, about
// the state's handles (or the two given); `host-of BITS`: that bitness's host,
// about the handles its record names.
void Host(const std::vector<std::string>& asked, bool ofBits) {
  constexpr auto kOwn =
      sizeof(void*) == 8 ? zev::win32::Bitness::Bits64 : zev::win32::Bitness::Bits32;
  const auto bits = ofBits && !asked.empty() ? (asked[0] == "64" ? zev::win32::Bitness::Bits64
                                                                 : zev::win32::Bitness::Bits32)
                                             : kOwn;
  const zev::win32::HookHostRecord& record = Shared().hookHosts[static_cast<std::uint32_t>(bits)];
  const DWORD id = record.processId.load();
  HANDLE process = id != 0 ? OpenProcess(SYNCHRONIZE, FALSE, id) : nullptr;
  const bool runs = process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  if (process != nullptr) {
    CloseHandle(process);
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a window handle as the record keeps it
  HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(record.window.load()));
  const zev::TutorState& state = State();
  std::vector<zev::HHOOK> hooks{state.hhkMouse, state.hhkKeyboard};
  if (ofBits) {
    hooks = {record.mouse.load(), record.keyboard.load()};
  } else if (asked.size() == 2) {
    hooks = {static_cast<zev::HHOOK>(probe::Number(asked[0])),
             static_cast<zev::HHOOK>(probe::Number(asked[1]))};
  }
  unsigned holds = 0;
  for (const zev::HHOOK hook : hooks) {
    DWORD_PTR held = 0;
    holds +=
        hook != 0 && runs &&
                SendMessageTimeoutW(window, zev::host::kHoldsHook, 0, static_cast<LPARAM>(hook),
                                    SMTO_ABORTIFHUNG, 2000, &held) != 0 &&
                held == 1
            ? 1U
            : 0U;
  }
  const zev::HHOOK mouse = ofBits ? hooks[0] : state.hhkMouse;
  const zev::HHOOK keyboard = ofBits ? hooks[1] : state.hhkKeyboard;
  probe::Emit("= %s pid=%lu runs=%d mouse=%08X keyboard=%08X holds=%u", ofBits ? "host-of" : "host",
              static_cast<unsigned long>(id), runs ? 1 : 0, mouse, keyboard, holds);
}

zev::win32::Checkpoint PointNamed(const std::string& name) {
  using zev::win32::Checkpoint;
  return name == "lock"     ? Checkpoint::LockHeld
         : name == "alloc"  ? Checkpoint::Allocated
         : name == "retire" ? Checkpoint::Retired
         : name == "read"   ? Checkpoint::Reading
                            : Checkpoint::None;
}

// The checks live in the library's shared section; the test arms them.
zev::win32::Checks& Checks() { return const_cast<zev::win32::SharedSection&>(Shared()).checks; }

// ---- Commands -----------------------------------------------------------

void Start(const std::string& verb, const std::vector<std::string>& args) {
  InterlockedExchange(&g_stop, 0);
  g_job = Job{verb, args};
  SetEvent(g_jobReady);
}

void Handle(const std::string& command) {
  const std::string verb = probe::Verb(command);
  const std::vector<std::string> args = probe::Words(probe::Rest(command));
  if (verb == "emit") {
    probe::Emit("%s", probe::Rest(command).c_str());
  } else if (verb == "race" || verb == "terminate-every" || verb == "push-many" || verb == "hold") {
    Start(verb, args);
    if (verb != "push-many") {
      probe::Emit("= %s", verb.c_str());
    }
  } else if (verb == "race-stop" || verb == "terminate-stop") {
    InterlockedExchange(&g_stop, 1);  // the worker replies
  } else if (verb == "push" && (args.size() == 2 || args.size() == 3)) {
    const HWND notify = args.size() == 3 ? probe::FindTestWindow(args[2]) : g_window;
    probe::Emit("= push %d", PushNumbered(probe::FindTestWindow(args[0]),
                                          static_cast<unsigned>(probe::Number(args[1])), notify));
  } else if (verb == "timed-push" && args.size() == 2) {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER before{};
    LARGE_INTEGER after{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    const BOOL pushed =
        PushNumbered(probe::FindTestWindow(args[0]), static_cast<unsigned>(probe::Number(args[1])));
    QueryPerformanceCounter(&after);
    probe::Emit("= timed-push %d us=%lld", pushed,
                (after.QuadPart - before.QuadPart) * 1000000LL / frequency.QuadPart);
  } else if (verb == "host" || verb == "host-of") {
    Host(args, verb == "host-of");
  } else if (verb == "pop") {
    probe::Emit("= pop %d", TUTOR_POPPERMISSION());
  } else if (verb == "pop-all") {
    unsigned count = 0;
    while (TUTOR_POPPERMISSION() == TRUE) {
      ++count;
    }
    probe::Emit("= pop-all %u", count);
  } else if (verb == "terminate") {
    TUTOR_TERMINATE();
    probe::Emit("= terminate");
  } else if (verb == "turns" && !args.empty()) {
    const auto turns = static_cast<unsigned>(probe::Number(args[0]));
    for (unsigned turn = 0; turn < turns; ++turn) {
      PushNumbered(g_window, turn + 1);
      TUTOR_POPPERMISSION();
    }
    probe::Emit("= turns");
  } else if (verb == "tutor" && args.size() == 3) {
    g_requestMessage = static_cast<UINT>(probe::Number(args[0]));
    g_requestPushes = static_cast<unsigned>(probe::Number(args[1]));
    g_requestWindow = args[2];
    TUTOR_INITIALIZE(g_window, g_requestMessage, g_writer);
    probe::Emit("= tutor");
  } else if (verb == "audit") {
    Audit();
  } else if (verb == "stop-at" && args.size() == 2) {
    zev::win32::StopAt(Checks(), PointNamed(args[0]),
                       static_cast<std::uint32_t>(probe::Number(args[1])));
    probe::Emit("= stop-at");
  } else if (verb == "wait-stopped") {
    DWORD stopped = 0;
    for (int wait = 0; wait < 1000 && stopped == 0; ++wait) {
      stopped = Checks().stopped.load(std::memory_order_acquire);
      Sleep(stopped == 0 ? 10 : 0);
    }
    probe::Emit("= wait-stopped pid=%lu", static_cast<unsigned long>(stopped));
  } else if (verb == "kill" && args.size() == 1) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                 static_cast<DWORD>(probe::Number(args[0])));
    const bool killed = process != nullptr && TerminateProcess(process, 9) != FALSE &&
                        WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    if (process != nullptr) {
      CloseHandle(process);
    }
    probe::Emit("= kill %d", killed ? 1 : 0);
  } else {
    probe::Emit("= unknown %s", command.c_str());
  }
}

LRESULT CALLBACK WriterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (const char* name = probe::InputMessageName(msg)) {
    probe::Emit("input writer %s", name);
  }
  // The caller waits in TUTOR_RUNLESSON meanwhile: the library must hold
  // nothing that these pushes need.
  if (g_requestMessage != 0 && msg == g_requestMessage) {
    const HWND watched = probe::FindTestWindow(g_requestWindow);
    unsigned pushed = 0;
    for (unsigned number = 1; number <= g_requestPushes; ++number) {
      pushed += PushNumbered(watched, number) == TRUE ? 1 : 0;
      Sleep(5);
    }
    probe::Emit("request pushed=%u", pushed);
    return 1;
  }
  if (msg == kNotify) {
    probe::Emit("notify 0x%04X 0x%04X 0x%08lX", msg, static_cast<unsigned>(wParam),
                static_cast<unsigned long>(lParam));
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

// zev_writer_probe N: writer N (1 and up).
int main(int argc, char** argv) {
  g_writer = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 1;
  const std::string title = "ZEV writer " + std::to_string(g_writer);
  g_window =
      probe::CreateTestWindow("ZevWriter", title.c_str(), WriterProc,
                              20 + 170 * static_cast<int>(g_writer - 1), 520, 160, 100, false);
  g_mainThread = GetCurrentThreadId();
  g_jobReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr));
  probe::Emit("ready pid=%lu", GetCurrentProcessId());
  probe::StartCommandReader(g_mainThread);
  return probe::RunMessageLoop(Handle);
}
