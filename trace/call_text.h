// The one text of everything a timeline shows: a Windows call the library
// made and its result, an export call with its arguments and its result, an
// input message and what became of it, a message that reached a window, a
// program start and a task's end.
//
// Every timeline prints through these functions: the simulated Windows'
// recorder (its canonical texts), the session runner, and any other platform's
// timeline. They differ only in their Namer, which says how a handle or a far
// pointer is named: by its value alone, or with a name beside it.
//
//   GetParent(0x0024) -> 0x0020                      plain
//   GetParent(app.edit 0x0024) -> app.main 0x0020    named
//
// Each value is written as what it is, as the signature tables say
// (trace/signatures.h, trace/service_signatures.h): a message by its name, a
// hook code as HC_ACTION, a key as 'A' or VK_RETURN, a far pointer as
// selector:offset, a flag or a BOOL in decimal, a handle 0 as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/win_types.h"
#include "simulated/services.h"
#include "trace/value_names.h"

namespace trace {

// One argument as it was passed: its value and its width in bytes (2 or 4).
struct Arg {
  zev::DWORD value = 0;
  zev::WORD bytes = 2;
};

// The things a timeline may give a name.
enum class Handle : std::uint8_t { Window, Task, Instance, Procedure, Hook, Pointer };

// How handles and the far pointers an export is passed are written. A handle
// or pointer 0 is always "0"; any other value is written as Name() says.
// Pointers and code addresses are selector:offset, as on the 16-bit machine,
// unless the platform's are flat 32-bit addresses (FlatPointers()).
class Namer {
 public:
  Namer() = default;
  Namer(const Namer&) = default;
  Namer& operator=(const Namer&) = default;
  virtual ~Namer() = default;

  std::string Window(zev::HWND hwnd) const;             // "0x0024"
  std::string Task(zev::HTASK task) const;              // "0x00A7"
  std::string Instance(zev::HINSTANCE instance) const;  // "0x0066"
  std::string Procedure(zev::FARPROC address) const;    // "0x006F:0040"
  std::string Hook(zev::HHOOK hhk) const;               // "0x00010000"
  std::string Pointer(zev::FARPTR pointer) const;       // "0x0037:0010"
  // An address without a name: "0x0037:0010", or "0x00B80640" where pointers
  // are flat.
  std::string Address(zev::FARPTR pointer) const;

 protected:
  // The text of a value that is not 0, given its plain text (above). The
  // plain names write `plain`; a timeline with names puts one beside it.
  virtual std::string Name(Handle kind, std::uint32_t value, std::string plain) const;
  virtual bool FlatPointers() const { return false; }
};

// The plain names of the canonical texts.
const Namer& PlainNames();

// ---- Values -----------------------------------------------------------------

std::string FarPtr(zev::FARPTR pointer);  // "0x0017:0004"
// In double quotes, with \" \\ and \xHH for what cannot be printed.
std::string Quoted(std::string_view text);
std::string ExportName(zev::WORD ordinal);  // "TUTOR_LOCKKEYS", "LibEntry" for 0, "@12"

// ---- Windows calls --------------------------------------------------------------

// "SetWindowsHookEx(WH_MOUSE, 0x006F:0040, 0x0066, 0)". `text` is the call's
// text argument (a procedure name, a format, a command line, the text a
// SendMessage carries); `hookType` is, for a CallNextHookEx, the type of the
// hook its handle named when it was made (none for a handle that named no
// hook), which says what its wParam and lParam are.
std::string ServiceCall(sim::Service service, std::span<const Arg> args, std::string_view text,
                        std::optional<zev::INT16> hookType, const Namer& names);
// What follows " -> ": "mouse hook 0x00010000", "1", "0 [failed]"; `output`
// is the text the call produced (wsprintf). "?" while the call has not
// returned.
std::string ServiceResult(sim::Service service, zev::DWORD result, std::string_view output,
                          bool failed, bool returned, const Namer& names);
// FreeShared returns nothing: its call is the whole text.
bool HasResult(sim::Service service);

// ---- Export calls -----------------------------------------------------------------

// "TUTOR_PUSHPERMISSION(0x0020, 0x0028, WM_USER+1, 0x0000, 0x00000000)", with
// " from Windows" when the system made the call (the entry point, WEP, the
// hook procedures).
std::string ExportCall(zev::WORD ordinal, std::span<const Arg> args, bool fromWindows,
                       const Namer& names);
// "1", "0x12345678" (as its signature says), or nothing for an export without
// a result.
std::optional<std::string> ExportResult(zev::WORD ordinal, zev::DWORD result, zev::WORD resultBytes,
                                        const Namer& names);

// ---- What the platform did ------------------------------------------------------------

// "input mouse WM_LBUTTONDOWN (0x0000, 0x00000000) for 0x0024"; a key
// message's wParam is its key: "input keyboard WM_KEYDOWN ('A', 0x001E0001) ..."
std::string InputText(std::string_view device, zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam,
                      zev::DWORD lParam, const Namer& names);
// "swallowed WM_LBUTTONDOWN for 0x0024", "passed on WM_LBUTTONUP for 0x0024"
std::string VerdictText(bool swallowed, zev::UINT msg, zev::HWND hwnd, const Namer& names);
// "0x0028 received WM_USER+1 (0x0001, 0x00000000) [posted]"; `how` is posted,
// sent or input.
std::string ReceivedText(zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam, zev::DWORD lParam,
                         std::string_view how, const Namer& names);
// "started \"DURIZUZ.EXE \\\"Basics\\\"\" show SW_SHOW as task 0x00A7"
std::string StartedText(std::string_view commandLine, zev::UINT show, zev::HTASK task,
                        const Namer& names);
// "task 0x00A7 ended"
std::string TaskEndedText(zev::HTASK task, const Namer& names);
// The fields of a message that an expectation names (window, message, wParam,
// lParam, as many as it gives), as the rows write them; one not given is "*":
// "0x0028, WM_USER+1, *".
std::string MessageFields(std::span<const std::optional<std::uint32_t>> fields, const Namer& names);

}  // namespace trace
