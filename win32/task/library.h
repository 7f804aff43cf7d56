// ZEVEZERU.DLL as a Windows 3.1 program reaches it: loaded by name, each
// export bound by its ordinal. Every call is reported as an event before and
// after ("enter ORDINAL ARG..." and "leave ORDINAL RESULT"), and a call with a
// text by what the call left of it ("text HEX").
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas.h"
#include "link.h"

namespace zevtask {

// ZEVEZERU.DLL, or ZEVEZERU64.DLL in a 64-bit build (ZEV_LIBRARY_FILE).
inline constexpr const char* kLibraryFile = ZEV_LIBRARY_FILE;

class Library {
 public:
  explicit Library(Link& link) : link_(link) {}

  // LoadLibrary and the binding; the module handle, 0 when the load failed.
  std::uintptr_t Load();
  // FreeLibrary; false when this process had not loaded it.
  bool Unload();

  // Calls an export with its arguments as words of the call command:
  //   w:N  a 16-bit value       l:N  a 32-bit value      z  a null pointer
  //   t:xHEX  a text, in a buffer of this process for the call
  //   m:N  a MOUSEHOOKSTRUCT naming window N, in this process for the call
  //   i:N  a 16-bit instance handle: the high word of a module address
  //   p:N:S:xHEX  a far pointer N of the simulated Windows into a segment of
  //        S bytes (0: its selector names none), with the bytes it names there
  //        (none: it names no memory): passed as the address in this
  //        process's area of that segment that stands for it, the bytes put
  //        there (Areas)
  //   q:N:S:xHEX  a text the runner placed at far pointer N, the same way
  // Loads the library first if this process has not (a Windows 3.1 program
  // that calls the library has it loaded). False for an unknown ordinal or
  // argument; `result` is the export's result (0 for none).
  bool Call(unsigned ordinal, const std::vector<std::string_view>& args, std::uint32_t& result);

  // The far pointer an address of this process stands for, when a call's
  // raw far pointer placed it (Areas::FarOf); any other address as it is.
  std::uint32_t FarOf(std::uintptr_t address) const { return areas_.FarOf(address); }

  // After a call refused because a far pointer's bytes differ from what
  // this process had put there: what it had, in hex (else empty).
  const std::string& Differs() const { return differs_; }

  // TUTOR_INITIALIZE from the program itself, reported like any call.
  void Initialize(HWND hwnd, UINT msg, WPARAM wParam);

  // The fields of TutorState at `address` in the shared section, as the
  // reply words of the state command; empty when the library is not loaded
  // in this process.
  std::string State(std::uintptr_t address) const;

 private:
  bool Bound() const;
  std::uint32_t Invoke(unsigned ordinal, const std::vector<std::uintptr_t>& values);

  Link& link_;
  Areas areas_;
  std::string differs_;
  HMODULE module_ = nullptr;
  static constexpr unsigned kExports = 10;  // ordinals 1 to 10
  FARPROC procs_[kExports + 1] = {};        // by ordinal
};

}  // namespace zevtask
