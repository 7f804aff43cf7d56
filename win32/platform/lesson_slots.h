// Room in the shared section for lesson texts on their way to a tutor window
// in another process.
//
// A pointer into the caller's memory means nothing in the tutor's process, but
// the shared section lies at the same address in every process (the library
// refuses to load anywhere else, see dll/dll_main.cpp). So the caller copies
// the text into a slot here and sends the slot's address; it keeps the slot
// until its SendMessage returns. Each request claims a slot of its own, so a
// request made while another one is being handled, from the tutor itself or
// from any other process, never overwrites a text still in use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zev::win32 {

class LessonSlots {
 public:
  static constexpr std::size_t kSlots = 8;
  static constexpr std::size_t kSlotBytes = 4096;

  // Claims a free slot and copies the `length` bytes at `text` and a NUL into
  // it. nullptr when the text with its NUL does not fit a slot or when every
  // slot is in use.
  const char* Claim(const char* text, std::size_t length) noexcept;

  // Gives a slot from Claim back; null is ignored.
  void Release(const char* slot) noexcept;

 private:
  char text_[kSlots][kSlotBytes]{};
  std::atomic<std::uint8_t> busy_[kSlots];
};

// Holds a claimed slot for one scope.
class LessonSlot {
 public:
  LessonSlot(LessonSlots& slots, const char* text, std::size_t length) noexcept
      : slots_(slots), text_(slots.Claim(text, length)) {}
  ~LessonSlot() { slots_.Release(text_); }
  LessonSlot(const LessonSlot&) = delete;
  LessonSlot& operator=(const LessonSlot&) = delete;

  // The copy, NUL-terminated; nullptr when no slot could be had.
  const char* text() const noexcept { return text_; }

 private:
  LessonSlots& slots_;
  const char* text_;
};

}  // namespace zev::win32
