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

namespace trace {

enum class Part : std::uint8_t {
  None,
  Window,          // a window handle
  Message,         // a message number, in hex
  Word,            // a 16-bit value, in hex
  Long,            // a 32-bit value, in hex
  Decimal,         // a count or a flag, in decimal
  HookCode,        // a signed 16-bit hook code, in decimal
  HookType,        // WH_MOUSE, WH_KEYBOARD
  Hook,            // a hook handle
  Instance,        // an instance handle
  Task,            // a task handle
  Procedure,       // the far address of code
  Show,            // a show command: SW_SHOW or the number
  Text,            // the call's text, quoted
  FarPtr,          // a far pointer, as selector:offset
  TextAt,          // a far pointer and the text it carries
  Block,           // a block of the shared heap: "block 3"
  CountAndOutput,  // wsprintf's count and the text it wrote
  BlockOrNull,     // AllocShared's block, or null
};

// Where a part's value comes from.
inline constexpr std::int8_t kFromText = -1;

struct ServiceSignature {
  sim::Service service = sim::Service::GetProcAddress;
  std::array<Part, 4> parts{};
  std::array<std::int8_t, 4> from{};  // argument index, or kFromText
  std::array<std::string_view, 4> names{};
  std::size_t count = 0;
  Part result = Part::None;
};

using sim::Service;

inline constexpr std::array<ServiceSignature, sim::kServiceCount> kServiceSignatures = {{
    {Service::GetProcAddress,
     {Part::Instance, Part::Text},
     {0, kFromText},
     {"instance", "procedure name"},
     2,
     Part::Procedure},
    {Service::SetWindowsHookEx,
     {Part::HookType, Part::Procedure, Part::Instance, Part::Task},
     {0, 1, 2, 3},
     {"hook type", "procedure", "instance", "task"},
     4,
     Part::Hook},
    {Service::UnhookWindowsHookEx, {Part::Hook}, {0}, {"hook"}, 1, Part::Decimal},
    {Service::CallNextHookEx,
     {Part::Hook, Part::HookCode, Part::Word, Part::Long},
     {0, 1, 2, 3},
     {"hook", "hook code", "wParam", "lParam"},
     4,
     Part::Long},
    {Service::PostMessage,
     {Part::Window, Part::Message, Part::Word, Part::Long},
     {0, 1, 2, 3},
     {"window", "message", "wParam", "lParam"},
     4,
     Part::Decimal},
    {Service::SendMessage,
     {Part::Window, Part::Message, Part::Word, Part::TextAt},
     {0, 1, 2, 3},
     {"window", "message", "wParam", "text"},
     4,
     Part::Long},
    {Service::GetParent, {Part::Window}, {0}, {"window"}, 1, Part::Window},
    {Service::GetActiveWindow, {}, {}, {}, 0, Part::Window},
    {Service::IsWindow, {Part::Window}, {0}, {"window"}, 1, Part::Decimal},
    {Service::wsprintf,
     {Part::Text, Part::FarPtr},
     {kFromText, 0},
     {"format", "text pointer"},
     2,
     Part::CountAndOutput},
    {Service::WinExec,
     {Part::Text, Part::Show},
     {kFromText, 0},
     {"command line", "show command"},
     2,
     Part::Instance},
    {Service::LocalInit,
     {Part::Word, Part::Decimal},
     {0, 1},
     {"data segment", "heap bytes"},
     2,
     Part::Decimal},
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
