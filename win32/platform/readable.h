// How far a caller's text can be read: a flat pointer has no segment to end
// it, so the memory the process may read ends it instead.
#pragma once

#include <cstddef>

namespace zev::win32 {

struct TextExtent {
  std::size_t size;
  bool writable;  // every page from `text` to the end of `size` may be written
};

// The bytes from `text` to the first NUL, the NUL included, when every one of
// them lies in memory this process may read: committed, readable, not a
// guard page. Otherwise the bytes that can be read from `text` before the
// first one that cannot, with no NUL among them (0 when `text` itself cannot
// be read). Writable when every run of pages those bytes lie in may also be
// written (read-write, write-copy, or either with execute). One VirtualQuery
// for each run of pages of the same kind that the text touches, and one more
// when the text runs off readable memory. Another thread of the caller that
// frees the memory or changes its protection meanwhile is not guarded
// against: that is the caller's own race.
TextExtent ReadableText(const char* text) noexcept;

}  // namespace zev::win32
