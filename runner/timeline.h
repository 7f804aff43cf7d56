// The timeline a person reads: what the script did, each export with its
// arguments and result, each Windows call the library made, the input that was
// swallowed or passed on, every message that arrived and every program that
// started, with the script's names printed next to the handles.
//
//   line  task    what happened
//     31  user    click app.ok
//           app    mouse WM_LBUTTONDOWN for app.ok 0x0028
//           app      HOOKMOUSEPROC(HC_ACTION, WM_LBUTTONDOWN, 0x0047:0010) from Windows
//           app        GetParent(app.ok 0x0028) -> app.main 0x0024
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/win_types.h"
#include "simulated/recorder.h"

namespace runner {

// What the timeline calls things. The runner keeps it up to date as windows,
// tasks and programs come and go.
struct NameBook {
  std::map<zev::HWND, std::string> windows;         // "app.main", "app.ok (gone)"
  std::map<zev::HTASK, std::string> tasks;          // "app", "tutor#2"
  std::map<zev::HINSTANCE, std::string> instances;  // a task's or the library's
  std::map<zev::FARPROC, std::string> procedures;   // the library's exports
  std::map<zev::FARPTR, std::string> texts;         // a text argument as the caller wrote it
  std::map<zev::HHOOK, std::string> hooks;          // "mouse hook", "keyboard hook"

  // "app.main 0x0024", or "0x0024" for a window without a name.
  std::string Window(zev::HWND hwnd) const;
  std::string Task(zev::HTASK task) const;  // "app", or "0x0017"
  std::string Instance(zev::HINSTANCE instance) const;
  std::string Procedure(zev::FARPROC address) const;
  std::string Hook(zev::HHOOK hhk) const;
};

struct TimelineOptions {
  bool heapCalls = false;  // AllocShared and FreeShared too
};

class Timeline {
 public:
  Timeline(std::ostream& out, NameBook& names, TimelineOptions options = {});

  void Title(std::string_view file);
  void Heading(std::string_view text);
  void Note(std::string_view text);
  // One line for a step of the script as it is written; `who` goes in the
  // task column ("user" for input).
  void Echo(int line, std::string_view who, std::string_view source);
  // What the system recorded during a step; `line` goes on the first row
  // when the step was not echoed.
  void Records(const std::vector<sim::Record>& records, std::size_t from, int line);
  void Expectation(int line, std::string_view source, bool ok, std::string_view detail);
  void Error(int line, std::string_view message);

  // The text of one record, with names (no task, no indentation).
  std::string Text(const sim::Record& record) const;

 private:
  void Row(int line, std::string_view task, std::size_t depth, std::string_view text);
  std::string ExportEnter(const sim::Record& r) const;
  std::string ExportResult(const sim::Record& r) const;
  std::string Service(const sim::Record& r) const;
  std::string Event(const sim::Record& r) const;
  void Learn(const sim::Record& r);

  std::ostream& out_;
  NameBook& names_;
  TimelineOptions options_;
};

}  // namespace runner
