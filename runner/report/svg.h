// The timeline as a sequence diagram: one lane for the user, one per task and
// one for Windows; arrows for calls, sends, posts and input; a cross where a
// hook swallowed input, and each notification drawn to where it arrived; the
// script's headings as bands and each expectation beside the rows it checks,
// a failed one in red.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "runner/report/timeline.h"

namespace runner {

class SvgTimeline : public RowSink {
 public:
  // Rows past this many are kept only as a count; of those kept, the picture
  // draws as many as a renderer can draw (32,000 pixels high, about 1,500
  // rows of one line) and counts the rest.
  static constexpr std::size_t kMaxItems = 1500;

  void Row(const TimelineRow& row) override;
  // The picture of every row so far, as one SVG document.
  void Write(std::ostream& out) const;

 private:
  enum class Mark : std::uint8_t {
    Band,       // a heading
    Text,       // a note, an echo or an expectation across the lanes
    Arrow,      // from one lane to another
    Box,        // a call that stays in its lane
    Swallow,    // a cross on a lane
    LaneStart,  // a task's lane begins
    LaneEnd,    // ... and ends
  };
  enum class Tone : std::uint8_t {
    Plain,
    Call,
    FromWindows,
    Result,
    Posted,
    Input,
    Ok,
    Failed,
    Quiet
  };
  struct Item {
    Mark mark = Mark::Text;
    Tone tone = Tone::Plain;
    std::size_t from = 0;  // lanes
    std::size_t to = 0;
    bool dashed = false;
    int line = 0;
    std::string label;
    std::string title;  // the whole text, as a tooltip
  };

  // Lanes: the user's, each task's in the order they appear, Windows'.
  static constexpr std::size_t kUser = static_cast<std::size_t>(-2);
  static constexpr std::size_t kWindows = static_cast<std::size_t>(-1);
  std::size_t Lane(const std::string& task);
  void Add(Item item);

  std::string file_;
  std::vector<std::string> tasks_;
  std::vector<Item> items_;
  std::map<std::size_t, bool> fromWindows_;  // export calls by their record: made by Windows
  bool failed_ = false;                      // an expectation failed, or the run stopped
  std::size_t leftOut_ = 0;
  Item lastLeftOut_{Mark::Text, Tone::Plain, 0, 0, false, 0, {}, {}};
};

}  // namespace runner
