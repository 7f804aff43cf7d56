#include "simulated/exec.h"

#include <stdexcept>
#include <string>

#include "simulated/system.h"

namespace sim {

zev::INT16 Wsprintf(Memory& memory, char* buffer, const char* format, zev::LPSTR text) {
  constexpr std::size_t kLimit = 1024;
  std::string out;
  bool usedText = false;
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      out += *f;
    } else if (f[1] == '%') {
      out += '%';
      ++f;
    } else if (f[1] == 's' && !usedText) {
      out += memory.ReadString(text);
      usedText = true;
      ++f;
    } else {
      throw std::invalid_argument(std::string("wsprintf: unsupported format ") + format);
    }
  }
  if (out.size() >= kLimit) {
    out.resize(kLimit - 1);
  }
  out.copy(buffer, out.size());
  buffer[out.size()] = '\0';
  return static_cast<zev::INT16>(out.size());
}

zev::UINT System::WinExec(const char* /*commandLine*/, zev::UINT /*show*/) {
  return 2;  // no programs yet
}

}  // namespace sim
