// Reading what the library did from the simulated Windows' recording: the
// tree of invocations the model replays, the caller's buffers, the lessons.
#include <algorithm>

#include "frame/export_table.h"
#include "tests/model/differential.h"

namespace differential {
namespace {

using zev::DWORD;
using zev::HWND;

// The ordinals PerformExport uses for Push, Pop and LockKeys. Collect notes any result of theirs
// above 1.
bool ReturnsBool(zev::WORD ordinal) { return ordinal == 1 || ordinal == 2 || ordinal == 7; }

model::Event ServiceEvent(const sim::Record& r) {
  model::Event e;
  e.kind = model::EventKind::Service;
  e.name = std::string(sim::ServiceName(r.service));
  for (std::size_t i = 0; i < r.argCount; ++i) {
    e.args.push_back(r.args[i].value);
  }
  e.text = r.text;
  e.result = r.result;
  e.output = r.output;
  e.failed = r.failed;
  return e;
}

}  // namespace

// ---- Reading the recording ------------------------------------------------

std::vector<model::Event> Session::Collect(std::size_t mark, std::vector<std::string>& problems) {
  const std::vector<sim::Record>& records = sys_->recorder().records();
  // The recording becomes a flat list of begins and ends, from which BuildTree makes the tree.
  // `open` holds what has begun and not ended, innermost last, so ends come out in reverse order.
  std::vector<model::Mark> marks;
  struct Open {
    bool service;
    std::uint16_t depth;
    // Kept from the service's only record, because the end mark that carries it is written later.
    DWORD result;
  };
  std::vector<Open> open;
  // A service has no closing record: what follows at its own depth or
  // shallower comes after it.
  auto closeServicesFrom = [&](std::uint16_t depth) {
    // With a service open at depth 2, a record at depth 3 is nested in it, while one at depth 2 or
    // 1 closes it first. The loop stops at an open export, which only its own leave record closes.
    while (!open.empty() && open.back().service && open.back().depth >= depth) {
      model::Mark end{false, {}};
      end.event.result = open.back().result;
      marks.push_back(std::move(end));
      open.pop_back();
    }
  };
  // The library's reads of task memory stand among its services, where they
  // happened.
  const std::vector<sim::Read>& reads = sys_->recorder().reads();
  auto nextRead = std::find_if(reads.begin(), reads.end(),
                               [&](const sim::Read& read) { return read.at >= mark; });
  auto readsBefore = [&](std::size_t index) {
    // `at` is the index of the record that came next, so a read with `at` 7 goes in before record
    // 7.
    for (; nextRead != reads.end() && nextRead->at <= index; ++nextRead) {
      closeServicesFrom(nextRead->depth);
      model::Event e;
      e.kind = model::EventKind::Service;
      e.name = std::string(sim::ReadName(nextRead->kind));
      e.args = {nextRead->pointer};
      e.result = nextRead->value;
      marks.push_back({true, std::move(e)});
      open.push_back({true, nextRead->depth, nextRead->value});
    }
  };
  // The platform puts the window of the input being decided in the
  // MOUSEHOOKSTRUCT it passes down the mouse chain.
  std::optional<HWND> inputWindow;
  // Windows may pass a task's record on down the hook chain under the same pointer. The window
  // captured at the task's own call then serves for the later one.
  std::map<DWORD, std::optional<HWND>> hookRecords;  // a task's own, by far pointer
  for (std::size_t i = mark; i < records.size(); ++i) {
    readsBefore(i);
    const sim::Record& r = records[i];
    // Events make no mark and close no service; they only tell which window the mouse input is
    // for.
    if (r.kind == sim::RecordKind::Event) {
      if (r.event == sim::EventKind::Input && r.text == "mouse") {
        inputWindow = r.Arg16(0);
      }
      continue;
    }
    closeServicesFrom(r.depth);
    switch (r.kind) {
      case sim::RecordKind::Service:
        marks.push_back({true, ServiceEvent(r)});
        open.push_back({true, r.depth, r.result});
        break;
      case sim::RecordKind::ExportEnter: {
        model::Event e;
        e.kind = model::EventKind::Export;
        e.name = r.ordinal == 0 ? "LibEntry" : zev::ExportName(r.ordinal);
        for (std::size_t a = 0; a < r.argCount; ++a) {
          e.args.push_back(r.args[a].value);
        }
        // CallExport stored the capture under this same record index. A call made by Windows has
        // none.
        if (auto c = captures_.find(i); c != captures_.end()) {
          e.memoryAtEntry = c->second.memoryAtEntry;
          e.mouseHookWindow = c->second.mouseHookWindow;
          if (r.ordinal == 4) {
            hookRecords[r.Arg32(2)] = c->second.mouseHookWindow;
          }
        } else if (r.ordinal == 4 && r.caller == sim::Caller::Windows) {
          // A pointer not seen before is taken as the platform's own record, so the window comes
          // from the latest mouse input.
          const auto known = hookRecords.find(r.Arg32(2));
          e.mouseHookWindow = known != hookRecords.end() ? known->second : inputWindow;
        }
        marks.push_back({true, std::move(e)});
        open.push_back({false, r.depth, 0});
        break;
      }
      case sim::RecordKind::ExportLeave: {
        model::Mark end{false, {}};
        end.event.result = r.result;
        // `enter` is the index of the matching enter record, the key of the capture.
        if (auto c = captures_.find(r.enter); c != captures_.end()) {
          end.event.memoryAtEnd = c->second.memoryAtEnd;
        }
        if (ReturnsBool(r.ordinal) && r.result > 1) {
          badBools_.push_back(std::string(zev::ExportName(r.ordinal)) + " returned " +
                              model::Hex(r.result));
        }
        marks.push_back(std::move(end));
        // A leave with nothing open still goes into the marks, but popping an empty vector would
        // be undefined.
        if (!open.empty()) {
          open.pop_back();
        }
        break;
      }
      case sim::RecordKind::Event:
        break;
    }
  }
  // Reads made after the last record are still waiting. Depth 0 then closes every service left on
  // top.
  readsBefore(records.size());
  closeServicesFrom(0);
  std::string error;
  std::optional<std::vector<model::Event>> tree = model::BuildTree(std::move(marks), error);
  if (!tree.has_value()) {
    problems.push_back("the recording does not nest: " + error);
    return {};
  }
  return std::move(*tree);
}

void Session::CheckBuffers(std::vector<std::string>& problems) {
  sim::Memory& memory = sys_->memory();
  for (const Buffer& b : buffers_) {
    // The segment may have gone since, for instance with its task; there is nothing to compare or
    // free then.
    if (!memory.IsLive(b.selector)) {
      continue;
    }
    const std::span<zev::BYTE> now = memory.Bytes(zev::MakeFarPtr(b.selector, 0), b.bytes.size());
    for (std::size_t i = 0; i < b.bytes.size(); ++i) {
      // The range is half open. Buffers that hold no lesson have an empty one, so each of their
      // bytes is compared.
      const bool writable = i >= b.writableFrom && i < b.writableTo;
      if (!writable && now[i] != b.bytes[i]) {
        problems.push_back("the library wrote outside the caller's text, at offset " +
                           std::to_string(i) + " of its segment");
        // One problem per buffer is enough, and the segment is still freed below.
        break;
      }
    }
    memory.FreeSegment(b.selector);
  }
  buffers_.clear();
}

// The lesson texts that took each route, by their length once rewritten:
// the message route sent them, the start route formatted or refused them.
void Session::NoteLessons(const std::vector<model::Event>& events) {
  for (const model::Event& e : events) {
    // Lessons run while another export was at work sit deeper in the tree.
    NoteLessons(e.inner);
    if (e.kind != model::EventKind::Export || e.name != "TUTOR_RUNLESSON" ||
        !e.memoryAtEntry.has_value() || e.memoryAtEntry->find('\0') == std::string::npos) {
      continue;
    }
    // The text counts up to the first "(" or NUL, so "abc(def" has length 3. The explicit 2 is
    // needed because the literal holds a NUL; the check above ensures that something is found.
    const std::size_t length = e.memoryAtEntry->find_first_of(std::string_view("(\0", 2));
    const bool sent = std::any_of(e.inner.begin(), e.inner.end(),
                                  [](const model::Event& i) { return i.name == "SendMessage"; });
    (sent ? figures_.messageLengths : figures_.startLengths).insert(length);
  }
}

}  // namespace differential
