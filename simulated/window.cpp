/*
 * Keeps the window table and, on top of it, the window services of System. Three structures must
 * agree: windows_ holds the windows, children_ the links downward and zOrder_ the top-level
 * handles. Create() and Erase() update them together. Erase() removes a single window, so a tree
 * has to be erased in the order Subtree() gives; DestroyWindow() does that and picks the next
 * active window.
 */
#include "simulated/window.h"

#include <stdexcept>

#include "simulated/system.h"

namespace sim {

HWND WindowTable::Create(zev::HTASK task, HWND parent, FARPROC wndProc, std::string name,
                         HWND handle) {
  if (parent != 0 && Find(parent) == nullptr) {
    throw std::invalid_argument("no parent window " + std::to_string(parent));
  }
  if (handle == 0) {
    // lowestFree_ can wrap to 0 after the highest handle is given out; the max brings the search
    // back to the first valid value.
    handle = std::max(lowestFree_, kFirstHandle);
    while (windows_.count(handle) != 0) {
      handle = static_cast<HWND>(handle + kHandleStep);
      // Handles are 16 bits wide: 0xFFFC plus 4 wraps to 0, which is below kFirstHandle and means
      // that every step was tried.
      if (handle < kFirstHandle) {
        throw std::length_error("no window handle left");
      }
    }
    lowestFree_ = static_cast<HWND>(handle + kHandleStep);
  } else if (windows_.count(handle) != 0) {
    throw std::invalid_argument("window handle " + std::to_string(handle) + " is taken");
  }
  windows_.emplace(handle, Window{handle, parent, task, wndProc, std::move(name)});
  if (parent != 0) {
    children_[parent].insert(handle);
  } else {
    zOrder_.insert(zOrder_.begin(), handle);
  }
  return handle;
}

void WindowTable::Raise(HWND hwnd) {
  const HWND top = TopLevelOf(hwnd);
  const auto at = std::find(zOrder_.begin(), zOrder_.end(), top);
  if (at != zOrder_.end()) {
    // Moves the one handle to the front and shifts those above it down by one: raising C in A, B,
    // C gives C, A, B. A handle of 0 is not in the order, so nothing moves.
    std::rotate(zOrder_.begin(), at, at + 1);
  }
}

// `going` lets the caller pass over windows that are about to be destroyed but still stand in the
// order.
HWND WindowTable::NextBelow(HWND hwnd, const std::vector<HWND>& going) const {
  auto at = std::find(zOrder_.begin(), zOrder_.end(), TopLevelOf(hwnd));
  if (at == zOrder_.end()) {
    return 0;
  }
  for (++at; at != zOrder_.end(); ++at) {
    if (std::find(going.begin(), going.end(), *at) == going.end()) {
      return *at;
    }
  }
  return 0;
}

void WindowTable::Erase(HWND hwnd) {
  const auto it = windows_.find(hwnd);
  if (it == windows_.end()) {
    return;
  }
  // Top-level windows have parent 0, which has no entry in children_. An emptied set is dropped so
  // that the map keeps just the parents that have children.
  if (const auto siblings = children_.find(it->second.parent); siblings != children_.end()) {
    siblings->second.erase(hwnd);
    if (siblings->second.empty()) {
      children_.erase(siblings);
    }
  }
  windows_.erase(it);
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), hwnd), zOrder_.end());
  // A handle requested by the caller may lie off the steps, such as 0x0022. The search would not
  // reach it, so it must not become its starting point.
  if (hwnd >= kFirstHandle && (hwnd - kFirstHandle) % kHandleStep == 0) {
    lowestFree_ = std::min(lowestFree_, hwnd);
  }
}

std::vector<HWND> WindowTable::Subtree(HWND hwnd) const {
  // Breadth first from the window, then reversed: every child comes before
  // its parent.
  std::vector<HWND> order;
  if (Find(hwnd) == nullptr) {
    return order;
  }
  order.push_back(hwnd);
  // Goes by index because the insert can reallocate `order` while it is being walked. If 0x20 has
  // children 0x24 and 0x28, and 0x24 has 0x2C, the result is 0x2C, 0x28, 0x24, 0x20.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (const auto children = children_.find(order[i]); children != children_.end()) {
      order.insert(order.end(), children->second.begin(), children->second.end());
    }
  }
  return {order.rbegin(), order.rend()};
}

const Window* WindowTable::Find(HWND hwnd) const {
  const auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : &it->second;
}

HWND WindowTable::TopLevelOf(HWND hwnd) const {
  const Window* w = Find(hwnd);
  while (w != nullptr && w->parent != 0) {
    w = Find(w->parent);
  }
  return w == nullptr ? 0 : w->hwnd;
}

std::vector<HWND> WindowTable::OwnedBy(zev::HTASK task) const {
  std::vector<HWND> out;
  for (const auto& [handle, w] : windows_) {
    if (w.task == task) {
      out.push_back(handle);
    }
  }
  return out;
}

FARPROC RegisterWndProc(Owner owner, std::string name, WndProcFn fn) {
  return RegisterProc(
      owner, std::move(name),
      std::function<LRESULT(Task&, HWND, zev::UINT, WPARAM, LPARAM)>(std::move(fn)));
}

// ---- The window services, as Windows gives them to every program -----------

HWND System::CreateWindow(Task& owner, HWND parent, FARPROC wndProc, std::string name,
                          HWND handle) {
  if (!owner.alive()) {
    throw std::logic_error("task " + owner.name() + " has ended");
  }
  return windows_.Create(owner.handle(), parent, wndProc, std::move(name), handle);
}

bool System::DestroyWindow(HWND hwnd) {
  const std::vector<HWND> doomed = windows_.Subtree(hwnd);
  const bool activeGoes = std::find(doomed.begin(), doomed.end(), active_) != doomed.end();
  // The successor is chosen before anything is erased, because NextBelow() finds its place through
  // the active window's own entry.
  const HWND next = activeGoes ? windows_.NextBelow(active_, doomed) : active_;
  for (const HWND h : doomed) {
    windows_.Erase(h);
  }
  active_ = next;
  if (next != 0) {
    windows_.Raise(next);
  }
  return !doomed.empty();
}

zev::BOOL System::IsWindow(HWND hwnd) const { return windows_.Find(hwnd) != nullptr ? 1 : 0; }

HWND System::GetParent(HWND hwnd) const {
  const Window* w = windows_.Find(hwnd);
  return w == nullptr ? 0 : w->parent;
}

HWND System::GetActiveWindow() const { return active_; }

HWND System::SetActiveWindow(HWND hwnd) {
  const HWND previous = active_;
  // A child handle activates its top-level window; a handle that names no window leaves none
  // active.
  active_ = hwnd == 0 ? 0 : windows_.TopLevelOf(hwnd);
  windows_.Raise(active_);
  return previous;
}

}  // namespace sim
