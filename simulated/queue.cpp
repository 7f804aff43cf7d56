/*
 * Moves messages to window procedures, by way of a task's queue or directly. PostMessage only
 * stores a message with the task that owns the window; PumpMessages later takes them out oldest
 * first. SendMessage skips the queue. Both ways end in Deliver, which notes and records the
 * receipt before it calls the procedure in the owning task.
 */
#include "simulated/queue.h"

#include <stdexcept>

#include "simulated/system.h"

namespace sim {

std::string DeliveryName(Delivery how) {
  switch (how) {
    case Delivery::Posted:
      return "posted";
    case Delivery::Sent:
      return "sent";
    case Delivery::Input:
      return "input";
  }
  return {};
}

bool MessageQueue::Post(const Message& m) {
  if (pending_.size() >= capacity_) {
    return false;
  }
  pending_.push_back(m);
  return true;
}

Message MessageQueue::Take() {
  if (pending_.empty()) {
    throw std::logic_error("no message in the queue");
  }
  const Message m = pending_.front();
  pending_.pop_front();
  return m;
}

// A zero capacity throws before anything changes, so the old messages survive it.
void MessageQueue::Reset(std::size_t capacity) {
  if (capacity == 0) {
    throw std::invalid_argument("a message queue holds at least one message");
  }
  pending_.clear();
  capacity_ = capacity;
}

// ---- Posting, sending and dispatching ----------------------------------------

zev::BOOL System::PostMessage(zev::HWND hwnd, zev::UINT msg, WPARAM wParam, LPARAM lParam) {
  const Window* w = windows_.Find(hwnd);
  Task* owner = w == nullptr ? nullptr : FindTask(w->task);
  if (owner == nullptr) {
    return 0;
  }
  return owner->queue().Post({hwnd, msg, wParam, lParam}) ? 1 : 0;
}

LRESULT System::SendMessage(zev::HWND hwnd, zev::UINT msg, WPARAM wParam, LPARAM lParam) {
  return Deliver({hwnd, msg, wParam, lParam}, Delivery::Sent);
}

std::size_t System::PumpMessages(Task& task) {
  std::size_t dispatched = 0;
  // Both conditions are tested anew each round, since a procedure may end the task or post more.
  // Messages posted meanwhile are handled in this same call.
  while (task.alive() && !task.queue().Empty()) {
    const Message m = task.queue().Take();
    ++dispatched;
    // A message whose window has gone is dropped, but still counts as dispatched.
    if (windows_.Find(m.hwnd) != nullptr) {
      Deliver(m, Delivery::Posted);
    }
  }
  return dispatched;
}

LRESULT System::Deliver(const Message& m, Delivery how) {
  const Window* w = windows_.Find(m.hwnd);
  Task* owner = w == nullptr ? nullptr : FindTask(w->task);
  if (owner == nullptr) {
    return 0;
  }
  const FARPROC proc = w->wndProc;
  owner->NoteReceived({m, how});
  Record r;
  r.kind = RecordKind::Event;
  r.event = EventKind::Received;
  r.task = owner->handle();
  r.argCount = 4;
  r.args = {Word{m.hwnd}, Word{m.msg}, Word{m.wParam}, Dword{static_cast<DWORD>(m.lParam)}};
  r.text = DeliveryName(how);
  recorder_.Add(std::move(r));
  // A window without a procedure still has its receipt on the timeline; the result is 0.
  if (proc == 0) {
    return 0;
  }
  const std::array<Arg, 4> args{Word{m.hwnd}, Word{m.msg}, Word{m.wParam},
                                Dword{static_cast<DWORD>(m.lParam)}};
  recorder_.Deeper();
  // The destructor restores the depth after the result is computed, and also when CallFar throws.
  struct Back {
    Recorder& r;
    ~Back() { r.Shallower(); }
  } back{recorder_};
  return static_cast<LRESULT>(CallFar(*owner, proc, args, Caller::Windows));
}

}  // namespace sim
