#include "permissions/permission_stack.h"

#include "frame/windows_services.h"

namespace zev {

void* LibraryHeapObject::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return win::AllocShared(bytes);
}

void LibraryHeapObject::operator delete(void* block) noexcept { win::FreeShared(block); }

void PermissionStack::Construct() noexcept {
  perm = nullptr;
  next = nullptr;
  hidden = nullptr;
}

namespace {

// A link of the chain, stored after everything it leads to. No hook
// procedure reads the chain, but a writer that dies between two stores
// leaves it to the next one to mend (win32/platform/mend.h), which relies on
// this order: a node is filled before it is linked, and the only state
// between two stores that is not a stack is the newest record held by the
// first two nodes.
template <typename T>
void Store(Link<T>& field, T* value) noexcept {
  field.Publish(value);
}

}  // namespace

// The record is linked into the chain before the index names it, and the
// index names it with one store.
bool PermissionStack::Push(Permission* record, WatchIndex& index) noexcept {
  const Permission* hides = index.Newest(record->hwndWatch);
  if (perm != nullptr) {
    auto* older = new (std::nothrow) PermissionNode;
    if (older == nullptr) {
      return false;
    }
    older->perm = perm;
    older->hidden = hidden;
    older->next = next;
    Store(next, older);
  }
  hidden = hides;
  Store(perm, record);
  index.Set(record->hwndWatch, record);
  return true;
}

// The newest record on the stack is the newest for its window too, so the
// index names it; its entry goes back to the record it hid before the chain
// lets it go, and the caller frees it only after that.
Permission* PermissionStack::Pop(WatchIndex& index) noexcept {
  Permission* newest = perm;
  if (newest == nullptr) {
    return nullptr;
  }
  index.Set(newest->hwndWatch, hidden);
  PermissionNode* older = next;
  if (older == nullptr) {
    Store(perm, static_cast<Permission*>(nullptr));
    hidden = nullptr;
    return newest;
  }
  Store(perm, older->perm.get());
  hidden = older->hidden;
  Store(next, older->next.get());
  delete older;
  return newest;
}

std::size_t PermissionStack::Count() const noexcept {
  std::size_t count = 0;
  for (auto it = begin(); it != end(); ++it) {
    ++count;
  }
  return count;
}

}  // namespace zev
