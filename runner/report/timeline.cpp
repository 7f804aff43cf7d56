/*
 * Merges rows placed by the session with recorded calls into one ordered stream, sends each to the
 * sinks, and lays rows out in text columns. Placed rows and step starts wait in anchors_, sorted
 * by the record index they precede. Flush walks the new records, first releasing the anchors due
 * before each. A step start prints nothing: it sets the line and extra depth that later records
 * pick up. Flush resumes where the last one stopped, so it needs the same growing record list each
 * time, and sinks must be added before rows are placed, since without one nothing is kept.
 */
#include "runner/report/timeline.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "trace/call_text.h"

namespace runner {
namespace {

using sim::Record;
using sim::RecordKind;

constexpr std::size_t kLineWidth = 5;
constexpr std::size_t kTaskWidth = 8;

// The span only borrows `all`, so the array must outlive it, and argCount must not exceed 5.
std::span<const trace::Arg> ArgsOf(const Record& r, const std::array<trace::Arg, 5>& all) {
  return {all.data(), r.argCount};
}

}  // namespace

// ---- The text -----------------------------------------------------------------------

void TextTimeline::Line(int line, std::string_view task, std::size_t depth, std::string_view text) {
  std::string row = line > 0 ? std::to_string(line) : std::string();
  row.insert(0, kLineWidth - std::min(kLineWidth, row.size()), ' ');
  row.append("  ").append(task);
  // Text starts at column 15 (5 + 2 + 8). A task of eight or more characters leaves no gap, so it
  // gets one space and may push the text right.
  if (row.size() < kLineWidth + 2 + kTaskWidth) {
    row.resize(kLineWidth + 2 + kTaskWidth, ' ');
  } else {
    row.append(" ");
  }
  row.append(2 * depth, ' ').append(text);
  out_ << row << "\n";
}

void TextTimeline::Row(const TimelineRow& row) {
  switch (row.kind) {
    case TimelineRow::Kind::Title: {
      out_ << "Session " << row.text << "\n\n";
      std::string header = "line";
      header.insert(0, kLineWidth - header.size(), ' ');
      header.append("  ").append("task");
      header.resize(kLineWidth + 2 + kTaskWidth, ' ');
      out_ << header << "what happened\n";
      return;
    }
    case TimelineRow::Kind::Heading:
      out_ << "\n== " << row.text << "\n\n";
      return;
    case TimelineRow::Kind::Note:
      out_ << std::string(kLineWidth + 2 + kTaskWidth + 2 * row.depth, ' ') << "-- " << row.text
           << "\n";
      return;
    case TimelineRow::Kind::Expectation:
      // Both tags are eight characters wide, so the sources line up whatever the outcome.
      Line(row.line, "", row.depth, std::string(row.ok ? "ok      " : "FAILED  ").append(row.text));
      if (!row.ok) {
        // Four levels of two spaces match the tag's width, which puts the detail right under the
        // source.
        Line(0, "", row.depth + 4, row.detail);
      }
      return;
    case TimelineRow::Kind::Error:
      Line(row.line, "", row.depth, std::string("ERROR   ").append(row.text));
      return;
    case TimelineRow::Kind::Echo:
    case TimelineRow::Kind::Record:
    case TimelineRow::Kind::Closing:
    case TimelineRow::Kind::Cut:
      Line(row.line, row.task, row.depth, row.text);
      return;
  }
}

// ---- Placing rows ---------------------------------------------------------------------

void Timeline::Title(std::string_view file) {
  TimelineRow row;
  row.kind = TimelineRow::Kind::Title;
  row.text = std::string(file);
  // Sent at once instead of placed, so it comes out ahead of rows still waiting in anchors_.
  Send(row);
}

void Timeline::Place(std::size_t at, Anchor anchor, bool beforeStep) {
  if (Quiet()) {
    return;
  }
  anchor.at = at;
  // Rows keep the order in which they were placed, except the echo of a step,
  // which goes before the start of the step it echoes.
  auto where = std::upper_bound(anchors_.begin(), anchors_.end(), at,
                                [](std::size_t a, const Anchor& x) { return a < x.at; });
  // With a note and a step start both at 7, the echo goes between them: note, echo, start. This
  // works only while the start is still in anchors_; after a Flush has taken it, the echo goes
  // last among the rows at its index.
  if (beforeStep) {
    for (auto back = where; back != anchors_.begin() && std::prev(back)->at == at; --back) {
      if (std::prev(back)->stepStart) {
        where = std::prev(back);
        break;
      }
    }
  }
  anchors_.insert(where, std::move(anchor));
}

void Timeline::Heading(std::size_t at, std::string_view text) {
  TimelineRow row;
  row.kind = TimelineRow::Kind::Heading;
  row.text = std::string(text);
  Place(at, Anchor{0, false, std::move(row)}, false);
}

void Timeline::Note(std::size_t at, std::size_t depth, std::string_view text) {
  TimelineRow row;
  row.kind = TimelineRow::Kind::Note;
  row.depth = depth;
  row.text = std::string(text);
  Place(at, Anchor{0, false, std::move(row)}, false);
}

void Timeline::Echo(std::size_t at, int line, std::string_view who, std::size_t depth,
                    std::string_view text, bool ofStep, std::string_view task) {
  TimelineRow row;
  row.kind = TimelineRow::Kind::Echo;
  row.line = line;
  row.task = std::string(who);
  row.declares = std::string(task);
  row.depth = depth;
  row.text = std::string(text);
  Place(at, Anchor{0, false, std::move(row)}, ofStep);
}

void Timeline::Expectation(std::size_t at, int line, std::size_t depth, std::string_view source,
                           bool ok, std::string_view detail) {
  TimelineRow row;
  row.kind = TimelineRow::Kind::Expectation;
  row.line = line;
  row.depth = depth;
  row.text = std::string(source);
  row.detail = std::string(detail);
  row.ok = ok;
  Place(at, Anchor{0, false, std::move(row)}, false);
}

void Timeline::Error(std::size_t at, int line, std::string_view message) {
  TimelineRow row;
  row.kind = TimelineRow::Kind::Error;
  row.line = line;
  row.text = std::string(message);
  Place(at, Anchor{0, false, std::move(row)}, false);
}

void Timeline::StepStart(std::size_t at, int line, bool echoed, bool topLevel) {
  Anchor a{0, true, {}};
  a.line = echoed ? 0 : line;
  a.topLevel = topLevel;
  a.offset = echoed ? 1 : 0;
  Place(at, std::move(a), false);
}

// ---- Sending rows -------------------------------------------------------------------------

void Timeline::SendCut() {
  if (cut_ == 0) {
    return;
  }
  TimelineRow cut;
  cut.kind = TimelineRow::Kind::Cut;
  cut.depth = kMaxDepth;
  cut.text = "... " + std::to_string(cut_) + " row" + (cut_ == 1 ? "" : "s") +
             " nested deeper than " + std::to_string(kMaxDepth) + " levels left out";
  // Cleared before sending, so each gap is reported once. The row goes straight to the sinks at
  // depth kMaxDepth, the deepest level still shown.
  cut_ = 0;
  for (RowSink* sink : sinks_) {
    sink->Row(cut);
  }
}

void Timeline::Send(const TimelineRow& row) {
  // Depth includes the echo's offset, so a record at depth 24 under an echoed step becomes 25 and
  // is counted. A deep call with a separate closing row counts twice.
  if (row.depth > kMaxDepth) {
    ++cut_;
    return;
  }
  SendCut();
  for (RowSink* sink : sinks_) {
    sink->Row(row);
  }
}

void Timeline::EmitAnchors(std::size_t upTo) {
  while (!anchors_.empty() && anchors_.front().at <= upTo) {
    Anchor a = std::move(anchors_.front());
    anchors_.pop_front();
    if (!a.stepStart) {
      Send(a.row);
      continue;
    }
    // Only top-level steps change the offset; a nested step keeps that of the step around it.
    if (a.topLevel) {
      offset_ = a.offset;
    }
    pendingLine_ = a.line;
  }
}

std::string Timeline::ExportEnterText(const Record& r, std::size_t at) const {
  const auto all = sim::TraceArgs(r);
  return trace::ExportCall(r.ordinal, ArgsOf(r, all), r.caller == sim::Caller::Windows,
                           NamesAt(names_, at));
}

// `at` should be the index of the leave record, so that the result is named as things stood on
// return.
std::string Timeline::ExportResultText(const Record& r, std::size_t at) const {
  const auto result = trace::ExportResult(r.ordinal, r.result, r.resultBytes, NamesAt(names_, at));
  return result ? " -> " + *result : std::string(" returns");
}

void Timeline::Flush(const std::vector<Record>& records) {
  if (Quiet()) {
    printed_ = records.size();
    return;
  }
  const auto hidden = [&](const Record& r) {
    return sim::ChannelOf(r) == sim::kHeapCalls && !options_.heapCalls;
  };
  // Index of the next record that will be shown, or records.size() if there is none.
  const auto nextShown = [&](std::size_t i) {
    std::size_t j = i + 1;
    while (j < records.size() && hidden(records[j])) {
      ++j;
    }
    return j;
  };
  // `from` is left out because EmitAnchors has already sent the rows due there. Step starts don't
  // count, as they draw nothing.
  const auto placedIn = [&](std::size_t from, std::size_t to) {  // rows placed in (from, to]
    return std::any_of(anchors_.begin(), anchors_.end(),
                       [&](const Anchor& a) { return a.at > from && a.at <= to && !a.stepStart; });
  };

  // A call whose record has deeper records after it gets its result on a
  // closing row of its own.
  // Its result is named as things stood when it returned: once what happened
  // meanwhile, up to record `at`, is done.
  struct Open {
    std::size_t depth;
    TimelineRow closing;
  };
  std::vector<Open> open;
  // Sends the results of open calls at `depth` or deeper, innermost first. The stack is ordered by
  // depth, so the first shallower call ends the loop.
  const auto closeTo = [&](std::size_t depth, std::size_t at) {
    while (!open.empty() && open.back().depth >= depth) {
      TimelineRow closing = std::move(open.back().closing);
      open.pop_back();
      const Record& r = *closing.record;
      closing.at = at;
      closing.text = std::string(sim::ServiceName(r.service))
                         .append(" -> ")
                         .append(trace::ServiceResult(r.service, r.result, r.output, r.failed,
                                                      r.returned, NamesAt(names_, at)));
      Send(closing);
    }
  };

  for (std::size_t i = printed_; i < records.size(); ++i) {
    // Runs before the hidden check, so rows placed at a hidden heap call still appear in order and
    // its step's line waits for the next shown record.
    EmitAnchors(i);
    const Record& r = records[i];
    if (hidden(r)) {
      continue;
    }
    TimelineRow row;
    row.kind = TimelineRow::Kind::Record;
    row.line = pendingLine_;
    pendingLine_ = 0;
    row.task = r.task == 0 ? std::string("-") : names_.TaskColumn(r.task, i);
    row.depth = r.depth + offset_;
    row.record = &r;
    row.at = i;
    row.names = &names_;
    const NamesAt names(names_, i);

    if (r.kind == RecordKind::ExportLeave) {
      // Calls made inside the export are deeper than its leave row, hence the + 1; a call at the
      // leave's own depth stays open.
      closeTo(row.depth + 1, i);
      row.kind = TimelineRow::Kind::Closing;
      row.text = trace::ExportName(r.ordinal) + ExportResultText(r, i);
      Send(row);
      continue;
    }
    // A record at depth 3 shows that open calls at depth 3 or more have returned, so their results
    // must come out before it.
    closeTo(row.depth, i);
    const std::size_t j = nextShown(i);
    const Record* next = j < records.size() ? &records[j] : nullptr;
    if (r.kind == RecordKind::ExportEnter) {
      row.text = ExportEnterText(r, i);
      // An export with nothing shown between enter and leave takes one row. A placed row in
      // between forces two, or it would appear after the result it preceded.
      if (next != nullptr && next->kind == RecordKind::ExportLeave && next->enter == i &&
          !placedIn(i, j)) {
        row.text += ExportResultText(*next, j);
        row.leave = next;
        // Skips the leave and any hidden records before it; step starts passed over here are
        // picked up by the next EmitAnchors.
        i = j;
      }
      Send(row);
      continue;
    }
    // Looks only at the next shown record, so a call whose sole nested records are hidden keeps
    // its result on its own row.
    if (r.kind == RecordKind::Service && r.returned && trace::HasResult(r.service) &&
        next != nullptr && next->depth > r.depth) {
      // The call row without its result; the result follows what happened meanwhile.
      row.text = sim::CallText(r, names);
      row.open = true;
      // The copy keeps the task, depth and record; closeTo fills in the text and index. Line is
      // zeroed so the script's line shows only once.
      TimelineRow closing = row;
      closing.kind = TimelineRow::Kind::Closing;
      closing.line = 0;
      closing.open = false;
      open.push_back(Open{row.depth, std::move(closing)});
      Send(row);
      continue;
    }
    row.text = sim::Text(r, names);
    Send(row);
  }
  // Depth 0 closes every call still open, so none carries over to the next Flush. Rows placed
  // after the last record follow, and then the count of any rows cut at the end.
  closeTo(0, records.size());
  EmitAnchors(records.size());
  SendCut();
  printed_ = records.size();
}

std::string Timeline::Text(const Record& record) const {
  return sim::Text(record, NamesAt(names_, NameBook::kNow));
}

}  // namespace runner
