/*
 * Lends buffers without a lock: whoever turns a slot's busy byte from 0 to 1 owns its text until
 * Release.
 */
#include "win32/platform/lesson_slots.h"

#include <cstring>

namespace zev::win32 {

const char* LessonSlots::Claim(const char* text, std::size_t length) noexcept {
  if (length >= kSlotBytes) {
    return nullptr;
  }
  for (std::size_t i = 0; i < kSlots; ++i) {
    // Set anew for each slot: a failed exchange overwrites it with the busy value.
    std::uint8_t expected = 0;
    if (busy_[i].compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      std::memcpy(text_[i], text, length);
      text_[i][length] = '\0';
      return text_[i];
    }
  }
  return nullptr;
}

void LessonSlots::Release(const char* slot) noexcept {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slot == text_[i]) {
      // Pairs with Claim's acquire, so this use ends before the next owner writes.
      busy_[i].store(0, std::memory_order_release);
      return;
    }
  }
}

}  // namespace zev::win32
