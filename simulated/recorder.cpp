/*
 * Keeps the timeline and turns its records into text. Add stamps each record with the current
 * depth, which callers move with Deeper and Shallower, and returns an index through which a result
 * can be filled in later. Since picks records by mark and channel, and Text chooses the formatter
 * by record kind. Marks and indexes are plain positions in records_, so they lose their meaning
 * after Clear.
 */
#include "simulated/recorder.h"

#include <string_view>

namespace sim {

Channel ChannelOf(const Record& record) {
  switch (record.kind) {
    case RecordKind::Service:
      return IsHeapService(record.service) ? kHeapCalls : kWindowsCalls;
    case RecordKind::ExportEnter:
    case RecordKind::ExportLeave:
      return kExportCalls;
    case RecordKind::Event:
      return kEvents;
  }
  return kEvents;
}

// Slots past argCount stay default, and no more than five arguments are copied.
std::array<trace::Arg, 5> TraceArgs(const Record& record) {
  std::array<trace::Arg, 5> args{};
  for (std::size_t i = 0; i < record.argCount && i < args.size(); ++i) {
    args[i] = trace::Arg{record.args[i].value, record.args[i].bytes};
  }
  return args;
}

std::string Text(const Record& r) { return Text(r, trace::PlainNames()); }

std::string Text(const Record& r, const trace::Namer& names) {
  const std::array<trace::Arg, 5> all = TraceArgs(r);
  const std::span<const trace::Arg> args(all.data(), r.argCount);
  switch (r.kind) {
    case RecordKind::Service: {
      std::string text = trace::ServiceCall(r.service, args, r.text, names);
      // The formatter is given `returned` as well, because a record can be printed while its call
      // is still running and has no result yet.
      if (trace::HasResult(r.service)) {
        text.append(" -> ").append(
            trace::ServiceResult(r.service, r.result, r.output, r.failed, r.returned, names));
      }
      return text;
    }
    case RecordKind::ExportEnter:
      return std::string("> ").append(
          trace::ExportCall(r.ordinal, args, r.caller == Caller::Windows, names));
    case RecordKind::ExportLeave: {
      std::string text = std::string("< ").append(trace::ExportName(r.ordinal));
      // An export for which the formatter gives no result is written as its name alone, without an
      // arrow.
      if (const auto result = trace::ExportResult(r.ordinal, r.result, r.resultBytes, names)) {
        text.append(" -> ").append(*result);
      }
      return text;
    }
    case RecordKind::Event:
      break;
  }
  // Input, verdict and receipt records keep the window and message in the first two arguments. A
  // start record keeps other values there, so its case reads the slots again under no such name.
  const auto hwnd = r.Arg16(0);
  const auto msg = r.Arg16(1);
  switch (r.event) {
    case EventKind::Input:
      return trace::InputText(r.text, hwnd, msg, r.Arg16(2), r.Arg32(3), names);
    case EventKind::Swallowed:
    case EventKind::PassedOn:
      return trace::VerdictText(r.event == EventKind::Swallowed, msg, hwnd, names);
    case EventKind::Received:
      return trace::ReceivedText(hwnd, msg, r.Arg16(2), r.Arg32(3), r.text, names);
    case EventKind::Started:
      return trace::StartedText(r.text, r.Arg16(0), r.Arg16(1), names);
    case EventKind::TaskEnded:
      return trace::TaskEndedText(r.task, names);
    case EventKind::None:
      break;
  }
  return r.text;
}

std::string TimelineLine(const Record& record) {
  // Two spaces a level: a record at depth 3 is indented by six.
  std::string line(std::size_t{2} * record.depth, ' ');
  return line.append("[task ").append(trace::Hex4(record.task)).append("] ").append(Text(record));
}

// The pointers lead into records_, and a later Add may move its storage, so use them before
// recording goes on. A mark at or past the end gives an empty list.
std::vector<const Record*> Recorder::Since(std::size_t mark, Channels channels) const {
  std::vector<const Record*> out;
  for (std::size_t i = mark; i < records_.size(); ++i) {
    if ((ChannelOf(records_[i]) & channels) != 0) {
      out.push_back(&records_[i]);
    }
  }
  return out;
}

std::vector<std::string> Recorder::Texts(std::size_t mark, Channels channels) const {
  std::vector<std::string> out;
  for (const Record* r : Since(mark, channels)) {
    out.push_back(Text(*r));
  }
  return out;
}

std::size_t Recorder::Add(Record record) {
  if (!enabled_) {
    return kNone;
  }
  // Whatever depth the caller set is overwritten.
  record.depth = depth_;
  records_.push_back(std::move(record));
  return records_.size() - 1;
}

void Recorder::AddRead(Read read) {
  if (!enabled_) {
    return;
  }
  // With five records on the timeline `at` is 5, which places the read after record 4 and before
  // the next one added.
  read.at = records_.size();
  read.depth = depth_;
  reads_.push_back(read);
}

std::string_view ReadName(ReadKind kind) {
  return kind == ReadKind::ResolveFar ? "ResolveFar" : "MouseHookWindow";
}

}  // namespace sim
