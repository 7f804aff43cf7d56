#include "runner/report/svg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "trace/call_text.h"

namespace runner {
namespace {

using sim::EventKind;
using sim::RecordKind;

// The layout, in pixels. A README shows a picture up to about 880 pixels
// wide without scaling it: the user, two tasks and Windows fit. Windows
// stands far to the right, so that the calls to it have room: every label
// stays between the lanes it joins, wrapped onto more lines where it is
// long, and only the rows across the picture (headings, notes,
// expectations) use the whole width.
constexpr int kLeft = 34;  // the line numbers end here
constexpr int kUserLane = 64;
constexpr int kFirstTask = 180;
constexpr int kLaneGap = 190;
constexpr int kWindowsGap = 400;  // from the last task to Windows
constexpr int kRightMargin = 50;  // the head of Windows' lane
constexpr int kTop = 74;          // the first row
constexpr int kRow = 18;
constexpr int kBand = 30;
constexpr int kLine = 13;           // each further line of a wrapped label
constexpr double kCharWidth = 6.7;  // 11 px monospace
constexpr int kMaxHeight = 32000;   // librsvg draws nothing taller than 32,767

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML text.
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
  return out;
}

// `text` in lines of at most `width` pixels: broken at blanks where it can
// be, within a word where it cannot; each line after the first indented.
std::vector<std::string> Wrapped(const std::string& text, double width) {
  const auto chars = static_cast<std::size_t>(std::max(12.0, width / kCharWidth));
  constexpr std::string_view kIndent = "  ";
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (true) {
    const std::size_t room = lines.empty() ? chars : chars - kIndent.size();
    const std::string indent(lines.empty() ? std::string_view() : kIndent);
    if (rest.size() <= room) {
      lines.push_back(indent + std::string(rest));
      return lines;
    }
    std::size_t cut = rest.rfind(' ', room);
    std::size_t next = cut + 1;
    if (cut == std::string_view::npos || cut == 0) {
      cut = room;
      next = room;
    }
    lines.push_back(indent + std::string(rest.substr(0, cut)));
    rest.remove_prefix(next);
  }
}

// Each tone's color, in the order of SvgTimeline's Tone.
constexpr std::array<const char*, 9> kColors = {
    "#202124",  // Plain
    "#202124",  // Call
    "#1a73e8",  // FromWindows
    "#5f6368",  // Result
    "#e37400",  // Posted
    "#188038",  // Input
    "#188038",  // Ok
    "#d93025",  // Failed
    "#80868b",  // Quiet
};

const char* Color(int tone) { return kColors[static_cast<std::size_t>(tone)]; }

std::span<const trace::Arg> Args(const sim::Record& r, const std::array<trace::Arg, 5>& all) {
  return {all.data(), r.argCount};
}

}  // namespace

std::size_t SvgTimeline::Lane(const std::string& task) {
  const auto it = std::find(tasks_.begin(), tasks_.end(), task);
  if (it != tasks_.end()) {
    return static_cast<std::size_t>(it - tasks_.begin());
  }
  tasks_.push_back(task);
  return tasks_.size() - 1;
}

void SvgTimeline::Add(Item item) {
  if (items_.size() < kMaxItems) {
    items_.push_back(std::move(item));
  } else {
    ++leftOut_;
    lastLeftOut_ = std::move(item);
  }
}

void SvgTimeline::Row(const TimelineRow& row) {
  switch (row.kind) {
    case TimelineRow::Kind::Title:
      // A second run (on Wine, after the simulated Windows) follows the
      // first in the same picture, under a band that names it.
      if (file_.empty()) {
        file_ = row.text;
      } else {
        Add(Item{Mark::Band, Tone::Plain, 0, 0, false, 0, "Session " + row.text,
                 "Session " + row.text});
      }
      return;
    case TimelineRow::Kind::Heading:
      Add(Item{Mark::Band, Tone::Plain, 0, 0, false, 0, row.text, row.text});
      return;
    case TimelineRow::Kind::Note:
      Add(Item{Mark::Text, Tone::Quiet, 0, 0, false, 0, row.text, row.text});
      return;
    case TimelineRow::Kind::Echo:
      if (!row.declares.empty()) {
        Lane(row.declares);  // the tasks' lanes stand in the order they were declared
      }
      if (row.task == "user") {
        Add(Item{Mark::Arrow, Tone::Input, kUser, kWindows, false, row.line, row.text, row.text});
      } else if (!row.task.empty()) {
        const std::size_t lane = Lane(row.task);
        Add(Item{Mark::Box, Tone::Quiet, lane, lane, false, row.line, row.text, row.text});
      } else {
        Add(Item{Mark::Text, Tone::Quiet, 0, 0, false, row.line, row.text, row.text});
      }
      return;
    case TimelineRow::Kind::Expectation: {
      failed_ = failed_ || !row.ok;
      const std::string text =
          row.ok ? "ok: " + row.text : "FAILED: " + row.text + ": " + row.detail;
      Add(Item{Mark::Text, row.ok ? Tone::Ok : Tone::Failed, 0, 0, false, row.line, text, text});
      return;
    }
    case TimelineRow::Kind::Error:
      failed_ = true;
      Add(Item{Mark::Text, Tone::Failed, 0, 0, false, row.line, "ERROR: " + row.text, row.text});
      return;
    case TimelineRow::Kind::Cut:
      Add(Item{Mark::Text, Tone::Quiet, 0, 0, false, 0, row.text, row.text});
      return;
    case TimelineRow::Kind::Record:
    case TimelineRow::Kind::Closing:
      break;
  }
  if (row.record == nullptr || row.names == nullptr) {
    return;
  }
  const sim::Record& r = *row.record;
  const NamesAt names(*row.names, row.at, false);
  const std::size_t lane = Lane(row.task);
  const auto all = sim::TraceArgs(r);
  Item item{Mark::Arrow, Tone::Call, lane, kWindows, false, row.line, {}, row.text};
  switch (r.kind) {
    case RecordKind::ExportEnter: {
      const bool byWindows = r.caller == sim::Caller::Windows;
      fromWindows_[row.at] = byWindows;
      item.label = trace::ExportCall(r.ordinal, Args(r, all), false, names);
      if (row.leave != nullptr) {
        if (const auto result = trace::ExportResult(row.leave->ordinal, row.leave->result,
                                                    row.leave->resultBytes, names)) {
          item.label += " -> " + *result;
        }
      }
      if (byWindows) {
        item.tone = Tone::FromWindows;
        item.from = kWindows;
        item.to = lane;
      } else {
        item.mark = Mark::Box;
        item.to = lane;
      }
      break;
    }
    case RecordKind::ExportLeave: {
      const auto result = trace::ExportResult(r.ordinal, r.result, r.resultBytes, names);
      item.label = trace::ExportName(r.ordinal) + (result ? " -> " + *result : " returns");
      item.tone = Tone::Result;
      item.dashed = true;
      if (!fromWindows_[r.enter]) {
        item.mark = Mark::Box;
        item.to = lane;
      }
      break;
    }
    case RecordKind::Service:
      if (row.kind == TimelineRow::Kind::Closing) {
        item.label = "-> " + trace::ServiceResult(r.service, r.result, r.output, r.failed,
                                                  r.returned, names);
        item.tone = Tone::Result;
        item.dashed = true;
        item.from = kWindows;
        item.to = lane;
      } else {
        item.label = row.open ? sim::CallText(r, names) : sim::Text(r, names);
        item.tone = r.failed ? Tone::Failed : Tone::Call;
      }
      break;
    case RecordKind::Event: {
      const auto hwnd = static_cast<zev::HWND>(r.Arg16(0));
      const std::string msg = trace::MessageName(r.Arg16(1));
      item.from = kWindows;
      item.to = lane;
      switch (r.event) {
        case EventKind::Input:
          item.tone = Tone::Input;
          item.label = r.text + " " + msg + " for " + names.Window(hwnd);
          break;
        case EventKind::Swallowed:
          item.mark = Mark::Swallow;
          item.tone = Tone::Failed;
          item.label = "swallowed " + msg;
          break;
        case EventKind::PassedOn:
          item.mark = Mark::Box;
          item.tone = Tone::Quiet;
          item.label = "passed on " + msg;
          break;
        case EventKind::Received:
          item.tone = r.text == "posted" ? Tone::Posted
                      : r.text == "sent" ? Tone::FromWindows
                                         : Tone::Input;
          item.dashed = r.text == "posted";
          item.label = names.Window(hwnd) + " gets " + msg + " (" + r.text + ")";
          break;
        case EventKind::Started:
          Add(Item{Mark::LaneStart, Tone::Plain, lane, lane, false, 0, row.task, row.task});
          item.tone = Tone::FromWindows;
          item.label = "started " + r.text;
          break;
        case EventKind::TaskEnded:
          item.mark = Mark::LaneEnd;
          item.from = lane;
          item.tone = Tone::Plain;
          item.label = row.task + " ended";
          break;
        case EventKind::None:
          return;
      }
      break;
    }
  }
  Add(std::move(item));
}

void SvgTimeline::Write(std::ostream& out) const {
  const int windowsX = kFirstTask +
                       static_cast<int>(std::max<std::size_t>(tasks_.size(), 1) - 1) * kLaneGap +
                       kWindowsGap;
  const auto laneX = [&](std::size_t lane) {
    return lane == kUser      ? kUserLane
           : lane == kWindows ? windowsX
                              : kFirstTask + static_cast<int>(lane) * kLaneGap;
  };
  const int width = windowsX + kRightMargin;

  // The room an item's label has: the picture's width for a row across it,
  // the span between its lanes for an arrow, up to Windows' lane for a mark
  // on a task's lane (the label starts `gap` pixels right of the lane).
  const auto room = [&](const Item& item) -> double {
    const auto besideLane = [&](std::size_t lane, int gap) {
      const int x = laneX(lane);
      return static_cast<double>((x < windowsX ? windowsX - 6 : width - 6) - x - gap);
    };
    switch (item.mark) {
      case Mark::Band:
        return width - 24;
      case Mark::Text:
        return width - kLeft - 8;
      case Mark::Arrow:
        return std::abs(laneX(item.to) - laneX(item.from)) - 12;
      case Mark::Box:
        return besideLane(item.to, 8);
      case Mark::Swallow:
        return besideLane(item.to, 10);
      case Mark::LaneEnd:
        return besideLane(item.from, 10);
      case Mark::LaneStart:
        break;
    }
    return 1e9;  // a lane's head is as wide as its name
  };

  // An item's height, from its label's lines.
  const auto heightOf = [&](const Item& item) {
    const int more = static_cast<int>(Wrapped(item.label, room(item)).size() - 1) * kLine;
    return more + (item.mark == Mark::Band        ? kBand
                   : item.mark == Mark::LaneStart ? kRow + 4
                                                  : kRow);
  };

  // What is drawn: what fits the limits (of rows, and of a height a renderer
  // draws), then a row that counts what is left out, and the summary band
  // that ends every run.
  std::vector<Item> items = items_;
  std::size_t leftOut = leftOut_;
  std::optional<Item> summary;
  if (leftOut_ != 0 && lastLeftOut_.mark == Mark::Band) {
    summary = lastLeftOut_;
    --leftOut;
  } else if (leftOut_ == 0 && !items.empty() && items.back().mark == Mark::Band) {
    summary = items.back();
    items.pop_back();
  }
  int tall = kTop + kRow + 2 * kBand;  // room for the count and the summary
  std::size_t fit = 0;
  while (fit < items.size() && tall + heightOf(items[fit]) <= kMaxHeight) {
    tall += heightOf(items[fit]);
    ++fit;
  }
  leftOut += items.size() - fit;
  items.resize(fit);
  if (leftOut != 0) {
    const std::string text =
        "... " + std::to_string(leftOut) + " more rows left out: the text timeline has them all";
    items.push_back(Item{Mark::Text, Tone::Quiet, 0, 0, false, 0, text, text});
  }
  if (summary) {
    items.push_back(*summary);
  }

  // Where each item stands, its label's lines, and where each task's lane
  // begins and ends.
  std::vector<int> ys;
  std::vector<std::vector<std::string>> labels;
  int y = kTop;
  std::vector<int> laneTop(tasks_.size(), kTop - 20);
  std::vector<int> laneBottom(tasks_.size(), -1);
  for (const Item& item : items) {
    ys.push_back(y);
    labels.push_back(Wrapped(item.label, room(item)));
    const int more = static_cast<int>(labels.back().size() - 1) * kLine;
    if (item.from < tasks_.size() && item.mark == Mark::LaneStart) {
      laneTop[item.from] = y + 4;
    } else if (item.from < tasks_.size() && item.mark == Mark::LaneEnd) {
      laneBottom[item.from] = y + 14;
    }
    y += more + (item.mark == Mark::Band ? kBand : item.mark == Mark::LaneStart ? kRow + 4 : kRow);
  }
  const int height = y + 10;

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height
      << "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"11\">\n"
      << "<title>Session " << Escaped(file_) << "</title>\n<defs>\n";
  for (int tone = 0; tone < static_cast<int>(kColors.size()); ++tone) {
    out << "<marker id=\"a" << tone
        << "\" viewBox=\"0 0 8 8\" refX=\"8\" refY=\"4\" markerWidth=\"7\" markerHeight=\"7\" "
           "orient=\"auto\"><path d=\"M0,0 L8,4 L0,8 z\" fill=\""
        << Color(tone) << "\"/></marker>\n";
  }
  out << "</defs>\n<style>text{white-space:pre} .h{paint-order:stroke;stroke:#fff;"
         "stroke-width:3px;stroke-linejoin:round}</style>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n"
      << "<text x=\"8\" y=\"18\" font-size=\"13\" font-weight=\"bold\">Session " << Escaped(file_)
      << "</text>\n";

  // The lanes: a head and a lifeline.
  const auto lifeline = [&](int x, int top, int bottom, const std::string& name, bool head) {
    out << "<line x1=\"" << x << "\" y1=\"" << top << "\" x2=\"" << x << "\" y2=\"" << bottom
        << "\" stroke=\"#dadce0\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/>\n";
    if (head) {
      const int w = static_cast<int>(static_cast<double>(name.size()) * kCharWidth) + 16;
      out << "<rect x=\"" << x - w / 2 << "\" y=\"" << kTop - 46 << "\" width=\"" << w
          << "\" height=\"22\" rx=\"4\" fill=\"#f1f3f4\" stroke=\"#5f6368\"/>\n"
          << "<text x=\"" << x << "\" y=\"" << kTop - 31
          << "\" text-anchor=\"middle\" font-weight=\"bold\">" << Escaped(name) << "</text>\n";
    }
  };
  lifeline(kUserLane, kTop - 20, height - 6, "user", true);
  lifeline(windowsX, kTop - 20, height - 6, "Windows", true);
  for (std::size_t lane = 0; lane < tasks_.size(); ++lane) {
    lifeline(laneX(lane), laneTop[lane], laneBottom[lane] >= 0 ? laneBottom[lane] : height - 6,
             tasks_[lane], laneTop[lane] == kTop - 20);
  }

  // A label's lines, each a text element from the baseline `base` down.
  const auto text = [&](const std::vector<std::string>& lines, int x, int base,
                        const std::string& attributes, int step = kLine) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out << "<text x=\"" << x << "\" y=\"" << base + static_cast<int>(i) * step << "\" "
          << attributes << ">" << Escaped(lines[i]) << "</text>";
    }
  };

  for (std::size_t k = 0; k < items.size(); ++k) {
    const Item& item = items[k];
    const std::vector<std::string>& lines = labels[k];
    const int more = static_cast<int>(lines.size() - 1) * kLine;
    const int top = ys[k];
    const int base = top + 12;  // the text's baseline
    const std::string color = Color(static_cast<int>(item.tone));
    const std::string halo = "class=\"h\" fill=\"" + color + "\"";
    out << "<g><title>" << Escaped(item.title) << "</title>";
    if (item.line > 0) {
      out << "<text x=\"" << kLeft - 6 << "\" y=\"" << base
          << "\" text-anchor=\"end\" fill=\"#80868b\">" << item.line << "</text>";
    }
    switch (item.mark) {
      case Mark::Band: {
        // The last band sums the run up: red when anything failed.
        const bool red = failed_ && k + 1 == items.size();
        out << "<rect x=\"4\" y=\"" << top + 4 << "\" width=\"" << width - 8 << "\" height=\""
            << 22 + more << "\" rx=\"3\" fill=\"" << (red ? "#fce8e6" : "#e8f0fe") << "\"/>";
        text(lines, 12, top + 19,
             std::string("font-size=\"12\" font-weight=\"bold\" fill=\"") +
                 (red ? "#a50e0e" : "#174ea6") + "\"");
        break;
      }
      case Mark::Text:
        text(lines, kLeft + 4, base,
             halo + (item.tone == Tone::Quiet ? " font-style=\"italic\"" : ""));
        break;
      case Mark::Arrow: {
        const int x1 = laneX(item.from);
        const int x2 = laneX(item.to);
        const int lineY = top + 15 + more;
        out << "<line x1=\"" << x1 << "\" y1=\"" << lineY << "\" x2=\""
            << (x2 > x1 ? x2 - 2 : x2 + 2) << "\" y2=\"" << lineY << "\" stroke=\"" << color
            << "\" stroke-width=\"1.3\"" << (item.dashed ? " stroke-dasharray=\"5 3\"" : "")
            << " marker-end=\"url(#a" << static_cast<int>(item.tone) << ")\"/>";
        text(lines, std::min(x1, x2) + 6, top + 11, halo);
        break;
      }
      case Mark::Box: {
        const int x = laneX(item.to);
        out << "<rect x=\"" << x - 4 << "\" y=\"" << top + 4 << "\" width=\"8\" height=\""
            << 11 + more << "\" fill=\"" << color << "\"/>";
        text(lines, x + 8, base, halo);
        break;
      }
      case Mark::Swallow: {
        const int x = laneX(item.to);
        out << "<path d=\"M" << x - 5 << "," << top + 4 << " l10,10 m0,-10 l-10,10\" stroke=\""
            << color << "\" stroke-width=\"2.5\"/>";
        text(lines, x + 10, base, halo + " font-weight=\"bold\"");
        break;
      }
      case Mark::LaneStart: {
        const int x = laneX(item.from);
        const int w = static_cast<int>(static_cast<double>(item.label.size()) * kCharWidth) + 16;
        out << "<rect x=\"" << x - w / 2 << "\" y=\"" << top << "\" width=\"" << w
            << "\" height=\"20\" rx=\"4\" fill=\"#f1f3f4\" stroke=\"#5f6368\"/><text x=\"" << x
            << "\" y=\"" << top + 14 << "\" text-anchor=\"middle\" font-weight=\"bold\">"
            << Escaped(item.label) << "</text>";
        break;
      }
      case Mark::LaneEnd: {
        const int x = laneX(item.from);
        out << "<path d=\"M" << x - 6 << "," << top + 2 << " l12,12 m0,-12 l-12,12\" stroke=\""
            << "#202124\" stroke-width=\"2\"/>";
        text(lines, x + 10, base, "class=\"h\"");
        break;
      }
    }
    out << "</g>\n";
  }
  out << "</svg>\n";
}

}  // namespace runner
