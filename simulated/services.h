// The services the library reaches through frame/windows_services.h, as the
// simulated Windows counts, records and fails them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

enum class Service : std::uint8_t {
  // The eleven USER and KERNEL services.
  GetProcAddress,
  SetWindowsHookEx,
  UnhookWindowsHookEx,
  CallNextHookEx,
  PostMessage,
  SendMessage,
  GetParent,
  GetActiveWindow,
  IsWindow,
  wsprintf,
  WinExec,
  // Load and memory.
  LocalInit,
  AllocShared,
  FreeShared,
};

inline constexpr std::size_t kServiceCount = 14;

inline constexpr std::array<std::string_view, kServiceCount> kServiceNames = {
    "GetProcAddress", "SetWindowsHookEx", "UnhookWindowsHookEx", "CallNextHookEx", "PostMessage",
    "SendMessage",    "GetParent",        "GetActiveWindow",     "IsWindow",       "wsprintf",
    "WinExec",        "LocalInit",        "AllocShared",         "FreeShared",
};

constexpr std::string_view ServiceName(Service s) {
  return kServiceNames[static_cast<std::size_t>(s)];
}

// Every service but FreeShared can be made to fail.
constexpr bool CanFail(Service s) { return s != Service::FreeShared; }

// The heap calls stand apart from the Windows calls in the recorder, so that a
// test of "exactly these Windows calls" does not see allocations.
constexpr bool IsHeapService(Service s) {
  return s == Service::AllocShared || s == Service::FreeShared;
}

// The start result of a WinExec that is made to fail: "insufficient memory to
// start the application". Distinct from 2 (no such program) and from every
// result above 31.
inline constexpr std::uint16_t kWinExecFailure = 8;

}  // namespace sim
