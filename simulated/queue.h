// Per-task message queues, with the Windows 3.1 default capacity of eight
// messages, and what each task has received.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "frame/win_types.h"

namespace sim {

struct Message {
  zev::HWND hwnd;
  zev::UINT msg;
  zev::WPARAM wParam;
  zev::LPARAM lParam;
  bool operator==(const Message&) const = default;
};

// How a message reached its window.
enum class Delivery : std::uint8_t { Posted, Sent, Input };
std::string DeliveryName(Delivery how);

struct Received {
  Message message;
  Delivery how;
  bool operator==(const Received&) const = default;
};

class MessageQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 8;

  // false when the queue is full.
  bool Post(const Message& m);
  bool Empty() const { return pending_.empty(); }
  Message Take();
  const std::deque<Message>& pending() const { return pending_; }
  std::size_t capacity() const { return capacity_; }
  // As SetMessageQueue: a new, empty queue of `capacity` messages.
  void Reset(std::size_t capacity);
  void Clear() { pending_.clear(); }

 private:
  std::deque<Message> pending_;
  std::size_t capacity_ = kDefaultCapacity;
};

}  // namespace sim
