// A task: a running 16-bit program with its own stack segment, data segment,
// code segment (where its host procedures live), registers and memory.
//
// The system owns every Task object; an ended task stays as an object (so a
// test may keep a reference) but has lost its memory, its windows and its
// queue, and far pointers into its segments resolve to nothing.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frame/win_types.h"
#include "simulated/memory.h"
#include "simulated/queue.h"

namespace sim {

using zev::HINSTANCE;
using zev::HTASK;

struct Registers {
  WORD cs = 0;
  WORD ip = 0;
  WORD ss = 0;
  WORD sp = 0;
  WORD ds = 0;
  WORD ax = 0;
  WORD dx = 0;
};

class Task {
 public:
  static constexpr std::size_t kStackBytes = 0x2000;
  static constexpr std::size_t kDataBytes = 0x4000;

  // Allocates the task's segments; the system calls this.
  Task(Memory& memory, HTASK handle, std::string name);

  HTASK handle() const { return handle_; }
  const std::string& name() const { return name_; }
  // The instance handle of the program: the handle of its data segment.
  HINSTANCE instance() const { return instance_; }
  Owner owner() const { return {OwnerKind::Task, handle_}; }
  bool alive() const { return alive_; }
  // How many calls of this task are on the way right now; it cannot end then.
  unsigned running() const { return running_; }

  Registers regs;
  WORD codeSelector() const { return code_; }
  WORD dataSelector() const { return data_; }
  WORD stackSelector() const { return stack_; }

  // The 16-bit stack. Faults on overflow and underflow.
  void Push(WORD value);
  WORD Pop();

  // Blocks in the task's data segment. Alloc throws std::length_error when
  // the segment is full; Free of anything but a live block is a fault.
  FARPTR Alloc(WORD bytes);
  void Free(FARPTR block);
  // A NUL-terminated copy of `text` in the task's memory.
  FARPTR PutString(std::string_view text);
  std::string ReadString(FARPTR at) const { return memory_->ReadString(at); }

  // Messages posted to the task's windows and not yet dispatched.
  MessageQueue& queue() { return queue_; }
  // Every message that reached one of the task's windows, in order.
  const std::vector<Received>& received() const { return received_; }
  void ClearReceived() { received_.clear(); }

  // An application that peeks at each input message (HC_NOREMOVE) before it
  // removes it (HC_ACTION).
  bool peeksFirst() const { return peeksFirst_; }
  void SetPeeksFirst(bool on) { peeksFirst_ = on; }

  // The command line a started program was given (empty for other tasks).
  const std::string& commandLine() const { return commandLine_; }

  // For the system.
  void NoteReceived(const Received& r) { received_.push_back(r); }
  void SetCommandLine(std::string line) { commandLine_ = std::move(line); }
  void Enter() { ++running_; }
  void Leave() { --running_; }
  void MarkEnded() { alive_ = false; }
  // Whether the task has asked to end (System::ExitTask) while running.
  bool exitPending() const { return exitPending_; }
  void SetExitPending() { exitPending_ = true; }

 private:
  static constexpr WORD kFirstBlock = 0x0010;

  Memory* memory_;
  HTASK handle_;
  std::string name_;
  WORD code_ = 0;
  WORD data_ = 0;
  WORD stack_ = 0;
  HINSTANCE instance_ = 0;
  bool alive_ = true;
  unsigned running_ = 0;
  std::map<WORD, WORD> blocks_;  // offset -> bytes, in the data segment
  MessageQueue queue_;
  std::vector<Received> received_;
  bool peeksFirst_ = false;
  bool exitPending_ = false;
  std::string commandLine_;
};

// Makes `task` the current task for its lifetime (a call into or out of the
// task), and restores the one before.
class RunningIn {
 public:
  explicit RunningIn(Task& task);
  ~RunningIn();
  RunningIn(const RunningIn&) = delete;
  RunningIn& operator=(const RunningIn&) = delete;

 private:
  Task& task_;
  Task* previous_;
};

}  // namespace sim
