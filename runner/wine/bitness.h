// Tasks of the other bitness in one run on Wine (`task NAME bits=64` in a run
// of the 32-bit build, `bits=32` in one of the 64-bit build): which bitness a
// script asks for besides its build's, and whether that build is there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/script/script.h"
#include "runner/wine/desktop.h"

namespace runner::wine {

// The bitness of the script's tasks that is not `runBits`; 0 when every task
// runs with the build's.
int OtherBitness(const Script& script, int runBits);

// "FILE:LINE:COLUMN: error: task NAME bits=64 runs the 64-bit task program,
// and WHAT IS MISSING", at the first task that asks for the other bitness,
// when that bitness's test flavour is not beside the build of `setup`; empty
// when it is, or when no task asks. `text` is the script's text. What the
// build itself lacks RunOnWine says, as for any run.
std::vector<std::string> MissingBitness(const Script& script, std::string_view text,
                                        const WineSetup& setup);

}  // namespace runner::wine
