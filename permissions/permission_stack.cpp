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
}

bool PermissionStack::Push(Permission* record) noexcept {
  if (perm != nullptr) {
    auto* older = new (std::nothrow) PermissionNode;
    if (older == nullptr) {
      return false;
    }
    older->perm = perm;
    older->next = next;
    next = older;
  }
  perm = record;
  return true;
}

Permission* PermissionStack::Pop() noexcept {
  Permission* newest = perm;
  PermissionNode* older = next;
  if (older == nullptr) {
    perm = nullptr;
    return newest;
  }
  perm = older->perm;
  next = older->next;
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
