// Where the texts of a script's calls lie, and the tasks' data segments. A far pointer is the
// simulated Windows' notion: its selectors and the bytes of its segments. A run on the simulated
// Windows writes down, call by call, where each text argument lay there (a quoted text, placed in
// the caller's data segment) and what each raw far pointer of a text reached; a run on Wine puts
// those bytes in the calling task's process at an address that stands for the far pointer, so that
// the library works on real memory with the same contents, and a text placed for one call is where
// a later far pointer finds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace runner {

struct FarBytes {
  int line = 0;         // of the call
  std::size_t arg = 0;  // the argument, from 0
  std::uint32_t pointer = 0;
  bool quoted = false;    // a quoted text the runner placed, not a raw far pointer
  bool readable = false;  // the pointer names memory
  // The size of the segment its selector names, 0 when it names none (never
  // handed out, or freed): a run on Wine makes the bytes past it unreadable.
  std::uint32_t segmentBytes = 0;
  // From the pointer up to its text's NUL, the NUL included; up to the end of
  // its segment when no NUL comes first.
  std::string bytes;
};

struct TaskMemory {
  std::vector<FarBytes> reached;  // in the order the calls ran
  // By task of the script (TaskId): the selector of its data segment, which
  // a run on Wine shows in the task's row as the one its area stands for; 0
  // for a task that was not started there.
  std::vector<std::uint16_t> dataSelectors;
};

}  // namespace runner
