// What a value in a call is, and so how every timeline writes it: the
// arguments and results of the Windows services and the results of the
// exports are each one of these.
#pragma once

#include <cstdint>

namespace trace {

enum class Part : std::uint8_t {
  None,
  Window,            // a window handle
  Message,           // a message: its name, WM_USER+n, or hex
  WParam,            // the wParam of the call's message: a key for a key message, else hex
  HookWParam,        // the wParam of the hook the call names: a message or a key
  HookLParam,        // the lParam of the hook the call names: the mouse hook's record
  Word,              // a 16-bit value, in hex
  Long,              // a 32-bit value, in hex
  LResult,           // a 32-bit result: in decimal from -32768 to 65535, in hex beyond
  Decimal,           // a count or a flag, in decimal
  HookCode,          // HC_ACTION, HC_NOREMOVE, or a signed 16-bit code in decimal
  HookType,          // WH_MOUSE, WH_KEYBOARD
  Hook,              // a hook handle
  Instance,          // an instance handle
  InstanceOrNumber,  // an instance from 32 on; below it an error code or a reply, in decimal
  Task,              // a task handle
  Procedure,         // the far address of code
  Show,              // a show command: SW_SHOW or the number
  Text,              // the call's text, quoted
  FarPtr,            // a far pointer, as selector:offset
  TextAt,            // a far pointer and the text it carries
  Block,             // a block of the shared heap: "block 3"
  CountAndOutput,    // wsprintf's count and the text it wrote
  BlockOrNull,       // AllocShared's block, or null
};

}  // namespace trace
