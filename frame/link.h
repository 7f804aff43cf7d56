// The link from one piece of the permission stack to another: a stack node
// to its record and to the next node, a record to the one it hides, an entry
// of the index of watched windows to its record.
//
// What a link holds is the platform's to say. Where the library's memory is
// its own, a link is a plain pointer, and following it costs nothing. Where
// the state lies in memory that several processes map at different
// addresses, and that any of them may have written, a link is a number that
// the platform turns into a block of this process's view, checking it as it
// does (ZEV_BLOCK_LINKS): a number that names no block in use yields
// nullptr, as a missing link does. Either way a zeroed link is no link, so
// zeroed memory is an empty stack.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/sync.h"

namespace zev {

#if ZEV_BLOCK_LINKS
using LinkWord = std::uint32_t;
inline constexpr bool kLinksChecked = true;  // a link may name anything until resolved
namespace win {
// The block `word` names in this process, or nullptr when it names none in
// use; and the word that names `block` (0 for nullptr). Platform-defined.
void* ResolveLink(LinkWord word) noexcept;
LinkWord LinkOf(const void* block) noexcept;
}  // namespace win
#else
using LinkWord = void*;
inline constexpr bool kLinksChecked = false;
namespace win {
inline void* ResolveLink(LinkWord word) noexcept { return word; }
inline LinkWord LinkOf(const void* block) noexcept { return const_cast<void*>(block); }
}  // namespace win
#endif

// A link to a T. Trivial, so that the state holding it stays trivially
// copyable and zeroed memory holds no link.
template <typename T>
class Link {
 public:
  T* get() const noexcept { return Resolve(word_); }
  T* operator->() const noexcept { return get(); }
  operator T*() const noexcept {
    return get();
  }  // NOLINT(google-explicit-constructor): a link reads as what it leads to

  // Plain store, for a node no other process can see yet.
  Link& operator=(T* target) noexcept {
    word_ = win::LinkOf(target);
    return *this;
  }

  // One store of the whole word, after everything it leads to (release).
  void Publish(T* target) noexcept {
    sync::AtomicRef<LinkWord>(word_).store(win::LinkOf(target), std::memory_order_release);
  }
  // One load of the whole word, sequentially consistent (watch_index.h).
  T* Load() const noexcept {
    return Resolve(
        sync::AtomicRef<LinkWord>(const_cast<LinkWord&>(word_)).load(std::memory_order_seq_cst));
  }

  LinkWord word_;

 private:
  // No link costs no call: most entries of the index are none.
  static T* Resolve(LinkWord word) noexcept {
    if (word == LinkWord{}) {
      return nullptr;
    }
    return static_cast<T*>(win::ResolveLink(word));
  }
};

static_assert(std::atomic_ref<LinkWord>::is_always_lock_free &&
                  std::atomic_ref<LinkWord>::required_alignment <= alignof(LinkWord),
              "a link is one word, written and read whole where it lies");

}  // namespace zev
