#include "tests/benchmarks/callgrind_dumps.h"

#include <fstream>

namespace bench {
namespace {

// The number and the instruction total of one dump file; false when it is
// not a dump with that trigger.
bool ReadDump(const std::string& path, const std::string& prefix, std::size_t& index,
              double& total) {
  std::ifstream in(path);
  const std::string trigger = "desc: Trigger: Client Request: " + prefix;
  bool found = false;
  bool counted = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(trigger, 0) == 0) {
      index = std::stoul(line.substr(trigger.size()));
      found = true;
    } else if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      total = std::stod(line.substr(line.find(':') + 1));
      counted = true;
    }
  }
  return found && counted;
}

}  // namespace

std::map<std::size_t, double> ReadDumps(const std::vector<std::string>& paths,
                                        const std::string& prefix) {
  std::map<std::size_t, double> totals;
  for (const std::string& path : paths) {
    std::size_t index = 0;
    double total = 0;
    if (ReadDump(path, prefix, index, total)) {
      totals[index] = total;
    }
  }
  return totals;
}

}  // namespace bench
