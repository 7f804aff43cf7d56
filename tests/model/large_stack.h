// A thread with a large stack, for the model's recursion, which goes one
// frame deeper per record of a long stack.
#pragma once

#include <cstddef>
#include <functional>

namespace model {

// Runs `body` on a thread whose stack holds `bytes` and waits for it. Returns
// false, without having run it, when no such thread can be had.
bool OnLargeStack(std::size_t bytes, const std::function<void()>& body);

}  // namespace model
