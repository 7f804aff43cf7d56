// The timeline: every call the library makes through the seam, every export
// invocation, and what the platform did with input and messages, in order.
//
// Records are structured (a reference model replays them) and each has one
// canonical text, written by trace/call_text.h with plain values, e.g.
//   SetWindowsHookEx(WH_MOUSE, 0x0017:0040, 0x001E, 0x0000) -> 0x00010000
//   > TUTOR_PUSHPERMISSION(0x0032, 0x0040, 0x0401, 0x0000, 0x00000000)
//   < TUTOR_PUSHPERMISSION -> 0x0001
// A service call is recorded when it starts and gets its result when it
// returns; whatever happens meanwhile (a SendMessage during which the receiver
// calls exports) is recorded after it, one level deeper. An export has an
// enter and a leave record. Records fall into channels, so that a test about
// the Windows calls of an export does not see its allocations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/win_types.h"
#include "simulated/callconv.h"
#include "simulated/services.h"
#include "trace/call_text.h"

namespace sim {

enum class RecordKind : std::uint8_t {
  Service,      // a call the library made through the seam
  ExportEnter,  // a far call reached an export (ordinal 0: the entry point)
  ExportLeave,  // ... and returned
  Event,        // something the platform did: input, delivery, a start
};

enum class EventKind : std::uint8_t {
  None,
  Input,      // input is about to go through a hook chain (hwnd, msg, wParam, lParam)
  Swallowed,  // a hook swallowed it
  PassedOn,   // the chain let it through
  Received,   // a window's task received a message (posted or delivered input)
  Started,    // a program was started (text: command line, args[0]: show)
  TaskEnded,
};

enum Channel : std::uint8_t {
  kWindowsCalls = 1U << 0U,  // the eleven services and LocalInit
  kHeapCalls = 1U << 1U,     // AllocShared, FreeShared
  kExportCalls = 1U << 2U,   // enter and leave records
  kEvents = 1U << 3U,
  kAllChannels = 0x0F,
};
using Channels = std::uint8_t;

struct Record {
  RecordKind kind = RecordKind::Service;
  Service service = Service::GetProcAddress;  // Service
  EventKind event = EventKind::None;          // Event
  WORD ordinal = 0;                           // ExportEnter, ExportLeave
  Caller caller = Caller::Task;               // ExportEnter
  zev::HTASK task = 0;                        // the current task, 0 for none
  std::uint16_t depth = 0;                    // nesting level on the timeline
  std::uint8_t argCount = 0;
  std::array<Arg, 5> args{};
  std::string text;    // a text argument: a name, a format, a command line
  std::string output;  // a text the call produced (wsprintf)
  DWORD result = 0;
  WORD resultBytes = 0;   // 0 for none
  bool failed = false;    // the call was made to fail
  bool returned = false;  // the result is in (false while the call runs)
  std::size_t enter = 0;  // ExportLeave: the index of its ExportEnter

  DWORD Arg32(std::size_t i) const { return args[i].value; }
  WORD Arg16(std::size_t i) const { return static_cast<WORD>(args[i].value); }
};

// A read of a task's memory that the library made through the seam, kept
// beside the timeline (it has no row of its own there): ResolveFar of a
// lesson text, MouseHookWindow of a mouse hook's record.
enum class ReadKind : std::uint8_t { ResolveFar, MouseHookWindow };
struct Read {
  ReadKind kind = ReadKind::ResolveFar;
  std::size_t at = 0;       // the number of records on the timeline before it
  std::uint16_t depth = 0;  // its nesting level, as a service call's would be
  zev::HTASK task = 0;      // the current task
  FARPTR pointer = 0;       // what the library passed
  bool readable = false;    // the memory was there
  DWORD value = 0;          // ResolveFar: the bytes it reaches; MouseHookWindow: the window
};
std::string_view ReadName(ReadKind kind);

Channel ChannelOf(const Record& record);

// The canonical text (no task, no indentation).
std::string Text(const Record& record);
// The same text with handles and pointers written by `names`.
std::string Text(const Record& record, const trace::Namer& names);
// The record's arguments, as the formatter takes them.
std::array<trace::Arg, 5> TraceArgs(const Record& record);

// A line for a person: indented by depth, with the task.
std::string TimelineLine(const Record& record);

class Recorder {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  const std::vector<Record>& records() const { return records_; }
  std::size_t Mark() const { return records_.size(); }
  // The records from `mark` on, in the given channels.
  std::vector<const Record*> Since(std::size_t mark, Channels channels) const;
  std::vector<std::string> Texts(std::size_t mark, Channels channels) const;
  void Clear() {
    records_.clear();
    reads_.clear();
  }
  // The library's reads of task memory, in order.
  const std::vector<Read>& reads() const { return reads_; }

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }

  // For the platform. Add returns the index, or kNone while disabled.
  std::size_t Add(Record record);
  Record* At(std::size_t index) { return index == kNone ? nullptr : &records_[index]; }
  void AddRead(Read read);
  void Deeper() { ++depth_; }
  std::uint16_t depth() const { return depth_; }  // of the next record
  void Shallower() { --depth_; }

 private:
  std::vector<Record> records_;
  std::vector<Read> reads_;
  std::uint16_t depth_ = 0;
  bool enabled_ = true;
};

// Stops recording for its lifetime (a million pushes need no timeline).
class RecordingPaused {
 public:
  explicit RecordingPaused(Recorder& recorder) : recorder_(recorder), was_(recorder.enabled()) {
    recorder_.SetEnabled(false);
  }
  ~RecordingPaused() { recorder_.SetEnabled(was_); }
  RecordingPaused(const RecordingPaused&) = delete;
  RecordingPaused& operator=(const RecordingPaused&) = delete;

 private:
  Recorder& recorder_;
  bool was_;
};

// Names for the canonical texts.
using trace::HookTypeName;
using trace::MessageName;  // "WM_LBUTTONDOWN" or "0x0401"
using trace::Quoted;

}  // namespace sim
