#include "win32/platform/readable.h"

#include <cstdint>
#include <cstring>

#include "win32/platform/win32_api.h"

namespace zev::win32 {
namespace {

constexpr ::DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// The bytes that can be read from `at` to the end of its run of pages of the
// same kind; 0 when it cannot be read.
std::size_t ReadableRun(const char* at) noexcept {
  ::MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(at, &region, sizeof(region)) == 0 || region.State != MEM_COMMIT ||
      (region.Protect & kReadable) == 0 || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
    return 0;
  }
  const auto end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  return end - reinterpret_cast<std::uintptr_t>(at);
}

}  // namespace

std::size_t ReadableText(const char* text) noexcept {
  std::size_t length = 0;
  for (;;) {
    const char* at = text + length;
    const std::size_t run = ReadableRun(at);
    if (run == 0) {
      return length;
    }
    if (const void* nul = std::memchr(at, '\0', run)) {
      return length + static_cast<std::size_t>(static_cast<const char*>(nul) - at) + 1U;
    }
    length += run;
    if (reinterpret_cast<std::uintptr_t>(text) + length == 0) {
      return length;  // the end of the address space
    }
  }
}

}  // namespace zev::win32
