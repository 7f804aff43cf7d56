// The 16-bit Windows call convention.
//
// A caller pushes the arguments first to last as words (a 32-bit argument high
// word first, so that it lies little-endian in memory) and makes a far call,
// which pushes its CS:IP. The callee switches DS to its own data segment, reads
// the argument block above the return address, leaves a 16-bit result in AX or
// a 32-bit one in DX:AX, restores the caller's DS and returns with RETF n,
// removing exactly its own argument bytes. Every FARPROC is a 32-bit address
// the system dispatches: a library export (one entry per ordinal in the
// library's code segment) or a host procedure registered here, which stands
// for code in some other program. A far call to an address that names neither
// raises GeneralProtectionFault.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/export_table.h"
#include "frame/win_types.h"
#include "simulated/memory.h"

namespace sim {

using zev::FARPROC;

// One argument as a 16-bit caller pushes it.
struct Word {
  WORD value;
};
struct Dword {
  DWORD value;
};
struct Arg {
  DWORD value = 0;
  WORD bytes = 2;
  constexpr Arg() = default;
  constexpr Arg(Word w) : value(w.value) {}             // NOLINT(google-explicit-constructor)
  constexpr Arg(Dword d) : value(d.value), bytes(4) {}  // NOLINT(google-explicit-constructor)
};

// Who made a far call: a task's own code, or Windows on a task's behalf (the
// entry point, WEP, hook procedures).
enum class Caller : std::uint8_t { Task, Windows };

class Task;

// Code of another program, at a far address: gets the task it runs in and the
// argument block as the caller pushed it (the last argument at the lowest
// address), returns DX:AX.
using HostProc = std::function<DWORD(Task& running, const BYTE* args)>;

// ---- Calls -----------------------------------------------------------------

// Far call from `task` (which becomes the current task for the call): pushes
// `args`, pushes CS:IP, dispatches. Returns AX zero-extended for a 16-bit
// result, DX:AX for a 32-bit one, 0 for none.
DWORD CallFar(Task& task, FARPROC target, std::span<const Arg> args, Caller caller = Caller::Task);

// An export of the loaded library, found as a program finds it: by name with
// GetProcAddress (either name table, any case), or by ordinal. Throws
// std::invalid_argument when the library is not loaded or has no such export.
DWORD CallExportArgs(Task& task, std::string_view name, std::span<const Arg> args);
DWORD CallExportArgs(Task& task, WORD ordinal, std::span<const Arg> args);

template <typename... A>
DWORD CallExport(Task& task, std::string_view name, A... args) {
  const std::array<Arg, sizeof...(A)> block{Arg(args)...};
  return CallExportArgs(task, name, block);
}
template <typename... A>
DWORD CallExport(Task& task, WORD ordinal, A... args) {
  const std::array<Arg, sizeof...(A)> block{Arg(args)...};
  return CallExportArgs(task, ordinal, block);
}

// Puts an export invocation on the timeline: its enter record now, its leave
// record at Finish, and everything recorded in between one level deeper.
class ExportTrace {
 public:
  ExportTrace(const Task& task, WORD ordinal, Caller caller, std::span<const Arg> args);
  ~ExportTrace();
  ExportTrace(const ExportTrace&) = delete;
  ExportTrace& operator=(const ExportTrace&) = delete;
  void Finish(DWORD result, WORD resultBytes);

 private:
  const Task& task_;
  WORD ordinal_;
  std::size_t enter_;
  bool finished_ = false;
};

// ---- Host procedures ---------------------------------------------------------

class HostCode {
 public:
  struct Entry {
    std::string name;
    WORD argBytes;
    WORD resultBytes;  // 0, 2 or 4
    HostProc proc;
  };

  // Places `proc` in the code segment of `owner` (a task's procedures go with
  // the task). The address is what a program would pass as a FARPROC.
  FARPROC Register(Memory& memory, Owner owner, std::string name, WORD argBytes, WORD resultBytes,
                   HostProc proc);
  // nullptr unless `address` is a registered procedure whose segment lives.
  const Entry* Find(const Memory& memory, FARPROC address) const;
  void Drop(Owner owner);

 private:
  static constexpr WORD kEntryBytes = 0x10;
  static constexpr std::size_t kSegmentBytes = 0x2000;
  struct Segment {
    Owner owner;
    std::vector<Entry> entries;  // entry k at offset (k + 1) * kEntryBytes
  };
  std::map<WORD, Segment> segments_;  // by selector
};

// Typed host procedures, with the argument and result widths of `Fn`.
namespace detail {

template <typename R, typename... A>
DWORD CallTyped(const std::function<R(Task&, A...)>& fn, Task& task, const BYTE* args) {
  return zev::detail::PascalArgs<A...>::Apply([&](A... a) { return fn(task, a...); }, args);
}

}  // namespace detail

FARPROC RegisterHostProc(Owner owner, std::string name, WORD argBytes, WORD resultBytes,
                         HostProc proc);

template <typename R, typename... A>
FARPROC RegisterProc(Owner owner, std::string name, std::function<R(Task&, A...)> fn) {
  HostProc proc = [fn = std::move(fn)](Task& task, const BYTE* args) {
    return detail::CallTyped(fn, task, args);
  };
  return RegisterHostProc(owner, std::move(name), zev::detail::PascalArgs<A...>::kBytes,
                          zev::detail::ResultBytes<R>(), std::move(proc));
}

}  // namespace sim
