/*
 * Builds a task's segments and start registers, then runs its 16-bit stack and a small block
 * allocator inside its data segment. blocks_ is the allocator's whole state; no bookkeeping is
 * written into the segment itself. RunningIn brackets a call into a task: it counts the call,
 * makes the task current and puts the previous one back.
 */
#include "simulated/task.h"

#include <stdexcept>

#include "simulated/system.h"

namespace sim {

Task::Task(Memory& memory, HTASK handle, std::string name)
    : memory_(&memory), handle_(handle), name_(std::move(name)) {
  code_ = memory.AllocSegment(owner(), 0x100);
  data_ = memory.AllocSegment(owner(), kDataBytes);
  stack_ = memory.AllocSegment(owner(), kStackBytes);
  instance_ = static_cast<HINSTANCE>(data_ - 1);
  regs.cs = code_;
  regs.ip = 0x0010;
  regs.ss = stack_;
  regs.sp = static_cast<WORD>(kStackBytes);
  regs.ds = data_;
}

void Task::Push(WORD value) {
  // The stack grows down from kStackBytes and sp names the last word pushed: the first push moves
  // sp from 0x2000 to 0x1FFE and writes there.
  if (regs.sp < 2) {
    throw GeneralProtectionFault("stack fault: task " + name_ + " ran out of stack");
  }
  regs.sp = static_cast<WORD>(regs.sp - 2);
  memory_->WriteWord(zev::MakeFarPtr(regs.ss, regs.sp), value);
}

WORD Task::Pop() {
  const WORD value = memory_->ReadWord(zev::MakeFarPtr(regs.ss, regs.sp));
  regs.sp = static_cast<WORD>(regs.sp + 2);
  return value;
}

FARPTR Task::Alloc(WORD bytes) {
  // First fit, in even sizes. With blocks of 6 bytes at 0x10 and at 0x20, a request for 5 becomes
  // 6, moves past the first block to 0x16 and stops, because 0x20 lies beyond 0x1C. A request for
  // 0 bytes throws.
  const std::size_t size = (bytes + 1U) & ~std::size_t{1};
  std::size_t at = kFirstBlock;
  for (const auto& [offset, used] : blocks_) {
    if (offset >= at + size) {
      break;
    }
    at = std::size_t{offset} + used;
  }
  if (size == 0 || at + size > kDataBytes) {
    throw std::length_error("task " + name_ + ": no room for " + std::to_string(bytes) +
                            " bytes in its data segment");
  }
  blocks_.emplace(static_cast<WORD>(at), static_cast<WORD>(size));
  return zev::MakeFarPtr(data_, static_cast<WORD>(at));
}

void Task::Free(FARPTR block) {
  if (zev::SelectorOf(block) != data_ || blocks_.erase(zev::OffsetOf(block)) == 0) {
    throw GeneralProtectionFault("task " + name_ + ": " + FormatFarPtr(block) +
                                 " is not a block of its memory");
  }
}

FARPTR Task::PutString(std::string_view text) {
  // Checked before the cast to WORD, which would otherwise cut a long size down to a small one.
  if (text.size() >= kDataBytes) {
    throw std::length_error("text too long for a task's data segment");
  }
  const FARPTR at = Alloc(static_cast<WORD>(text.size() + 1));
  memory_->WriteString(at, text);
  return at;
}

RunningIn::RunningIn(Task& task) : task_(task), previous_(System::Get().CurrentTask()) {
  // Throwing before Enter() keeps the running count balanced, since no destructor runs for an
  // object whose constructor threw.
  if (!task.alive()) {
    throw std::logic_error("task " + task.name() + " has ended");
  }
  task.Enter();
  System::Get().SetCurrentTask(&task);
}

RunningIn::~RunningIn() {
  task_.Leave();
  System::Get().SetCurrentTask(previous_);
}

}  // namespace sim
