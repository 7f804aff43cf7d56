// The expectations of the library's own Windows calls, `expect [no] call` and
// `expect calls ... end`, for every platform: each gives the calls a step
// made (records of trace/'s services) and what it knows of their values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "runner/report/name_book.h"
#include "runner/script/script.h"
#include "simulated/recorder.h"

namespace runner {

// The names the timeline gives the library's two hooks, from the record of
// the SetWindowsHookEx that installed each on; and the type of the hook a
// handle names (none for a handle of no hook).
std::string_view HookName(zev::INT16 type);  // "mouse hook", "keyboard hook"
std::optional<zev::INT16> HookTypeNamed(const NameBook& names, std::uint32_t hhk,
                                        std::size_t at = NameBook::kNow);

// What a platform knows of the values a call passed or returned.
struct CallFacts {
  // A window's handle (its last one, once gone), or the number written.
  std::function<std::uint32_t(const Value&)> resolve;
  // The type of the hook a handle names, if it names one.
  std::function<std::optional<zev::INT16>(std::uint32_t hhk)> hookType;
  // Whether `address` is the entry of the export `ordinal`.
  std::function<bool(zev::WORD ordinal, std::uint32_t address)> isExport;
  // The row of a call as the timeline prints it, for a failure's detail.
  std::function<std::string(const sim::Record&)> text;
};

// Whether `actual` (of `bytes` bytes) is the value `v` stands for.
bool ValueMatches(const Value& v, std::uint32_t actual, std::uint16_t bytes,
                  const CallFacts& facts);

// Whether the recorded call is the one the pattern describes.
bool CallMatches(const CallPattern& p, const sim::Record& r, const CallFacts& facts);

// `expect [no] call`: of the step's service calls, `e.times` match.
bool CallCountHolds(const Expect& e, std::span<const sim::Record* const> calls,
                    const CallFacts& facts, std::string& detail);

// `expect calls ... end`: the step's Windows calls are these, in order.
bool CallSequenceHolds(const Expect& e, std::span<const sim::Record* const> calls,
                       const CallFacts& facts, std::string& detail);

}  // namespace runner
