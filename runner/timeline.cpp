/*
 * Turns recorded calls and events into indented text rows on an output stream. Records chooses the
 * records to show, measures their depth, joins calls with their results and hands finished lines
 * to Row, which lays out the columns. The wording comes from Text and the helpers for exports,
 * services and events, which look up handles in the NameBook shared with the caller. Records also
 * writes to that book: a hook installed in one record is named in later ones, so records have to
 * be passed in the order they happened.
 */
#include "runner/timeline.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "frame/export_table.h"
#include "runner/names.h"
#include "runner/signatures.h"

namespace runner {
namespace {

using sim::EventKind;
using sim::Record;
using sim::RecordKind;
using sim::Service;

// The text column starts at 15: five characters for the line number, two spaces, eight for the
// task. Title, Note and Row share this sum, so the header stays above its columns when a width
// changes.
constexpr std::size_t kLineWidth = 5;
constexpr std::size_t kTaskWidth = 8;

// Concatenation without operator+ chains (which GCC 12 misjudges at -O2).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) {
    out.append(p);
  }
  return out;
}

std::string Quoted(std::string_view text) { return sim::Quoted(std::string(text)); }

// A command line as the program gets it: its quotes stay as they are, only
// characters that cannot be printed are escaped.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Without the cast a byte such as 0xE9 could be a negative char and would be formatted with
    // its sign extension, as FFFFFFE9, instead of as two digits.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the value as signed in its own width: 0xFFFF gives -1 for two bytes and 65535 for four.
// Sizes other than four use the low 16 bits.
std::string Decimal(std::uint32_t value, unsigned bytes) {
  if (bytes == 4) {
    return std::to_string(static_cast<std::int32_t>(value));
  }
  return std::to_string(static_cast<zev::INT16>(value & 0xFFFFU));
}

std::string ExportName(zev::WORD ordinal) {
  if (ordinal == 0) {
    return "LibEntry";
  }
  const zev::ExportEntry* e = zev::FindExport(ordinal);
  return e == nullptr ? Cat({"@", std::to_string(ordinal)}) : std::string(e->name);
}

// Goes by the label in the name book, which Learn writes, so the two must agree on the word
// "mouse". A handle without a label counts as not a mouse hook, and its call is then printed with
// keyboard arguments.
bool IsMouseHook(const NameBook& names, zev::HHOOK hhk) {
  const auto it = names.hooks.find(hhk);
  return it != names.hooks.end() && it->second.starts_with("mouse");
}

}  // namespace

// ---- Names -----------------------------------------------------------------------

std::string NameBook::Window(zev::HWND hwnd) const {
  const auto it = windows.find(hwnd);
  if (hwnd == 0 || it == windows.end()) {
    return Hex4(hwnd);
  }
  return Cat({it->second, " ", Hex4(hwnd)});
}

std::string NameBook::Task(zev::HTASK task) const {
  const auto it = tasks.find(task);
  return it == tasks.end() ? Hex4(task) : it->second;
}

std::string NameBook::Instance(zev::HINSTANCE instance) const {
  const auto it = instances.find(instance);
  return it == instances.end() ? Hex4(instance) : Cat({it->second, " ", Hex4(instance)});
}

std::string NameBook::Procedure(zev::FARPROC address) const {
  const auto it = procedures.find(address);
  const std::string at = sim::FormatFarPtr(address);
  return it == procedures.end() || address == 0 ? at : Cat({it->second, " ", at});
}

std::string NameBook::Hook(zev::HHOOK hhk) const {
  const auto it = hooks.find(hhk);
  return it == hooks.end() || hhk == 0 ? Hex8(hhk) : Cat({it->second, " ", Hex8(hhk)});
}

// ---- Rows --------------------------------------------------------------------------

Timeline::Timeline(std::ostream& out, NameBook& names, TimelineOptions options)
    : out_(out), names_(names), options_(options) {}

void Timeline::Title(std::string_view file) {
  out_ << "Session " << file << "\n\n";
  std::string header = "line";
  header.insert(0, kLineWidth - header.size(), ' ');
  header.append("  ").append("task");
  header.resize(kLineWidth + 2 + kTaskWidth, ' ');
  out_ << header << "what happened\n";
}

void Timeline::Heading(std::string_view text) { out_ << "\n== " << text << "\n\n"; }

void Timeline::Note(std::string_view text) {
  out_ << std::string(kLineWidth + 2 + kTaskWidth, ' ') << "-- " << text << "\n";
}

void Timeline::Row(int line, std::string_view task, std::size_t depth, std::string_view text) {
  std::string row = line > 0 ? std::to_string(line) : std::string();
  // The min keeps the unsigned difference from wrapping when the number has more than five digits;
  // such a row just starts wider.
  row.insert(0, kLineWidth - std::min(kLineWidth, row.size()), ' ');
  row.append("  ").append(task);
  if (row.size() < kLineWidth + 2 + kTaskWidth) {
    row.resize(kLineWidth + 2 + kTaskWidth, ' ');
  } else {
    row.append(" ");
  }
  row.append(2 * depth, ' ').append(text);
  out_ << row << "\n";
}

void Timeline::Echo(int line, std::string_view who, std::string_view source) {
  Row(line, who, 0, source);
}

void Timeline::Expectation(int line, std::string_view source, bool ok, std::string_view detail) {
  // Both labels are eight characters wide, and the detail row's depth of 4 also makes eight
  // spaces, so the detail lines up below the source.
  const std::string text = ok ? Cat({"ok      ", source}) : Cat({"FAILED  ", source});
  Row(line, "", 0, text);
  if (!ok) {
    Row(0, "", 4, detail);
  }
}

void Timeline::Error(int line, std::string_view message) {
  Row(line, "", 0, Cat({"ERROR   ", message}));
}

void Timeline::Records(const std::vector<Record>& records, std::size_t from, int line) {
  // Holds positions in the full list, not copies, because a leave record names its enter record by
  // such a position.
  std::vector<std::size_t> shown;
  for (std::size_t i = from; i < records.size(); ++i) {
    const Record& r = records[i];
    if (sim::ChannelOf(r) == sim::kHeapCalls && !options_.heapCalls) {
      continue;
    }
    shown.push_back(i);
  }
  if (shown.empty()) {
    return;
  }
  // The smallest depth shown becomes the left edge, so records at depths 3 to 5 are printed at
  // levels 0 to 2. This also keeps the unsigned r.depth - base from wrapping.
  std::size_t base = records[shown.front()].depth;
  for (const std::size_t i : shown) {
    base = std::min<std::size_t>(base, records[i].depth);
  }
  const std::size_t indent = line > 0 ? 0 : 1;  // below the echoed step

  // A call whose record has deeper records after it gets its result on a
  // closing row of its own.
  struct Open {
    std::size_t depth;
    std::string task;
    std::string closing;
  };
  // Depths grow strictly from bottom to top, because closeTo(r.depth) runs before each push.
  // Popping from the back until a shallower call is met therefore closes the innermost call first
  // and misses none.
  std::vector<Open> open;
  auto closeTo = [&](std::size_t depth) {
    while (!open.empty() && open.back().depth >= depth) {
      Row(0, open.back().task, open.back().depth - base + indent, open.back().closing);
      open.pop_back();
    }
  };

  for (std::size_t k = 0; k < shown.size(); ++k) {
    const Record& r = records[shown[k]];
    const Record* next = k + 1 < shown.size() ? &records[shown[k + 1]] : nullptr;
    const std::string task = r.task == 0 ? std::string("-") : names_.Task(r.task);
    const std::size_t depth = r.depth - base + indent;
    const int rowLine = k == 0 ? line : 0;
    // Comes before the text is made, so that the SetWindowsHookEx row itself already shows the new
    // hook's name in its result.
    Learn(r);

    if (r.kind == RecordKind::ExportLeave) {
      // One deeper than for other records: calls below the export are closed, but a call open at
      // the export's own depth stays open.
      closeTo(r.depth + 1);
      Row(rowLine, task, depth, Cat({ExportName(r.ordinal), ExportResult(r)}));
      continue;
    }
    closeTo(r.depth);
    if (r.kind == RecordKind::ExportEnter) {
      // An enter directly followed by its own leave becomes one row, such as NAME(args) -> 0.
      // Hidden heap calls in between do not prevent this, since next is the next shown record. The
      // skipped leave needs no Learn, which looks at service records only.
      if (next != nullptr && next->kind == RecordKind::ExportLeave && next->enter == shown[k]) {
        Row(rowLine, task, depth, Cat({ExportEnter(r), ExportResult(*next)}));
        ++k;
      } else {
        Row(rowLine, task, depth, ExportEnter(r));
      }
      continue;
    }
    const std::string text = Text(r);
    // The returned test keeps out texts that end in "(did not return)", which have no arrow to cut
    // at. With three calls at depths 1, 2 and 1, the first is printed without its result, the
    // second follows, and "NAME -> result" closes the first before the third is printed.
    if (r.kind == RecordKind::Service && next != nullptr && next->depth > r.depth && r.returned) {
      // The call row without its result; the result follows what happened meanwhile.
      const std::size_t arrow = text.rfind(" -> ");
      Row(rowLine, task, depth, text.substr(0, arrow));
      open.push_back(
          Open{r.depth, task, Cat({std::string(sim::ServiceName(r.service)), text.substr(arrow)})});
      continue;
    }
    Row(rowLine, task, depth, text);
  }
  closeTo(0);
}

// What a record teaches about names: the hooks the library installed.
void Timeline::Learn(const Record& r) {
  if (r.kind == RecordKind::Service && r.service == Service::SetWindowsHookEx && r.returned &&
      r.result != 0) {
    const auto type = static_cast<zev::INT16>(r.Arg16(0));
    // Types other than WH_MOUSE are labelled as keyboard hooks. A handle used again gets its new
    // label, and unhooking removes nothing here, so later calls with an old handle still show its
    // name.
    names_.hooks[r.result] = type == zev::WH_MOUSE ? "mouse hook" : "keyboard hook";
  }
}

// ---- Texts --------------------------------------------------------------------------

std::string Timeline::Text(const Record& r) const {
  switch (r.kind) {
    case RecordKind::Service:
      return Service(r);
    case RecordKind::ExportEnter:
      return ExportEnter(r);
    case RecordKind::ExportLeave:
      return Cat({ExportName(r.ordinal), ExportResult(r)});
    case RecordKind::Event:
      return Event(r);
  }
  return {};
}

std::string Timeline::ExportEnter(const Record& r) const {
  std::string text = Cat({ExportName(r.ordinal), "("});
  // Without a signature, as for ordinal 0, or past the signature's count, an argument keeps the
  // plain hex form chosen by its size.
  const Signature* sig = r.ordinal == 0 ? nullptr : &SignatureOf(r.ordinal);
  for (std::size_t i = 0; i < r.argCount; ++i) {
    const sim::Arg& a = r.args[i];
    std::string arg = a.bytes == 4 ? Hex8(a.value) : Hex4(a.value);
    if (sig != nullptr && i < sig->count) {
      switch (sig->params[i]) {
        case Param::Window:
          arg = names_.Window(static_cast<zev::HWND>(a.value));
          break;
        case Param::Message:
          arg = MessageLabel(static_cast<zev::UINT>(a.value));
          break;
        case Param::Word:
        case Param::Long:
          break;
        case Param::Flag:
          arg = std::to_string(a.value);
          break;
        case Param::HookCode:
          // Hook codes are signed: 0xFFFF has to be read as -1, since negative codes are the ones
          // a hook procedure must pass on.
          arg = HookCodeLabel(static_cast<zev::INT16>(a.value & 0xFFFFU));
          break;
        case Param::Key:
          arg = VirtualKeyLabel(static_cast<zev::WORD>(a.value));
          break;
        case Param::MouseHook:
          arg = sim::FormatFarPtr(a.value);
          break;
        case Param::Text: {
          // Texts are found by their address in the name book. Null is tested first, and an
          // address the book lacks is printed as a far pointer.
          const auto it = names_.texts.find(a.value);
          arg = a.value == 0               ? std::string("null")
                : it != names_.texts.end() ? Quoted(it->second)
                                           : sim::FormatFarPtr(a.value);
          break;
        }
      }
    }
    text.append(i == 0 ? "" : ", ").append(arg);
  }
  text.append(")");
  if (r.caller == sim::Caller::Windows) {
    text.append(" from Windows");
  }
  return text;
}

std::string Timeline::ExportResult(const Record& r) const {
  if (r.resultBytes == 0) {
    return " returns";
  }
  switch (r.ordinal) {
    case 5: {  // the tutor's reply, or the start's result: an instance above 31
      const std::string hex = Hex4(r.result);
      const auto it = names_.instances.find(static_cast<zev::HINSTANCE>(r.result));
      return it == names_.instances.end() ? Cat({" -> ", hex})
                                          : Cat({" -> ", hex, " (", it->second, ")"});
    }
    default:
      return Cat({" -> ", Decimal(r.result, r.resultBytes)});
  }
}

std::string Timeline::Service(const Record& r) const {
  const std::string_view name = sim::ServiceName(r.service);
  std::string call;
  std::string result;
  switch (r.service) {
    case Service::GetProcAddress:
      call = Cat({name, "(", names_.Instance(r.Arg16(0)), ", ", Quoted(r.text), ")"});
      result = sim::FormatFarPtr(r.result);
      break;
    case Service::SetWindowsHookEx:
      call = Cat({name, "(", sim::HookTypeName(static_cast<zev::INT16>(r.Arg16(0))), ", ",
                  names_.Procedure(r.Arg32(1)), ", ", names_.Instance(r.Arg16(2)), ", ",
                  Hex4(r.Arg16(3)), ")"});
      result = names_.Hook(r.result);
      break;
    case Service::UnhookWindowsHookEx:
      call = Cat({name, "(", names_.Hook(r.Arg32(0)), ")"});
      result = std::to_string(r.result);
      break;
    case Service::CallNextHookEx: {
      // The meaning of the last two arguments depends on the hook type: a mouse hook gets a
      // message and a far pointer, a keyboard hook a virtual key and a plain number. The call does
      // not carry the type, so the handle's label decides.
      const bool mouse = IsMouseHook(names_, r.Arg32(0));
      const auto wParam = static_cast<zev::WORD>(r.Arg16(2));
      call = Cat({name, "(", names_.Hook(r.Arg32(0)), ", ",
                  HookCodeLabel(static_cast<zev::INT16>(r.Arg16(1))), ", ",
                  mouse ? MessageLabel(wParam) : VirtualKeyLabel(wParam), ", ",
                  mouse ? sim::FormatFarPtr(r.Arg32(3)) : Hex8(r.Arg32(3)), ")"});
      result = Decimal(r.result, 4);
      break;
    }
    case Service::PostMessage:
      call = Cat({name, "(", names_.Window(r.Arg16(0)), ", ", MessageLabel(r.Arg16(1)), ", ",
                  Hex4(r.Arg16(2)), ", ", Hex8(r.Arg32(3)), ")"});
      result = std::to_string(r.result);
      break;
    case Service::SendMessage:
      call = Cat({name, "(", names_.Window(r.Arg16(0)), ", ", MessageLabel(r.Arg16(1)), ", ",
                  Hex4(r.Arg16(2)), ", ", Quoted(r.text), ")"});
      result = Hex8(r.result);
      break;
    case Service::GetParent:
      call = Cat({name, "(", names_.Window(r.Arg16(0)), ")"});
      result = names_.Window(static_cast<zev::HWND>(r.result));
      break;
    case Service::IsWindow:
      call = Cat({name, "(", names_.Window(r.Arg16(0)), ")"});
      result = std::to_string(r.result);
      break;
    case Service::GetActiveWindow:
      call = Cat({name, "()"});
      result = names_.Window(static_cast<zev::HWND>(r.result));
      break;
    case Service::wsprintf:
      call = Cat({name, "(buffer, ", Quoted(r.text), ", ", sim::FormatFarPtr(r.Arg32(0)), ")"});
      result = Quoted(r.output);
      break;
    case Service::WinExec:
      call = Cat({name, "(", Quoted(r.text), ", ",
                  r.Arg16(0) == zev::SW_SHOW ? std::string("SW_SHOW") : std::to_string(r.Arg16(0)),
                  ")"});
      // WinExec returns an error code below 32 and an instance handle otherwise, so 2 prints as 2,
      // while 32 and above are looked up as instances.
      result = r.result < 32 ? std::to_string(r.result)
                             : names_.Instance(static_cast<zev::HINSTANCE>(r.result));
      break;
    case Service::LocalInit:
      call = Cat({name, "(", Hex4(r.Arg16(0)), ", ", std::to_string(r.Arg16(1)), ")"});
      result = std::to_string(r.result);
      break;
    case Service::AllocShared:
      call = Cat({name, "(", std::to_string(r.Arg32(0)), ")"});
      result = r.result == 0 ? std::string("null") : Cat({"block ", std::to_string(r.result)});
      break;
    case Service::FreeShared:
      return Cat({name, "(block ", std::to_string(r.Arg32(0)), ")"});
  }
  if (!r.returned) {
    return Cat({call, " (did not return)"});
  }
  return Cat({call, " -> ", result, r.failed ? "  [made to fail]" : ""});
}

std::string Timeline::Event(const Record& r) const {
  // Window events keep the window, the message and its two parameters in arguments 0 to 3. Started
  // uses 0 for the show value and 1 for the task, so hwnd and msg mean nothing there and its case
  // reads the arguments again.
  const auto hwnd = static_cast<zev::HWND>(r.Arg16(0));
  const auto msg = static_cast<zev::UINT>(r.Arg16(1));
  const bool key = msg == zev::WM_KEYDOWN || msg == zev::WM_KEYUP;
  // Carries its own leading space and is empty for messages other than key presses and releases,
  // so the texts below can insert it without a test.
  const std::string keyLabel =
      key ? Cat({" ", VirtualKeyLabel(static_cast<zev::WORD>(r.Arg16(2)))}) : std::string();
  switch (r.event) {
    case EventKind::Input:
      return Cat({r.text, " ", MessageLabel(msg), keyLabel, " for ",
                  hwnd == 0 ? std::string("no window") : names_.Window(hwnd)});
    case EventKind::Swallowed:
      return Cat({"swallowed ", MessageLabel(msg), keyLabel});
    case EventKind::PassedOn:
      return Cat({"passed on ", MessageLabel(msg), keyLabel});
    case EventKind::Received:
      if (r.text == "input") {
        return Cat({names_.Window(hwnd), " received ", MessageLabel(msg), keyLabel, " (input)"});
      }
      return Cat({names_.Window(hwnd), " received ", MessageLabel(msg), " (", Hex4(r.Arg16(2)),
                  ", ", Hex8(r.Arg32(3)), "), ", r.text});
    case EventKind::Started: {
      const auto show = static_cast<zev::UINT>(r.Arg16(0));
      return Cat(
          {"started ", names_.Task(static_cast<zev::HTASK>(r.Arg16(1))), ": ", Printable(r.text),
           show == zev::SW_SHOW ? std::string() : Cat({" (show ", std::to_string(show), ")"})});
    }
    case EventKind::TaskEnded:
      return Cat({"task ", names_.Task(r.task), " ended"});
    case EventKind::None:
      break;
  }
  return r.text;
}

}  // namespace runner
