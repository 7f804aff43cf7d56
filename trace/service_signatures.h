// What each Windows service's arguments and result are, in the order of the
// call: the formatter writes a call from this table, and a session script
// writes what it expects of a call in the same order.
//
// Each part names where its value comes from: an argument of the recorded
// call (by index, in the order the platform recorded them), or the call's
// text (a procedure name, a format, a command line).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "simulated/services.h"
#include "trace/parts.h"

namespace trace {

// Where a part's value comes from.
inline constexpr std::int8_t kFromText = -1;

struct ServiceSignature {
  sim::Service service = sim::Service::GetProcAddress;
  std::array<Part, 4> parts{};
  std::array<std::int8_t, 4> from{};  // argument index, or kFromText
  std::array<std::string_view, 4> names{};
  std::size_t count = 0;
  Part result = Part::None;
  // The arguments (bits by part) whose values are each platform's own, so
  // that two platforms' calls are compared without them: the data segment
  // that Win32 has none of, the address of the caller's text, and a hook's
  // lParam, which is a keyboard's key data or the address of a mouse record
  // in the receiving task.
  std::uint8_t platformsOwn = 0;
  // The bits of the result that both platforms give: of SendMessage's reply
  // its low word, which is all the library passes on, and all that the Win32
  // library's courier carries back from another process.
  std::uint32_t comparedResult = 0xFFFFFFFFU;
  // How the Win32 library carries the call out, where its Win32 call takes
  // what the 16-bit one does not (the library records the 16-bit call).
  std::string_view win32 = {};
};

using sim::Service;

inline constexpr std::array<ServiceSignature, sim::kServiceCount> kServiceSignatures = {{
    {Service::GetProcAddress,
     {Part::Instance, Part::Text},
     {0, kFromText},
     {"instance", "procedure name"},
     2,
     Part::Procedure,
     0,
     0xFFFFFFFFU,
     "GetProcAddress of the library's module in the calling process, whatever the instance"},
    {Service::SetWindowsHookEx,
     {Part::HookType, Part::Procedure, Part::Instance, Part::Task},
     {0, 1, 2, 3},
     {"hook type", "procedure", "instance", "task"},
     4,
     Part::Hook,
     0,
     0xFFFFFFFFU,
     "SetWindowsHookExA in the library's hook host ZEVHOST.EXE, with the library's module "
     "there and its own procedure for the type, whatever the procedure and instance; the task "
     "as a thread id (0: every thread)"},
    {Service::UnhookWindowsHookEx,
     {Part::Hook},
     {0},
     {"hook"},
     1,
     Part::Decimal,
     0,
     0xFFFFFFFFU,
     "UnhookWindowsHookEx in the hook host, which the caller does not wait for: 1 once it is "
     "asked"},
    {Service::CallNextHookEx,
     {Part::Hook, Part::HookCode, Part::HookWParam, Part::HookLParam},
     {0, 1, 2, 3},
     {"hook", "hook code", "wParam", "lParam"},
     4,
     Part::LResult,
     1U << 3U},
    {Service::PostMessage,
     {Part::Window, Part::Message, Part::WParam, Part::Long},
     {0, 1, 2, 3},
     {"window", "message", "wParam", "lParam"},
     4,
     Part::Decimal},
    {Service::SendMessage,
     {Part::Window, Part::Message, Part::WParam, Part::TextAt},
     {0, 1, 2, 3},
     {"window", "message", "wParam", "text"},
     4,
     Part::LResult,
     1U << 3U,
     0x0000FFFFU,
     "SendMessageA; to a window of another process, with a copy of the text that the courier "
     "of the tutor's thread makes there, which gives back the low word of the reply"},
    {Service::GetParent, {Part::Window}, {0}, {"window"}, 1, Part::Window},
    {Service::GetActiveWindow, {}, {}, {}, 0, Part::Window},
    {Service::IsWindow, {Part::Window}, {0}, {"window"}, 1, Part::Decimal},
    {Service::wsprintf,
     {Part::Text, Part::FarPtr},
     {kFromText, 0},
     {"format", "text pointer"},
     2,
     Part::CountAndOutput,
     1U << 1U},
    {Service::WinExec,
     {Part::Text, Part::Show},
     {kFromText, 0},
     {"command line", "show command"},
     2,
     Part::InstanceOrNumber},
    {Service::LocalInit,
     {Part::Word, Part::Decimal},
     {0, 1},
     {"data segment", "heap bytes"},
     2,
     Part::Decimal,
     1U << 0U,
     0xFFFFFFFFU,
     "no Win32 call: the library's data is the section every process shares"},
    {Service::AllocShared, {Part::Decimal}, {0}, {"bytes"}, 1, Part::BlockOrNull},
    {Service::FreeShared, {Part::Block}, {0}, {"block"}, 1, Part::None},
}};

constexpr const ServiceSignature& SignatureOf(sim::Service service) {
  return kServiceSignatures[static_cast<std::size_t>(service)];
}

namespace detail {
constexpr bool ServiceSignaturesInOrder() {
  for (std::size_t i = 0; i < kServiceSignatures.size(); ++i) {
    if (static_cast<std::size_t>(kServiceSignatures[i].service) != i) {
      return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::ServiceSignaturesInOrder(), "one signature per service, in enum order");

}  // namespace trace
