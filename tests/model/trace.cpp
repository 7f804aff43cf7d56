/*
 * Writes events as text for messages and nests flat marks by keeping the open events on a stack,
 * where an event joins its parent only after its closing mark has supplied the result.
 */
#include "tests/model/trace.h"

#include <cstdio>

namespace model {

std::string Hex(zev::DWORD value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

std::string Describe(const Event& event) {
  std::string out = event.name + "(";
  bool first = true;
  for (zev::DWORD arg : event.args) {
    out += (first ? "" : ", ");
    out += Hex(arg);
    first = false;
  }
  // WinExec and GetProcAddress show their string even when it is empty, as "".
  if (!event.text.empty() || event.name == "WinExec" || event.name == "GetProcAddress") {
    out += (first ? "\"" : ", \"");
    for (char c : event.text) {
      // A plain char may be negative, which would fail the range test's intent and print as more
      // than two digits.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
        out += buffer;
      } else {
        out += c;
      }
    }
    out += "\"";
  }
  return out + ") -> " + Hex(event.result);
}

std::optional<std::vector<Event>> BuildTree(std::vector<Mark> marks, std::string& error) {
  std::vector<Event> top;
  std::vector<Event> open;  // innermost last
  for (Mark& mark : marks) {
    if (mark.begin) {
      open.push_back(std::move(mark.event));
      open.back().inner.clear();
      continue;
    }
    if (open.empty()) {
      error = "a closing mark with nothing open";
      return std::nullopt;
    }
    // Moved out before the pop, which destroys the element and makes its parent the last one.
    Event done = std::move(open.back());
    open.pop_back();
    done.result = mark.event.result;
    done.memoryAtEnd = std::move(mark.event.memoryAtEnd);
    (open.empty() ? top : open.back().inner).push_back(std::move(done));
  }
  if (!open.empty()) {
    error = open.back().name + " is never closed";
    return std::nullopt;
  }
  return top;
}

}  // namespace model
