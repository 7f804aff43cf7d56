#include "win32/platform/readable.h"

#include <cstdint>
#include <cstring>

#include "win32/platform/win32_api.h"

namespace zev::win32 {
namespace {

constexpr ::DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr ::DWORD kReadable = kWritable | PAGE_READONLY | PAGE_EXECUTE_READ;

struct Run {
  std::size_t size;  // the bytes from `at` to the end of its run of pages; 0: unreadable
  bool writable;
};

// The run of pages of the same kind that `at` lies in, from `at` on.
Run ReadableRun(const char* at) noexcept {
  ::MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(at, &region, sizeof(region)) == 0 || region.State != MEM_COMMIT ||
      (region.Protect & kReadable) == 0 || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
    return Run{0, false};
  }
  const auto end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  return Run{end - reinterpret_cast<std::uintptr_t>(at), (region.Protect & kWritable) != 0};
}

}  // namespace

TextExtent ReadableText(const char* text) noexcept {
  TextExtent extent{0, true};
  for (;;) {
    const char* at = text + extent.size;
    const Run run = ReadableRun(at);
    if (run.size == 0) {
      extent.writable = extent.writable && extent.size != 0;
      return extent;
    }
    extent.writable = extent.writable && run.writable;
    if (const void* nul = std::memchr(at, '\0', run.size)) {
      extent.size += static_cast<std::size_t>(static_cast<const char*>(nul) - at) + 1U;
      return extent;
    }
    extent.size += run.size;
    if (reinterpret_cast<std::uintptr_t>(text) + extent.size == 0) {
      return extent;  // the end of the address space
    }
  }
}

}  // namespace zev::win32
