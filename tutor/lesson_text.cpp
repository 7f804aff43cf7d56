/*
 * Scans a text in memory of known size, testing the index before each read so that a text without
 * a NUL is not read past its end.
 */
#include "tutor/lesson_text.h"

namespace zev {

void ReplaceChar(char* text, std::size_t size, char from, char to) {
  for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) {
    if (text[i] == from) {
      text[i] = to;
    }
  }
}

std::size_t BoundedLength(const char* text, std::size_t size) {
  std::size_t length = 0;
  while (length < size && text[length] != '\0') {
    ++length;
  }
  return length;
}

bool NeedsRewrite(const char* text, std::size_t size) {
  for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) {
    // These are the characters TUTOR_RUNLESSON replaces; the two lists must change together.
    if (text[i] == '!' || text[i] == '(') {
      return true;
    }
  }
  return false;
}

}  // namespace zev
