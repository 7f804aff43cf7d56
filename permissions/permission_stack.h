// The permission record and the last-in-first-out stack that holds them.
//
// The newest record always sits in the first node, which lives by value in
// TutorState, so an empty or one-deep stack uses no heap memory. Every older
// record has a node of its own on the library's shared heap: a push onto a
// non-empty stack allocates exactly one node (linked right behind the first
// one), a pop from two or more records frees exactly one. Push and Pop keep
// an index of watched windows up to date (watch_index.h), which the lookup
// reads instead of walking the chain; it lives beside the stack in
// TutorState. Push and Pop take constant time; nothing here recurses.
#pragma once

#include <cstddef>
#include <new>

#include "frame/link.h"
#include "frame/win_types.h"
#include "permissions/watch_index.h"

namespace zev {

// Records and nodes come from memory that belongs to the library, so that a
// record outlives the task that pushed it. Allocation never throws: a failed
// `new (std::nothrow)` yields nullptr.
struct LibraryHeapObject {
  static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
};

struct Permission : LibraryHeapObject {
  HWND hwndWatch;
  HWND hwndNotify;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

struct PermissionNode : LibraryHeapObject {
  Link<Permission> perm;      // the record this node holds; nullptr when none
  Link<PermissionNode> next;  // the node holding the next older record
  // The next older record for the same window, which `perm` hides from the
  // lookup while it is on the stack; nullptr when there is none. It travels
  // with `perm` from node to node.
  Link<const Permission> hidden;
};

class PermissionStack : public PermissionNode {
 public:
  // Empties the first node. Run at load, before LIBMAIN, with the stack's
  // index cleared.
  void Construct() noexcept;

  // Makes `record` (never nullptr, its fields filled) the newest, in the
  // chain and in `index`. Returns false, with both exactly as before, when a
  // node for the record it displaces cannot be had.
  bool Push(Permission* record, WatchIndex& index) noexcept;

  // Removes the newest record, from the chain and from `index`, and hands it
  // to the caller; nullptr when empty.
  Permission* Pop(WatchIndex& index) noexcept;

  bool Empty() const noexcept { return perm == nullptr; }

  // Number of records, counted along the chain.
  std::size_t Count() const noexcept;

  // The walk, newest first: visits each record until the end of the chain or
  // a node without a record.
  class Iterator {
   public:
    explicit Iterator(const PermissionNode* node) : node_(node) {}
    const Permission& operator*() const { return *node_->perm; }
    Iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return Live() != other.Live(); }

   private:
    const PermissionNode* Live() const {
      return node_ != nullptr && node_->perm != nullptr ? node_ : nullptr;
    }
    const PermissionNode* node_;
  };
  Iterator begin() const { return Iterator(this); }
  static Iterator end() { return Iterator(nullptr); }
};

static_assert(sizeof(Permission) == 12, "five fields: four 16-bit values and one 32-bit value");
static_assert(sizeof(PermissionNode) == 3 * sizeof(LinkWord), "three links and nothing else");

}  // namespace zev
