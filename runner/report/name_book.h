// What the timeline calls things, and since when. A handle's name can change
// during one step (a window goes, and a later one gets its value), so each
// name is kept with the record from which it holds: a row shows the name the
// handle had when the row happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/win_types.h"
#include "trace/call_text.h"

namespace runner {

// Names of one kind of handle, each from a record index on.
class NameHistory {
 public:
  // From record `from` on, `key` is called `name` (empty: it has no name).
  void Set(std::uint32_t key, std::size_t from, std::string name);
  // The name at record `at`, or nullptr.
  const std::string* At(std::uint32_t key, std::size_t at) const;

 private:
  std::map<std::uint32_t, std::vector<std::pair<std::size_t, std::string>>> names_;
};

struct NameBook {
  static constexpr std::size_t kNow = std::numeric_limits<std::size_t>::max();

  NameHistory windows;        // "app.main", "app.ok (gone)"
  NameHistory tasks;          // "app", "tutor#2"
  NameHistory instances;      // a task's or the library's: "ZEVEZERU"
  NameHistory procedures;     // the library's exports: "HOOKMOUSEPROC"
  NameHistory hooks;          // "mouse hook", "keyboard hook"
  NameHistory pointers;       // the texts and hook records a call passed: "\"Basics\""
  bool flatPointers = false;  // the run's pointers are 32-bit addresses (on Wine)

  const NameHistory& Of(trace::Handle kind) const;

  // The name of a task for the timeline's task column: "app", or its handle.
  std::string TaskColumn(zev::HTASK task, std::size_t at) const;
};

// The names a row shows: those that held at record `at`, beside their handles
// (the timeline) or alone (the picture).
class NamesAt : public trace::Namer {
 public:
  NamesAt(const NameBook& book, std::size_t at, bool withHandles = true)
      : book_(book), at_(at), withHandles_(withHandles) {}

 protected:
  std::string Name(trace::Handle kind, std::uint32_t value, std::string plain) const override;
  bool FlatPointers() const override { return book_.flatPointers; }

 private:
  const NameBook& book_;
  std::size_t at_;
  bool withHandles_;
};

}  // namespace runner
