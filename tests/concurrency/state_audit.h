// Whether the library's state is whole, as the Windows build keeps it: the
// permission stack a stack, the index of watched windows and every node's
// hidden record what the stack says, each block of the record store held by
// the stack or retired and nothing else, the count and the full marks right,
// no hooks over an empty stack, no writer half way. The tests read it at
// quiet moments: on the host after the threads have stopped, under Wine in a
// process of their own through the shared section.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frame/tutor_state.h"
#include "win32/platform/shared_section.h"

namespace zevtest {

struct StateAudit {
  std::vector<const zev::Permission*> stack;  // the records, newest first
  std::size_t retired = 0;                    // blocks awaiting release
  std::vector<std::string> problems;          // one line for each that does not hold
};

StateAudit Audit(const zev::TutorState& state, const zev::win32::SharedSection& shared);

}  // namespace zevtest
