// The tutor of the Wine tests: a window "ZEV tutor" that the driver makes
// register, push and pop permissions, lock and so on. It records each
// notification ("notify 0x0501 0x0001 0x00000002") and each lesson request
// ("request 0x1234 Hi' " and, when the text is the buffer of its own
// TUTOR_RUNLESSON call, " caller-buffer"; a text longer than 200 bytes as
// "request 0x1234 length=N fnv=XXXXXXXX", its FNV-1a checksum, after
// writing every byte of it back in place).
//
// Commands (windows by their short names, see FindTestWindow):
//   init MSG WPARAM     TUTOR_INITIALIZE with the probe's window
//   listen MSG          takes MSG as a lesson request without registering
//   push WINDOW MSG WPARAM LPARAM   TUTOR_PUSHPERMISSION, notifying the probe
//   pop | terminate | lock F        the exports of the same names
//   fill                pushes until a push fails; replies with the count
//   reply VALUE         the reply to later lesson requests
//   nest                during the next request, first makes the app start
//                       a lesson (its "nested" text) and waits for it
//   runlesson TEXT      TUTOR_RUNLESSON from this process
//   hold                holds each later request: records it, then takes
//                       messages and commands until "release", so that
//                       more requests come in meanwhile
//   release             lets every held request return
//   memory              replies with the private memory committed
//   starve | unstarve   reserves this process's free address space, so that
//                       no large allocation succeeds, and gives it back
//   destroy             destroys the probe's window; the process stays
//   churn MS WINDOW...  every MS milliseconds pushes a permission for the next
//                       of the windows or pops one, a fixed pseudo-random walk
//                       between 0 and 4 permissions, each notifying 0x0600
//                       with its push's number as lParam
//   churn-stop          ends the churn; replies with the pushes and pops made
//   mouseproc CODE MSG WINDOW|null|unreadable
//                       calls HOOKMOUSEPROC directly, lParam pointing to a
//                       MOUSEHOOKSTRUCT for that window, or null, or to
//                       memory that cannot be read
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe_io.h"
#include "zevezeru.h"

namespace {

constexpr UINT kRunNestedMessage = WM_APP + 2;  // understood by the app
constexpr UINT kFillMessage = 0x7FFE;

HWND g_tutor = nullptr;
UINT g_requestMessage = 0;
LRESULT g_reply = 0;
bool g_nest = false;
bool g_hold = false;
std::vector<void*> g_starved;
constexpr std::size_t kLongText = 200;

void Handle(const std::string& command);

std::uint32_t Fnv1a(const char* text, std::size_t size) {
  std::uint32_t hash = 2166136261U;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(text[i])) * 16777619U;
  }
  return hash;
}

// Takes messages, and commands, until "release".
void HoldRequest() {
  MSG msg;
  while (g_hold && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == probe::kCommandMessage) {
      char* line = reinterpret_cast<char*>(msg.lParam);  // NOLINT(performance-no-int-to-ptr)
      const std::string command(line);
      std::free(line);
      Handle(command);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

constexpr UINT_PTR kChurnTimer = 1;
constexpr UINT kChurnMessage = 0x0600;
constexpr unsigned kChurnDepth = 4;
std::vector<HWND> g_churnWindows;
unsigned g_churnDepth = 0;
unsigned g_churnPushes = 0;
unsigned g_churnPops = 0;
unsigned g_churnRandom = 12345;
const char* g_ownBuffer = nullptr;  // the text of this process's own request

// How a request's text is recorded: as it is, or by length and checksum.
std::string Shown(const char* text) {
  const std::size_t size = std::strlen(text);
  if (size <= kLongText) {
    return probe::Escaped(text, size);
  }
  char shown[48];
  std::snprintf(shown, sizeof(shown), "length=%lu fnv=%08X", static_cast<unsigned long>(size),
                static_cast<unsigned>(Fnv1a(text, size)));
  return shown;
}

LRESULT HandleRequest(WPARAM wParam, LPARAM lParam) {
  char* text = reinterpret_cast<char*>(lParam);  // NOLINT(performance-no-int-to-ptr)
  const std::string copy(text);
  if (copy.size() > kLongText) {
    std::memcpy(text, copy.c_str(), copy.size() + 1);  // the tutor may write into its text
  }
  probe::Emit("request 0x%04X %s%s", static_cast<unsigned>(wParam), Shown(text).c_str(),
              text == g_ownBuffer ? " caller-buffer" : "");
  if (g_nest) {
    g_nest = false;
    SendMessageA(probe::FindTestWindow("app"), kRunNestedMessage, 0, 0);
    probe::Emit("request-after-nest %s", Shown(text).c_str());
  }
  if (g_hold) {
    HoldRequest();
    probe::Emit("released %s", Shown(text).c_str());
    // The request held around this one waits in GetMessage, which handles
    // sent messages without returning: a posted one wakes it.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
  }
  return g_reply;
}

// The private memory this process has committed.
unsigned long CommittedBytes() {
  unsigned long committed = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr;
       VirtualQuery(at, &region, sizeof(region)) == sizeof(region) && region.RegionSize != 0;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      committed += static_cast<unsigned long>(region.RegionSize);
    }
  }
  return committed;
}

void ChurnStep() {
  g_churnRandom = g_churnRandom * 1103515245U + 12345U;
  const bool push =
      g_churnDepth == 0 || (g_churnDepth < kChurnDepth && (g_churnRandom >> 16U) % 2 == 0);
  if (push) {
    HWND watched = g_churnWindows[g_churnPushes % g_churnWindows.size()];
    ++g_churnPushes;
    if (TUTOR_PUSHPERMISSION(watched, g_tutor, kChurnMessage, 0,
                             static_cast<LPARAM>(g_churnPushes)) == TRUE) {
      ++g_churnDepth;
    }
  } else if (TUTOR_POPPERMISSION() == TRUE) {
    ++g_churnPops;
    --g_churnDepth;
  }
}

LRESULT CALLBACK TutorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && wParam == kChurnTimer) {
    ChurnStep();
    return 0;
  }
  if (g_requestMessage != 0 && msg == g_requestMessage) {
    return HandleRequest(wParam, lParam);
  }
  if (msg >= WM_USER && msg <= 0x7FFF) {
    probe::Emit("notify 0x%04X 0x%04X 0x%08lX", msg, static_cast<unsigned>(wParam),
                static_cast<unsigned long>(lParam));
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void Handle(const std::string& command) {
  const std::string verb = probe::Verb(command);
  const std::vector<std::string> args = probe::Words(probe::Rest(command));
  if (verb == "init" && args.size() == 2) {
    g_requestMessage = static_cast<UINT>(probe::Number(args[0]));
    TUTOR_INITIALIZE(g_tutor, g_requestMessage, probe::Number(args[1]));
    probe::Emit("= init");
  } else if (verb == "listen" && args.size() == 1) {
    g_requestMessage = static_cast<UINT>(probe::Number(args[0]));
    probe::Emit("= listen");
  } else if (verb == "memory") {
    probe::Emit("= memory committed=%lu", CommittedBytes());
  } else if (verb == "starve") {
    g_starved = probe::ReserveFreeAddressSpace();
    probe::Emit("= starve");
  } else if (verb == "unstarve") {
    probe::ReleaseAddressSpace(g_starved);
    g_starved.clear();
    probe::Emit("= unstarve");
  } else if (verb == "hold") {
    g_hold = true;
    probe::Emit("= hold");
  } else if (verb == "release") {
    g_hold = false;
    probe::Emit("= release");
  } else if (verb == "push" && args.size() == 4) {
    HWND watched = probe::FindTestWindow(args[0]);
    const BOOL pushed =
        TUTOR_PUSHPERMISSION(watched, g_tutor, static_cast<UINT>(probe::Number(args[1])),
                             probe::Number(args[2]), static_cast<LPARAM>(probe::Number(args[3])));
    probe::Emit("= push %d%s", pushed, watched == nullptr ? " (no such window)" : "");
  } else if (verb == "pop") {
    probe::Emit("= pop %d", TUTOR_POPPERMISSION());
  } else if (verb == "terminate") {
    TUTOR_TERMINATE();
    probe::Emit("= terminate");
  } else if (verb == "lock" && args.size() == 1) {
    probe::Emit("= lock %d", TUTOR_LOCKKEYS(static_cast<BOOL>(probe::Number(args[0]))));
  } else if (verb == "fill") {
    unsigned count = 0;
    while (TUTOR_PUSHPERMISSION(g_tutor, g_tutor, kFillMessage, 0, 0) == 1) {
      ++count;
    }
    probe::Emit("= fill %u", count);
  } else if (verb == "reply" && args.size() == 1) {
    g_reply = static_cast<LRESULT>(probe::Number(args[0]));
    probe::Emit("= reply");
  } else if (verb == "nest") {
    g_nest = true;
    probe::Emit("= nest");
  } else if (verb == "runlesson") {
    std::string text = probe::Rest(command);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    g_ownBuffer = buffer.data();
    const UINT result = TUTOR_RUNLESSON(buffer.data());
    g_ownBuffer = nullptr;
    probe::Emit("= runlesson result=%u", result);
  } else if (verb == "churn" && args.size() >= 2) {
    g_churnWindows.clear();
    for (std::size_t i = 1; i < args.size(); ++i) {
      g_churnWindows.push_back(probe::FindTestWindow(args[i]));
    }
    SetTimer(g_tutor, kChurnTimer, static_cast<UINT>(probe::Number(args[0])), nullptr);
    probe::Emit("= churn");
  } else if (verb == "churn-stop") {
    KillTimer(g_tutor, kChurnTimer);
    probe::Emit("= churn-stop pushes=%u pops=%u", g_churnPushes, g_churnPops);
  } else if (verb == "mouseproc" && args.size() == 3) {
    MOUSEHOOKSTRUCT record{};
    record.hwnd = probe::FindTestWindow(args[2]);
    LPARAM lParam = reinterpret_cast<LPARAM>(&record);
    if (args[2] == "null") {
      lParam = 0;
    } else if (args[2] == "unreadable") {
      lParam = reinterpret_cast<LPARAM>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    }
    const LRESULT result =
        HOOKMOUSEPROC(static_cast<int>(probe::Number(args[0])), probe::Number(args[1]), lParam);
    probe::Emit("= mouseproc %ld", static_cast<long>(result));
  } else if (verb == "destroy") {
    probe::Emit("= destroy %d", DestroyWindow(g_tutor) != FALSE ? 1 : 0);
  } else {
    probe::Emit("= unknown %s", command.c_str());
  }
}

}  // namespace

int main() {
  g_tutor = probe::CreateTestWindow("ZevTutor", "ZEV tutor", TutorProc, 560, 450, 220, 120, false);
  probe::Emit("ready");
  probe::StartCommandReader(GetCurrentThreadId());
  return probe::RunMessageLoop(Handle);
}
