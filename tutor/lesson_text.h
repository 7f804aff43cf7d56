// The in-place rewrites of a lesson text.
#pragma once

#include <cstddef>

namespace zev {

// Replaces every `from` with `to`, byte by byte up to the text's NUL or the
// end of its memory (`size` bytes), whichever comes first. The end test is
// made on each byte before it is rewritten, so with `to` NUL the scan still
// runs on to the end the text had on entry.
void ReplaceChar(char* text, std::size_t size, char from, char to);

// Number of bytes before the first NUL, or `size` when there is none.
std::size_t BoundedLength(const char* text, std::size_t size);

// Whether the rewrites would change the text: a '!' or a '(' before its NUL
// or the end of its memory.
bool NeedsRewrite(const char* text, std::size_t size);

}  // namespace zev
