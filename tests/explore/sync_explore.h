// The instrumented atomics of frame/sync.h, for the schedule explorer's build
// only (ZEV_SYNC_EXPLORE): each operation is first a point where the
// explorer may run another thread, then takes effect at once on the value
// in place, then tells the explorer what it ordered (explorer.h).
//
// Outside an exploration (setting a test up, checking it after) they are
// plain operations on the value.
#pragma once

#include <atomic>
#include <cstddef>

#include "tests/explore/explorer.h"

namespace zev::sync {

namespace detail {

constexpr std::memory_order FailureOrder(std::memory_order order) {
  if (order == std::memory_order_acq_rel) {
    return std::memory_order_acquire;
  }
  if (order == std::memory_order_release) {
    return std::memory_order_relaxed;
  }
  return order;
}

// The operations on a value at `at`, shared by Atomic and AtomicRef.
template <typename T>
struct On {
  static T Load(const T* at, std::memory_order order) noexcept {
    explore::Before(explore::Op::Load, at, order);
    const T value = *at;
    explore::AfterLoad(at, order);
    return value;
  }
  static void Store(T* at, T value, std::memory_order order) noexcept {
    explore::Before(explore::Op::Store, at, order);
    *at = value;
    explore::AfterStore(at, order);
  }
  template <typename F>
  static T Modify(T* at, std::memory_order order, F change) noexcept {
    explore::Before(explore::Op::Rmw, at, order);
    const T old = *at;
    *at = change(old);
    explore::AfterRmw(at, order);
    return old;
  }
  static bool Exchange(T* at, T& expected, T desired, std::memory_order success,
                       std::memory_order failure) noexcept {
    explore::Before(explore::Op::Rmw, at, success);
    if (*at == expected) {
      *at = desired;
      explore::AfterRmw(at, success);
      return true;
    }
    expected = *at;
    explore::AfterLoad(at, failure);
    return false;
  }
};

}  // namespace detail

// The operations of std::atomic the shared state uses. compare_exchange_weak
// never fails spuriously here: a loop around it sees the same schedules as
// around a strong one, bar retries that change nothing.
template <typename T>
class Atomic {
  using On = detail::On<T>;

 public:
  static constexpr bool is_always_lock_free = true;

  Atomic() noexcept = default;
  constexpr Atomic(T value) noexcept : value_(value) {}  // NOLINT(google-explicit-constructor)
  Atomic(const Atomic&) = delete;
  Atomic& operator=(const Atomic&) = delete;

  T load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return On::Load(&value_, order);
  }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
    On::Store(&value_, value, order);
  }
  operator T() const noexcept { return load(); }  // NOLINT(google-explicit-constructor)
  T operator=(T value) noexcept {
    store(value);
    return value;
  }
  T exchange(T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
    return On::Modify(&value_, order, [value](T) { return value; });
  }
  T fetch_add(T by, std::memory_order order = std::memory_order_seq_cst) noexcept {
    return On::Modify(&value_, order, [by](T old) { return static_cast<T>(old + by); });
  }
  T fetch_sub(T by, std::memory_order order = std::memory_order_seq_cst) noexcept {
    return On::Modify(&value_, order, [by](T old) { return static_cast<T>(old - by); });
  }
  T fetch_and(T bits, std::memory_order order = std::memory_order_seq_cst) noexcept {
    return On::Modify(&value_, order, [bits](T old) { return static_cast<T>(old & bits); });
  }
  T fetch_or(T bits, std::memory_order order = std::memory_order_seq_cst) noexcept {
    return On::Modify(&value_, order, [bits](T old) { return static_cast<T>(old | bits); });
  }
  bool compare_exchange_strong(T& expected, T desired, std::memory_order success,
                               std::memory_order failure) noexcept {
    return On::Exchange(&value_, expected, desired, success, failure);
  }
  bool compare_exchange_strong(T& expected, T desired,
                               std::memory_order order = std::memory_order_seq_cst) noexcept {
    return On::Exchange(&value_, expected, desired, order, detail::FailureOrder(order));
  }
  bool compare_exchange_weak(T& expected, T desired, std::memory_order success,
                             std::memory_order failure) noexcept {
    return On::Exchange(&value_, expected, desired, success, failure);
  }
  bool compare_exchange_weak(T& expected, T desired,
                             std::memory_order order = std::memory_order_seq_cst) noexcept {
    return On::Exchange(&value_, expected, desired, order, detail::FailureOrder(order));
  }

 private:
  T value_{};
};

// The operations of std::atomic_ref the shared state uses.
template <typename T>
class AtomicRef {
  using On = detail::On<T>;

 public:
  static constexpr bool is_always_lock_free = true;
  static constexpr std::size_t required_alignment = alignof(T);

  explicit AtomicRef(T& value) noexcept : at_(&value) {}

  T load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return On::Load(at_, order);
  }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) const noexcept {
    On::Store(at_, value, order);
  }
  T exchange(T value, std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return On::Modify(at_, order, [value](T) { return value; });
  }

 private:
  T* at_;
};

inline void Fence(std::memory_order order) noexcept {
  explore::Before(explore::Op::Fence, nullptr, order);
  explore::AfterFence(order);
}

inline void Wrote(const void* at, std::size_t bytes) noexcept { explore::Wrote(at, bytes); }
inline void Read(const void* at, std::size_t bytes) noexcept { explore::Read(at, bytes); }

}  // namespace zev::sync
