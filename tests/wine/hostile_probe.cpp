// A process of the same user that turns against the library, for the Wine
// tests of its safeguards (tests/wine/hostile.py). It never loads the
// library: it reaches the state's mapping and the writers' mutex by their
// names (win32/platform/state_mapping.h), as any program of the user could.
//
// Commands:
//   scribble KIND SEED   overwrites the whole state, KIND one of zeros, ff,
//                        41, pointers (block numbers, addresses of the view,
//                        small numbers) or random
//   hold-writers         takes the writers' mutex and keeps it (a second
//                        thread waits on it, so the reply comes at once)
//   release-writers      lets it go
//   squat KIND           creates an object under one of the library's names
//                        before the library does: mutex-as-state,
//                        semaphore-as-writers, owned-mutex-as-writers,
//                        small-state, foreign-state (owned by SYSTEM)
//   unsquat              closes every object squatted
//   descriptor           the owner, DACL and label of the library's two
//                        objects, in SDDL ("none" when they cannot be read)
//   suspend TITLE | resume TITLE   every thread of the process owning the
//                        window of that title
#include "win32/platform/state_mapping.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "probe_io.h"

namespace {

using zev::win32::ObjectName;
using zev::win32::StateMapping;
using zev::win32::StateObject;

std::vector<HANDLE> g_squatted;
HANDLE g_holder = nullptr;
HANDLE g_release = nullptr;

std::wstring NameOf(StateObject which) {
  wchar_t name[zev::win32::kObjectNameRoom];
  return ObjectName(which, name, zev::win32::kObjectNameRoom) ? std::wstring(name) : L"";
}

std::uint32_t Pattern(const std::string& kind, std::mt19937& random, std::uintptr_t view) {
  if (kind == "zeros") {
    return 0;
  }
  if (kind == "ff") {
    return 0xFFFFFFFFU;
  }
  if (kind == "41") {
    return 0x41414141U;
  }
  if (kind == "pointers") {
    switch (random() % 4) {
      case 0:  // a block number, in range or just beyond it
        return 1U + random() % (zev::win32::RecordStore::kBlocks + 8);
      case 1:  // an address in the view
        return static_cast<std::uint32_t>(view + random() % sizeof(StateMapping));
      case 2:
        return 0x10;
      default:  // a window handle in both halves
        return (random() % 0x10000U) * 0x10001U;
    }
  }
  return static_cast<std::uint32_t>(random());
}

void Scribble(const std::string& kind, unsigned seed) {
  const std::wstring name = NameOf(StateObject::Mapping);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str());
  void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                                  sizeof(StateMapping))
                                  : nullptr;
  if (view == nullptr) {
    probe::Emit("= scribble none");
    return;
  }
  std::mt19937 random(seed);
  auto* words = static_cast<volatile std::uint32_t*>(view);
  const auto base = reinterpret_cast<std::uintptr_t>(view);
  for (std::size_t i = 0; i < sizeof(StateMapping) / 4; ++i) {
    words[i] = Pattern(kind, random, base);
  }
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  probe::Emit("= scribble bytes=%u", static_cast<unsigned>(sizeof(StateMapping)));
}

DWORD WINAPI HoldWriters(LPVOID ready) {
  const std::wstring name = NameOf(StateObject::Writers);
  HANDLE writers = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  const DWORD got = writers != nullptr ? WaitForSingleObject(writers, INFINITE) : WAIT_FAILED;
  SetEvent(static_cast<HANDLE>(ready));
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
    WaitForSingleObject(g_release, INFINITE);
    ReleaseMutex(writers);
  }
  if (writers != nullptr) {
    CloseHandle(writers);
  }
  return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED ? 1 : 0;
}

void Squat(const std::string& kind) {
  const std::wstring state = NameOf(StateObject::Mapping);
  const std::wstring writers = NameOf(StateObject::Writers);
  HANDLE made = nullptr;
  if (kind == "mutex-as-state") {
    made = CreateMutexW(nullptr, FALSE, state.c_str());
  } else if (kind == "semaphore-as-writers") {
    made = CreateSemaphoreW(nullptr, 0, 1, writers.c_str());
  } else if (kind == "owned-mutex-as-writers") {
    made = CreateMutexW(nullptr, TRUE, writers.c_str());
  } else if (kind == "small-state") {
    made =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, state.c_str());
  } else if (kind == "foreign-state") {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("O:SYD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                             &descriptor, nullptr) != FALSE) {
      SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
      made = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                sizeof(StateMapping), state.c_str());
      LocalFree(descriptor);
    }
  }
  if (made != nullptr) {
    g_squatted.push_back(made);
  }
  probe::Emit("= squat %s ok=%d", kind.c_str(), made != nullptr ? 1 : 0);
}

std::string Descriptor(HANDLE handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
  if (handle == nullptr || GetSecurityInfo(handle, SE_KERNEL_OBJECT, what, nullptr, nullptr,
                                           nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "none";
  }
  char* text = nullptr;
  std::string out = "none";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, what, &text,
                                                           nullptr) != FALSE) {
    out = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return out;
}

void Descriptors() {
  HANDLE state = OpenFileMappingW(READ_CONTROL, FALSE, NameOf(StateObject::Mapping).c_str());
  HANDLE writers = OpenMutexW(READ_CONTROL, FALSE, NameOf(StateObject::Writers).c_str());
  probe::Emit("= descriptor state=%s writers=%s", Descriptor(state).c_str(),
              Descriptor(writers).c_str());
  for (HANDLE handle : {state, writers}) {
    if (handle != nullptr) {
      CloseHandle(handle);
    }
  }
}

// Suspends or resumes every thread of the process whose window has `title`;
// the number of threads.
unsigned EveryThread(const std::string& title, bool suspend) {
  HWND window = FindWindowA(nullptr, title.c_str());
  DWORD process = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &process) == 0) {
    return 0;
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  unsigned count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more != FALSE;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process) {
      continue;
    }
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread != nullptr) {
      if ((suspend ? SuspendThread(thread) : ResumeThread(thread)) != static_cast<DWORD>(-1)) {
        ++count;
      }
      CloseHandle(thread);
    }
  }
  CloseHandle(snapshot);
  return count;
}

void Handle(const std::string& command) {
  const std::string verb = probe::Verb(command);
  const std::vector<std::string> args = probe::Words(probe::Rest(command));
  if (verb == "scribble" && args.size() == 2) {
    Scribble(args[0], static_cast<unsigned>(probe::Number(args[1])));
  } else if (verb == "hold-writers" && g_holder == nullptr) {
    g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_holder = CreateThread(nullptr, 0, HoldWriters, ready, 0, nullptr);
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    probe::Emit("= hold-writers");
  } else if (verb == "release-writers" && g_holder != nullptr) {
    SetEvent(g_release);
    WaitForSingleObject(g_holder, INFINITE);
    DWORD held = 0;
    GetExitCodeThread(g_holder, &held);
    CloseHandle(g_holder);
    CloseHandle(g_release);
    g_holder = nullptr;
    probe::Emit("= release-writers held=%lu", held);
  } else if (verb == "squat" && args.size() == 1) {
    Squat(args[0]);
  } else if (verb == "unsquat") {
    for (HANDLE handle : g_squatted) {
      CloseHandle(handle);
    }
    g_squatted.clear();
    probe::Emit("= unsquat");
  } else if (verb == "descriptor") {
    Descriptors();
  } else if ((verb == "suspend" || verb == "resume") && !args.empty()) {
    probe::Emit("= %s threads=%u", verb.c_str(),
                EveryThread(probe::Rest(command), verb == "suspend"));
  } else {
    probe::Emit("= unknown %s", command.c_str());
  }
}

}  // namespace

int main() {
  probe::Emit("ready");
  probe::StartCommandReader(GetCurrentThreadId());
  return probe::RunMessageLoop(Handle);
}
