// The timeline a person reads: what the script did, each export with its
// arguments and result, each Windows call the library made, the input that was
// swallowed or passed on, every message that arrived and every program that
// started, with the script's names printed beside the handles.
//
//   line  task    what happened
//     31  user    click app.ok
//         app       input mouse WM_LBUTTONDOWN (0x0000, 0x00000000) for app.ok 0x0028
//         app         HOOKMOUSEPROC(HC_ACTION, WM_LBUTTONDOWN, 0x0037:0010) from Windows
//         app           GetParent(app.ok 0x0028) -> app.main 0x0024
//
// The timeline turns records and the session's own rows into a stream of rows
// in the order they happened; each sink (the text, the picture) draws them.
#pragma once

#include <cstddef>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/name_book.h"
#include "simulated/recorder.h"

namespace runner {

struct TimelineRow {
  enum class Kind : std::uint8_t {
    Title,        // text: the script's file
    Heading,      // a band across the timeline
    Note,         // a line of explanation
    Echo,         // a line of the script as written
    Record,       // what the system recorded
    Closing,      // the result of a call, after what happened during it
    Expectation,  // ok or FAILED; a failed one's detail is `detail`
    Error,        // the step that stopped the run
    Cut,          // rows nested too deep, left out
  };
  Kind kind = Kind::Note;
  int line = 0;           // the script's line, 0 for none
  std::string task;       // the task column: a task's name, "user", or empty
  std::string declares;   // Echo: the task the line declares, if it declares one
  std::size_t depth = 0;  // nesting: rows that happened inside the row above are deeper
  std::string text;       // as the text timeline prints it
  std::string detail;     // Expectation: what was seen instead
  bool ok = true;         // Expectation
  // Record and Closing rows: the record (valid while the sink runs) and its
  // index, at which its names hold.
  const sim::Record* record = nullptr;
  std::size_t at = 0;
  const NameBook* names = nullptr;     // for a sink that writes the record its own way
  const sim::Record* leave = nullptr;  // an export call shown with its result on one row
  bool open = false;                   // a Windows call whose result comes on a closing row
};

class RowSink {
 public:
  RowSink() = default;
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;
  virtual ~RowSink() = default;
  virtual void Row(const TimelineRow& row) = 0;
};

// The text, in columns.
class TextTimeline : public RowSink {
 public:
  explicit TextTimeline(std::ostream& out) : out_(out) {}
  void Row(const TimelineRow& row) override;

 private:
  void Line(int line, std::string_view task, std::size_t depth, std::string_view text);
  std::ostream& out_;
};

struct TimelineOptions {
  bool heapCalls = false;  // AllocShared and FreeShared too
};

class Timeline {
 public:
  // Rows nested deeper than this are left out, and counted.
  static constexpr std::size_t kMaxDepth = 24;

  Timeline(const NameBook& names, TimelineOptions options) : names_(names), options_(options) {}

  void AddSink(RowSink& sink) { sinks_.push_back(&sink); }
  bool Quiet() const { return sinks_.empty(); }

  void Title(std::string_view file);
  // Rows placed before record `at` (the next one the system records).
  void Heading(std::size_t at, std::string_view text);
  void Note(std::size_t at, std::size_t depth, std::string_view text);
  // `ofStep`: the echo of the step that started at `at`, placed once the step
  // is done: it goes before everything the step caused. `task`: the task the
  // line declares, for a sink that gives each task a place of its own.
  void Echo(std::size_t at, int line, std::string_view who, std::size_t depth,
            std::string_view text, bool ofStep = false, std::string_view task = {});
  void Expectation(std::size_t at, int line, std::size_t depth, std::string_view source, bool ok,
                   std::string_view detail);
  void Error(std::size_t at, int line, std::string_view message);
  // A step on `line` starts at record `at`: when it was not echoed (a call),
  // its first record carries the line. Records of a top-level step that was
  // echoed are shown one level below the echo.
  void StepStart(std::size_t at, int line, bool echoed, bool topLevel);

  // Sends every record and placed row up to the end of `records` to the sinks.
  void Flush(const std::vector<sim::Record>& records);

  // The text of a record with the names that hold now.
  std::string Text(const sim::Record& record) const;

 private:
  struct Anchor {
    std::size_t at = 0;
    bool stepStart = false;
    TimelineRow row;        // a placed row
    int line = 0;           // a step start: the line for its first record (0: echoed)
    bool topLevel = false;  // a step start: sets how much deeper its records are shown
    std::size_t offset = 0;
  };
  void Place(std::size_t at, Anchor anchor, bool beforeStep);
  void Send(const TimelineRow& row);
  void SendCut();
  void EmitAnchors(std::size_t upTo);
  std::string ExportEnterText(const sim::Record& r, std::size_t at) const;
  std::string ExportResultText(const sim::Record& r, std::size_t at) const;

  const NameBook& names_;
  TimelineOptions options_;
  std::vector<RowSink*> sinks_;
  std::deque<Anchor> anchors_;
  std::size_t printed_ = 0;  // the next record to send
  std::size_t offset_ = 0;   // how much deeper the current step's records are shown
  int pendingLine_ = 0;      // the line the next record carries
  std::size_t cut_ = 0;      // rows left out since the last row shown
};

}  // namespace runner
