/*
 * Keeps the one machine behind a function-local static and handles the start and end of its tasks.
 * Reset() has to run before Get(), which throws otherwise. EndTask() takes a task apart but leaves
 * its object in tasks_, so references to it stay valid. ExitTask() goes there directly for an idle
 * task and only sets a pending flag on a running one.
 */
#include "simulated/system.h"

#include <stdexcept>

namespace sim {
namespace {

std::unique_ptr<System>& Instance() {
  static std::unique_ptr<System> instance;
  return instance;
}

}  // namespace

System& System::Reset() {
  std::unique_ptr<System>& instance = Instance();
  if (instance != nullptr && instance->current_ != nullptr) {
    throw std::logic_error("the system cannot be reset while a call is on the way");
  }
  instance.reset();
  instance.reset(new System());
  return *instance;
}

System& System::Get() {
  System* sys = Instance().get();
  if (sys == nullptr) {
    throw std::logic_error("no system: call sim::System::Reset() first");
  }
  return *sys;
}

System::~System() = default;

Task& System::CreateTask(std::string name) {
  const WORD handle = memory_.AllocSegment({OwnerKind::System, 0}, 0x100);
  tasks_.push_back(std::make_unique<Task>(memory_, handle, std::move(name)));
  return *tasks_.back();
}

void System::EndTask(Task& task) {
  if (!task.alive()) {
    return;
  }
  if (task.running() != 0) {
    throw std::logic_error("task " + task.name() + " cannot end while it is running");
  }
  Record ended;
  ended.kind = RecordKind::Event;
  ended.event = EventKind::TaskEnded;
  ended.task = task.handle();
  recorder_.Add(std::move(ended));

  // OwnedBy() returns its own vector, so erasing windows does not disturb the loop. A child that
  // already went with its parent is simply not found again.
  for (const HWND hwnd : windows_.OwnedBy(task.handle())) {
    DestroyWindow(hwnd);
  }
  task.queue().Clear();
  hooks_.RemoveAllOf(task.instance(), task.handle());
  hostCode_.Drop(task.owner());
  memory_.FreeAllOwnedBy(task.owner());
  // CreateTask() allocated this segment with the system as owner, not the task, so it is freed
  // separately from the task's own memory.
  memory_.FreeSegment(task.handle());
  task.MarkEnded();
}

void System::ExitTask(Task& task) {
  if (task.running() == 0) {
    EndTask(task);
    return;
  }
  task.SetExitPending();
}

Task* System::FindTask(zev::HTASK handle) {
  for (const auto& task : tasks_) {
    if (task->handle() == handle && task->alive()) {
      return task.get();
    }
  }
  return nullptr;
}

bool System::IsCode(FARPROC address) const {
  return loader_.FindByAddress(address) != nullptr || hostCode_.Find(memory_, address) != nullptr;
}

}  // namespace sim
