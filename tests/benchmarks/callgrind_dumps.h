// Reading back the dumps that a measured program asks callgrind for with
// CALLGRIND_DUMP_STATS_AT("<prefix><number>"): one file per dump.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The instructions of each dump among `paths` whose trigger is `prefix`
// followed by a number, by that number. Files that are no such dump are
// skipped.
std::map<std::size_t, double> ReadDumps(const std::vector<std::string>& paths,
                                        const std::string& prefix);

}  // namespace bench
