// The 64-bit library's allocation below 2 GiB (win32/platform/low_memory.h)
// where Windows's own choice is not used: the walk over free stretches, in
// this process and in a 32-bit one. Under Wine a 64-bit process's
// allocations land low anyway, so the lesson stories alone never walk; on
// Windows, with bottom-up randomisation, a 64-bit caller's do.
//
// zev_low_memory_probe PID   (PID: a 32-bit process to allocate in)
// prints one line per case, then "done":
//   own low=1 committed=1 written=1     a stretch in this process
//   own-next apart=1 low=1               a second one while the first is held
//   crowded stretch=0 below=0           every free stretch below 2 GiB taken:
//                                        none, and AllocateBelow2GiB, whose
//                                        VirtualAlloc lands above, gives none
//   other wow64=1 self-wow64=0 low=1 committed=1 written=1
//                                        a stretch in the 32-bit process,
//                                        written and read back from here
#include "win32/platform/low_memory.h"  // first: it includes windows.h after the library's names

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "probe_io.h"

namespace {

constexpr std::size_t kSize = 1000000;
constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31U;

std::uint64_t Address(const void* at) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(at));
}

void* At(std::uint64_t address) {
  return zev::win32::FromInteger<void*>(static_cast<std::uintptr_t>(address));
}

int Low(const void* at) { return at != nullptr && Address(at) + kSize <= kTwoGiB ? 1 : 0; }

int Committed(HANDLE process, const void* at) {
  MEMORY_BASIC_INFORMATION region{};
  return at != nullptr && VirtualQueryEx(process, at, &region, sizeof(region)) == sizeof(region) &&
                 region.State == MEM_COMMIT && region.Protect == PAGE_READWRITE &&
                 region.RegionSize >= kSize
             ? 1
             : 0;
}

// Writes a pattern over the stretch through WriteProcessMemory and reads it
// back; 1 when all of it came back.
int Written(HANDLE process, void* at) {
  if (at == nullptr) {
    return 0;
  }
  std::vector<char> pattern(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    pattern[i] = static_cast<char>('a' + i % 26);
  }
  std::vector<char> back(kSize);
  SIZE_T done = 0;
  SIZE_T read = 0;
  return WriteProcessMemory(process, at, pattern.data(), kSize, &done) != FALSE && done == kSize &&
                 ReadProcessMemory(process, at, back.data(), kSize, &read) != FALSE &&
                 read == kSize && std::memcmp(pattern.data(), back.data(), kSize) == 0
             ? 1
             : 0;
}

// Reserves every free stretch of this process below 2 GiB.
std::vector<void*> CrowdLowMemory() {
  std::vector<void*> taken;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::uint64_t granularity = system.dwAllocationGranularity;
  std::uint64_t at = granularity;
  MEMORY_BASIC_INFORMATION region{};
  while (at < kTwoGiB && VirtualQuery(At(at), &region, sizeof(region)) == sizeof(region)) {
    const std::uint64_t end = Address(region.BaseAddress) + region.RegionSize;
    const std::uint64_t start = (at + granularity - 1) / granularity * granularity;
    const std::uint64_t stop = end < kTwoGiB ? end : kTwoGiB;
    if (region.State == MEM_FREE && start < stop) {
      void* block =
          VirtualAlloc(At(start), static_cast<SIZE_T>(stop - start), MEM_RESERVE, PAGE_NOACCESS);
      if (block != nullptr) {
        taken.push_back(block);
      } else {
        // Wine reports some stretches as free that it has partly mapped
        // for itself: they are taken a granule at a time.
        for (std::uint64_t granule = start; granule + granularity <= stop; granule += granularity) {
          block = VirtualAlloc(At(granule), static_cast<SIZE_T>(granularity), MEM_RESERVE,
                               PAGE_NOACCESS);
          if (block != nullptr) {
            taken.push_back(block);
          }
        }
      }
    }
    if (end <= at) {
      break;
    }
    at = end;
  }
  return taken;
}

}  // namespace

int main(int argc, char** argv) {
  using zev::win32::AllocateBelow2GiB;
  using zev::win32::AllocateInLowStretch;
  const HANDLE self = GetCurrentProcess();

  void* own = AllocateInLowStretch(self, kSize);
  probe::Emit("own low=%d committed=%d written=%d", Low(own), Committed(self, own),
              Written(self, own));
  void* next = AllocateInLowStretch(self, kSize);
  const bool apart =
      own != nullptr && next != nullptr &&
      (Address(next) >= Address(own) + kSize || Address(own) >= Address(next) + kSize);
  probe::Emit("own-next apart=%d low=%d", apart ? 1 : 0, Low(next));
  VirtualFree(own, 0, MEM_RELEASE);
  VirtualFree(next, 0, MEM_RELEASE);

  const std::vector<void*> crowd = CrowdLowMemory();
  void* stretch = AllocateInLowStretch(self, kSize);
  void* below = AllocateBelow2GiB(self, kSize);
  probe::Emit("crowded stretch=%d below=%d", stretch != nullptr ? 1 : 0, below != nullptr ? 1 : 0);
  for (void* block : crowd) {
    VirtualFree(block, 0, MEM_RELEASE);
  }

  const DWORD pid = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 0)) : 0;
  const HANDLE other = OpenProcess(
      PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION, FALSE,
      pid);
  void* there = other != nullptr ? AllocateInLowStretch(other, kSize) : nullptr;
  probe::Emit("other wow64=%d self-wow64=%d low=%d committed=%d written=%d",
              other != nullptr && zev::win32::MayRunThirtyTwoBit(other) ? 1 : 0,
              zev::win32::MayRunThirtyTwoBit(self) ? 1 : 0, Low(there), Committed(other, there),
              Written(other, there));
  if (there != nullptr) {
    VirtualFreeEx(other, there, 0, MEM_RELEASE);
  }
  if (other != nullptr) {
    CloseHandle(other);
  }
  probe::Emit("done");
  return 0;
}
