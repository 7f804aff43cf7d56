/*
 * Plays both sides of a 16-bit far call on a task's simulated stack. CallFar pushes the arguments
 * and the return address, then looks the target up among the library's exports and, failing that,
 * among the host procedures. The matching thunk copies the argument block, runs the C++ code
 * behind the address, puts the result in AX or DX:AX and pops what was pushed. Exports are also
 * written to the recorder's timeline, while host procedures get their far addresses from the slot
 * table kept by HostCode.
 */
#include "simulated/callconv.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "simulated/system.h"

namespace sim {
namespace {

// Register enforces the same limit, so a host procedure it accepted never trips the check in
// ReadArgBlock.
constexpr std::size_t kMaxArgBytes = 32;

// The callee's side of RETF n: pops CS:IP and the argument bytes.
void ReturnFar(Task& task, WORD argBytes) {
  // CS was pushed before IP, so IP comes off first. With 2 argument bytes the call took 6 bytes of
  // stack: the two pops give back 4 and the addition below the other 2.
  task.regs.ip = task.Pop();
  task.regs.cs = task.Pop();
  // The sum is made in size_t, because a WORD sum could wrap round to a small value and pass the
  // test.
  if (std::size_t{task.regs.sp} + argBytes > Task::kStackBytes) {
    throw GeneralProtectionFault("stack fault: RETF " + std::to_string(argBytes) +
                                 " past the top of the stack of task " + task.name());
  }
  task.regs.sp = static_cast<WORD>(task.regs.sp + argBytes);
}

// The argument block lies above the return address.
std::array<BYTE, kMaxArgBytes> ReadArgBlock(Task& task, WORD argBytes) {
  // Starts zeroed, so bytes beyond argBytes read as 0.
  std::array<BYTE, kMaxArgBytes> block{};
  if (argBytes > block.size()) {
    throw std::logic_error("argument block too large");
  }
  if (argBytes != 0) {
    // The 4 bytes skipped are the return IP and CS; SP itself stays put until ReturnFar.
    const FARPTR at = zev::MakeFarPtr(task.regs.ss, static_cast<WORD>(task.regs.sp + 4));
    const std::span<BYTE> bytes = System::Get().memory().Bytes(at, argBytes);
    std::copy(bytes.begin(), bytes.end(), block.begin());
  }
  return block;
}

// Registers outside the result width keep their old values: a 16-bit result leaves DX alone, and a
// procedure without a result leaves both. A 32-bit 0x00120034 gives DX 0x0012 and AX 0x0034.
void SetResult(Task& task, DWORD result, WORD resultBytes) {
  if (resultBytes >= 2) {
    task.regs.ax = static_cast<WORD>(result & 0xFFFFU);
  }
  if (resultBytes == 4) {
    task.regs.dx = static_cast<WORD>(result >> 16U);
  }
}

// Reads the result back from the registers, so the caller gets only the declared width: 0xFFFF0001
// from a 2-byte export comes back as 1.
DWORD ResultOf(const Task& task, WORD resultBytes) {
  switch (resultBytes) {
    case 2:
      return task.regs.ax;
    case 4:
      return (static_cast<DWORD>(task.regs.dx) << 16U) | task.regs.ax;
    default:
      return 0;
  }
}

// An export's prologue and epilogue around the core's own code.
DWORD ExportThunk(Task& task, const Library& lib, const zev::ExportEntry& entry, Caller caller,
                  std::span<const Arg> pushed) {
  const WORD callerDs = task.regs.ds;
  // Copied before the call, since the export may cause the library to be freed and the check
  // afterwards needs the selector.
  const WORD code = lib.codeSelector;
  task.regs.ds = lib.dataSelector;
  const std::array<BYTE, kMaxArgBytes> block = ReadArgBlock(task, entry.argBytes);
  // Has to exist before invoke, so that what the export records lies one level deeper. If invoke
  // or the check below throws, the destructor restores the level.
  ExportTrace trace(task, entry.ordinal, caller, pushed);
  const DWORD result = entry.invoke(block.data());
  if (!System::Get().memory().IsLive(code)) {
    // The library's last use was freed while this call was on the way.
    throw GeneralProtectionFault("general protection fault: " + std::string(entry.name) +
                                 " goes on in its code segment " +
                                 FormatFarPtr(zev::MakeFarPtr(code, 0)) + ", freed while it ran");
  }
  SetResult(task, result, entry.resultBytes);
  trace.Finish(result, entry.resultBytes);
  task.regs.ds = callerDs;
  ReturnFar(task, entry.argBytes);
  return ResultOf(task, entry.resultBytes);
}

// A host procedure loads its own program's data segment, as an exported
// callback of a 16-bit program does.
DWORD HostThunk(Task& task, Owner owner, const HostCode::Entry& entry) {
  const WORD callerDs = task.regs.ds;
  // With another kind of owner, or a task that is no longer found, the procedure runs with the
  // caller's DS.
  if (owner.kind == OwnerKind::Task) {
    if (Task* program = System::Get().FindTask(owner.id)) {
      task.regs.ds = program->dataSelector();
    }
  }
  const std::array<BYTE, kMaxArgBytes> block = ReadArgBlock(task, entry.argBytes);
  // The procedure gets the task that makes the call, which need not be the task that owns the
  // procedure.
  const DWORD result = entry.proc(task, block.data());
  SetResult(task, result, entry.resultBytes);
  task.regs.ds = callerDs;
  ReturnFar(task, entry.argBytes);
  return ResultOf(task, entry.resultBytes);
}

const Library& LoadedLibrary() {
  const Library* lib = System::Get().library();
  if (lib == nullptr) {
    throw std::invalid_argument("the library is not loaded");
  }
  return *lib;
}

}  // namespace

namespace {

DWORD Dispatch(System& sys, Task& task, FARPROC target, std::span<const Arg> args, Caller caller) {
  // Ends when Dispatch returns, which is why this is a function of its own: CallFar tests
  // task.running() only after that.
  const RunningIn running(task);
  for (const Arg& a : args) {
    // The high word goes first because the stack grows downwards. Word{7} and then
    // Dword{0x00010002} are pushed as 7, 1, 2, which leaves the 2 at the lowest address.
    if (a.bytes == 4) {
      task.Push(static_cast<WORD>(a.value >> 16U));
    }
    task.Push(static_cast<WORD>(a.value & 0xFFFFU));
  }
  task.Push(task.regs.cs);
  task.Push(task.regs.ip);

  if (const Library* lib = sys.loader().FindByAddress(target)) {
    return ExportThunk(task, *lib, *lib->ExportAt(target), caller, args);
  }
  if (const HostCode::Entry* entry = sys.hostCode().Find(sys.memory(), target)) {
    return HostThunk(task, sys.memory().OwnerOf(zev::SelectorOf(target)), *entry);
  }
  throw GeneralProtectionFault("general protection fault: far call to " + FormatFarPtr(target) +
                               ", which names no code");
}

}  // namespace

DWORD CallFar(Task& task, FARPROC target, std::span<const Arg> args, Caller caller) {
  System& sys = System::Get();
  const DWORD result = Dispatch(sys, task, target, args, caller);
  // A nested call finds the task still running and leaves the ending to the outermost one. The
  // result is already a plain value by then, so it outlives the task.
  if (task.exitPending() && task.running() == 0 && task.alive()) {
    sys.EndTask(task);  // it asked to end meanwhile: its last call has returned
  }
  return result;
}

DWORD CallExportArgs(Task& task, std::string_view name, std::span<const Arg> args) {
  const FARPROC proc = System::Get().GetProcAddress(LoadedLibrary().instance, name);
  if (proc == 0) {
    throw std::invalid_argument("the library exports no " + std::string(name));
  }
  return CallFar(task, proc, args);
}

DWORD CallExportArgs(Task& task, WORD ordinal, std::span<const Arg> args) {
  const FARPROC proc = System::Get().GetProcAddress(LoadedLibrary().instance, ordinal);
  if (proc == 0) {
    throw std::invalid_argument("the library has no export @" + std::to_string(ordinal));
  }
  return CallFar(task, proc, args);
}

ExportTrace::ExportTrace(const Task& task, WORD ordinal, Caller caller, std::span<const Arg> args)
    : task_(task), ordinal_(ordinal), enter_(Recorder::kNone) {
  Recorder& recorder = System::Get().recorder();
  // Goes deeper even when recording is off, so that Finish or the destructor can step back once in
  // either case.
  recorder.Deeper();
  if (!recorder.enabled()) {
    return;
  }
  Record enter;
  enter.kind = RecordKind::ExportEnter;
  enter.ordinal = ordinal;
  enter.caller = caller;
  enter.task = task.handle();
  // Arguments beyond the record's fixed array are left out of the timeline; the call itself still
  // gets them.
  enter.argCount = static_cast<std::uint8_t>(std::min(args.size(), enter.args.size()));
  std::copy_n(args.begin(), enter.argCount, enter.args.begin());
  // The enter record belongs on the caller's level, so the depth is stepped back just while it is
  // added.
  recorder.Shallower();
  enter_ = recorder.Add(std::move(enter));
  recorder.Deeper();
}

// Without a Finish, as when the export throws, this restores the depth but adds no leave record.
ExportTrace::~ExportTrace() {
  if (!finished_) {
    System::Get().recorder().Shallower();
  }
}

void ExportTrace::Finish(DWORD result, WORD resultBytes) {
  Recorder& recorder = System::Get().recorder();
  // Steps back before the leave record is added, which puts it on the same level as its enter
  // record.
  recorder.Shallower();
  finished_ = true;
  if (!recorder.enabled()) {
    return;
  }
  Record leave;
  leave.kind = RecordKind::ExportLeave;
  leave.ordinal = ordinal_;
  leave.task = task_.handle();
  leave.result = result;
  leave.resultBytes = resultBytes;
  leave.returned = true;
  // Links the pair; it is still kNone when recording was off at entry.
  leave.enter = enter_;
  recorder.Add(std::move(leave));
}

FARPROC HostCode::Register(Memory& memory, Owner owner, std::string name, WORD argBytes,
                           WORD resultBytes, HostProc proc) {
  if (argBytes > kMaxArgBytes || (resultBytes != 0 && resultBytes != 2 && resultBytes != 4)) {
    throw std::invalid_argument("a host procedure takes at most 32 bytes and returns 0, 2 or 4");
  }
  // One live segment serves all procedures of an owner; a dead one is passed over and a new one
  // allocated.
  auto it = std::find_if(segments_.begin(), segments_.end(), [&](const auto& s) {
    return s.second.owner == owner && memory.IsLive(s.first);
  });
  if (it == segments_.end()) {
    const WORD selector = memory.AllocSegment(owner, kSegmentBytes);
    // The allocator may hand out a selector whose old segment is still in the map, so the stale
    // entry is replaced along with its procedures.
    it = segments_.insert_or_assign(selector, Segment{owner, {}}).first;
  }
  std::vector<Entry>& entries = it->second.entries;
  // The 2 counts the unused slot at offset 0 and the entry about to be added. 0x2000 bytes hold
  // 512 slots of 0x10, hence 511 procedures.
  if ((entries.size() + 2) * kEntryBytes > kSegmentBytes) {
    throw std::length_error("too many host procedures for one program");
  }
  entries.push_back(Entry{std::move(name), argBytes, resultBytes, std::move(proc)});
  // The size already includes the new entry, so the first procedure lies at offset 0x10 and the
  // second at 0x20.
  return zev::MakeFarPtr(it->first, static_cast<WORD>(entries.size() * kEntryBytes));
}

const HostCode::Entry* HostCode::Find(const Memory& memory, FARPROC address) const {
  const auto it = segments_.find(zev::SelectorOf(address));
  const WORD offset = zev::OffsetOf(address);
  // The owner is compared as well as the selector, because a freed selector may since have gone to
  // someone else. Offset 0x20 finds entry 1; offset 0, an offset inside a slot and one past the
  // last entry find nothing.
  if (it == segments_.end() || !memory.IsLive(it->first) ||
      memory.OwnerOf(it->first) != it->second.owner || offset % kEntryBytes != 0 || offset == 0 ||
      offset / kEntryBytes > it->second.entries.size()) {
    return nullptr;
  }
  return &it->second.entries[offset / kEntryBytes - 1U];
}

void HostCode::Drop(Owner owner) {
  // Forgets the procedures only; the memory segments are not freed here.
  std::erase_if(segments_, [&](const auto& s) { return s.second.owner == owner; });
}

FARPROC RegisterHostProc(Owner owner, std::string name, WORD argBytes, WORD resultBytes,
                         HostProc proc) {
  System& sys = System::Get();
  return sys.hostCode().Register(sys.memory(), owner, std::move(name), argBytes, resultBytes,
                                 std::move(proc));
}

}  // namespace sim
