// The writer lock and the reader sections of frame/windows_services.h, held
// for one scope; and the fields of TutorState that a hook procedure reads
// while an export may change them, read and written whole.
#pragma once

#include <atomic>

#include "frame/windows_services.h"

namespace zev {

// Holds the writer lock for its scope, when it could be had: an export that
// finds Held() false touches nothing and returns its failure result.
class WriterSection {
 public:
  WriterSection() noexcept : held_(win::LockWriters()) {}
  ~WriterSection() {
    if (held_) {
      win::UnlockWriters();
    }
  }
  WriterSection(const WriterSection&) = delete;
  WriterSection& operator=(const WriterSection&) = delete;

  bool Held() const noexcept { return held_; }

 private:
  bool held_;
};

// A lookup's reader section, left at the end of its scope or, once the record
// found has been copied, earlier.
class ReaderSection {
 public:
  ReaderSection() noexcept { win::EnterReader(); }
  ~ReaderSection() { Leave(); }
  ReaderSection(const ReaderSection&) = delete;
  ReaderSection& operator=(const ReaderSection&) = delete;

  void Leave() noexcept {
    if (inside_) {
      inside_ = false;
      win::LeaveReader();
    }
  }

 private:
  bool inside_ = true;
};

// A flag or hook handle that an export writes while a hook procedure in
// another process may read it: one load or store of the whole field, which
// the compiler may neither split nor cache. Nothing is ordered by it.
template <typename T>
T ReadWhole(const T& field) noexcept {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T>
void WriteWhole(T& field, T value) noexcept {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T>
T ExchangeWhole(T& field, T value) noexcept {
  return std::atomic_ref<T>(field).exchange(value, std::memory_order_relaxed);
}

}  // namespace zev
