#include "runner/compare/observations.h"

#include <algorithm>
#include <map>

#include "frame/export_table.h"
#include "runner/script/compare.h"
#include "runner/script/names.h"
#include "trace/call_text.h"
#include "trace/service_signatures.h"

namespace runner {
namespace {

constexpr std::string_view kSimulated = "simulated Windows";
constexpr std::string_view kWine = "Wine";
constexpr std::string_view kCalls = "the library's Windows calls";

bool IsKey(zev::UINT msg) {
  return msg >= zev::WM_KEYDOWN && msg <= 0x0109;
}  // WM_KEYFIRST to WM_KEYLAST

// A window's name on the timeline at record `at`, without its handle.
std::string NameOf(const NameBook& names, zev::HWND hwnd, std::size_t at) {
  return NamesAt(names, at, false).Window(hwnd);
}

// What of a received message both platforms deliver alike. Input carries the
// platform's own coordinates, flags and scan codes: only the message counts,
// and a key's virtual key. A sent message is a lesson request, whose lParam
// is the text's address in one platform's memory.
std::string Delivery(const Observation& o) {
  std::string out = trace::MessageName(o.msg);
  if (o.how == "input") {
    return IsKey(o.msg)
               ? out.append(" key ").append(trace::KeyName(static_cast<zev::WORD>(o.wParam)))
               : out;
  }
  out.append(" (").append(Hex4(o.wParam));
  if (o.how != "sent") {
    out.append(", ").append(Hex8(o.lParam));
  }
  return out.append("), ").append(o.how);
}

// Names without values, and a value without a name as the kind of thing it is.
class ComparedNames : public trace::Namer {
 public:
  ComparedNames(const NameBook& book, std::size_t at) : book_(book), at_(at) {}

 protected:
  std::string Name(trace::Handle kind, std::uint32_t value, std::string /*plain*/) const override {
    if (const std::string* name = book_.Of(kind).At(value, at_)) {
      return *name;
    }
    switch (kind) {
      case trace::Handle::Window:
        return "a window";
      case trace::Handle::Task:
        return "a task";
      case trace::Handle::Instance:
        return "an instance";
      case trace::Handle::Procedure:
        return "a procedure";
      case trace::Handle::Hook:
        return "a hook";
      case trace::Handle::Pointer:
        return "a pointer";
    }
    return "?";
  }
  bool FlatPointers() const override { return false; }

 private:
  const NameBook& book_;
  std::size_t at_;
};

// A row a person can read, for the report of a difference.
std::string Shown(const Observation& o) {
  switch (o.kind) {
    case Observation::Kind::Result:
      return o.start ? "a start (an instance handle; 33 on Win32)"
                     : (o.bytes == 4 ? Hex8(o.value) : Hex4(o.value));
    case Observation::Kind::Started:
      return o.show == zev::SW_SHOW
                 ? trace::Quoted(o.text)
                 : trace::Quoted(o.text).append(" show ").append(std::to_string(o.show));
    case Observation::Kind::Lesson:
      return trace::Quoted(o.text);
    case Observation::Kind::Call:
      return o.compared;
    default:
      return Delivery(o);
  }
}

// Everything one step shows, as the comparison sees it: named lists of rows.
using View = std::map<std::string, std::vector<std::string>>;

View ViewOf(const StepObservations& step) {
  View view;
  for (const Observation& o : step.rows) {
    switch (o.kind) {
      case Observation::Kind::Result:
        view["the result"].push_back(Shown(o));
        break;
      case Observation::Kind::Received:
        // Activation is input through the hook on Windows 3.1 and a message
        // sent outside it on Win32; moves are made by the pointer on Wine.
        if (o.msg == zev::WM_MOUSEACTIVATE || (IsMove(o.msg) && !step.moves)) {
          break;
        }
        view[o.window + " received"].push_back(Shown(o));
        break;
      case Observation::Kind::Started:
        view["programs started"].push_back(Shown(o));
        break;
      case Observation::Kind::Lesson:
        view["lessons the tutor got"].push_back(Shown(o));
        break;
      case Observation::Kind::Call:
        if (sim::ChannelOf(o.call) == sim::kWindowsCalls) {
          view[std::string(kCalls)].push_back(Shown(o));
        }
        break;
      case Observation::Kind::Swallowed:
      case Observation::Kind::Passed:
      case Observation::Kind::Text:
        break;
    }
  }
  return view;
}

// Whether the hooks let through the activation whose input record is at
// `input`. Win32 sends the activation outside the hook chain, so the calls
// of the hooks that passed it on are not compared; those of hooks that
// swallowed it are, as a Win32 hook makes them for the press it swallows.
bool PassesActivation(const std::vector<sim::Record>& records, std::size_t input) {
  for (std::size_t i = input + 1; i < records.size(); ++i) {
    const sim::Record& r = records[i];
    if (r.kind == sim::RecordKind::Event && r.Arg16(1) == zev::WM_MOUSEACTIVATE &&
        (r.event == sim::EventKind::Swallowed || r.event == sim::EventKind::PassedOn)) {
      return r.event == sim::EventKind::PassedOn;
    }
  }
  return false;
}

std::string List(const std::vector<std::string>& rows) {
  if (rows.empty()) {
    return "nothing";
  }
  std::string out;
  for (const std::string& r : rows) {
    out.append(out.empty() ? "" : "; ").append(r);
  }
  return out;
}

}  // namespace

StepObservations ObserveSimulatedStep(const Step& step, const std::vector<sim::Record>& records,
                                      std::size_t from, const std::vector<std::string>& lessons,
                                      const NameBook& names) {
  StepObservations out;
  out.line = step.line;
  out.moves = MovesOnPurpose(step.action);
  std::size_t call = records.size();  // the enter record of the script's own call
  bool activating = false;            // in the hooks of an activation that they let through
  for (std::size_t i = from; i < records.size(); ++i) {
    const sim::Record& r = records[i];
    Observation o;
    if (r.kind == sim::RecordKind::Event && r.Arg16(1) == zev::WM_MOUSEACTIVATE) {
      activating = r.event == sim::EventKind::Input && PassesActivation(records, i);
    }
    if (r.kind == sim::RecordKind::ExportEnter && call == records.size() &&
        std::holds_alternative<Call>(step.action)) {
      call = i;
    } else if (r.kind == sim::RecordKind::ExportLeave && r.enter == call) {
      o.kind = Observation::Kind::Result;
      o.value = r.resultBytes == 4 ? r.result : r.result & 0xFFFFU;
      o.bytes = r.resultBytes;
      out.rows.push_back(o);
    } else if (r.kind == sim::RecordKind::Event && r.event == sim::EventKind::Received) {
      o.kind = Observation::Kind::Received;
      o.hwnd = r.Arg16(0);
      o.window = NameOf(names, o.hwnd, i);
      o.msg = r.Arg16(1);
      o.wParam = r.Arg16(2);
      o.lParam = r.Arg32(3);
      o.how = r.text;
      out.rows.push_back(o);
    } else if (r.kind == sim::RecordKind::Event &&
               (r.event == sim::EventKind::Swallowed || r.event == sim::EventKind::PassedOn)) {
      o.kind = r.event == sim::EventKind::Swallowed ? Observation::Kind::Swallowed
                                                    : Observation::Kind::Passed;
      o.hwnd = r.Arg16(0);
      o.window = NameOf(names, o.hwnd, i);
      o.msg = r.Arg16(1);
      out.rows.push_back(o);
    } else if (r.kind == sim::RecordKind::Service && !activating) {
      o.kind = Observation::Kind::Call;
      o.call = r;
      o.compared = ComparedCall(r, names, i);
      out.rows.push_back(o);
    } else if (r.kind == sim::RecordKind::Event && r.event == sim::EventKind::Started) {
      o.kind = Observation::Kind::Started;
      o.text = r.text;
      o.show = r.Arg16(0);
      out.rows.push_back(o);
    }
  }
  for (const std::string& l : lessons) {
    Observation o;
    o.kind = Observation::Kind::Lesson;
    o.text = l;
    out.rows.push_back(o);
  }
  MarkStarts(out);
  return out;
}

std::string ComparedCall(const sim::Record& call, const NameBook& names, std::size_t at) {
  const trace::ServiceSignature& sig = trace::SignatureOf(call.service);
  std::array<trace::Arg, 5> args = sim::TraceArgs(call);
  for (std::size_t part = 0; part < sig.count; ++part) {
    if ((sig.platformsOwn & (1U << part)) != 0 && sig.from[part] >= 0) {
      args[static_cast<unsigned char>(sig.from[part])].value = 0;
    }
  }
  const ComparedNames named(names, at);
  std::string out = trace::ServiceCall(call.service, std::span(args.data(), call.argCount),
                                       call.text, call.hookType, named);
  if (!trace::HasResult(call.service)) {
    return out;
  }
  // A start's result is an instance handle on Windows 3.1 and 33 on Win32.
  if (call.service == sim::Service::WinExec && call.returned && call.result > 31) {
    return out.append(" -> a start");
  }
  return out.append(" -> ").append(
      trace::ServiceResult(call.service, call.result & sig.comparedResult, call.output, call.failed,
                           call.returned, named));
}

void MarkStarts(StepObservations& step) {
  const bool started = std::any_of(step.rows.begin(), step.rows.end(), [](const Observation& o) {
    return o.kind == Observation::Kind::Started;
  });
  for (Observation& o : step.rows) {
    o.start = o.kind == Observation::Kind::Result && started && o.value > 31;
  }
}

std::string Comparison::Agreement() const {
  return "the simulated Windows and Wine agree on " +
         std::string(steps == 1 ? "the one step" : "all " + std::to_string(steps) + " steps") +
         ": " + Counted(results, "result") + ", " + Counted(messages, "message received") + ", " +
         Counted(starts, "program started") + ", " + Counted(lessons, "lesson") + ", " +
         Counted(calls, "Windows call") + " of the library";
}

Comparison CompareRuns(const Script& script, const Observations& simulated,
                       const Observations& wine) {
  Comparison out;
  // "the 11 steps before it agree", for a difference at step `out.steps`.
  const auto before = [&out] {
    return out.steps == 0   ? std::string("  it is the first step compared")
           : out.steps == 1 ? std::string("  the one step before it agrees")
                            : "  the " + std::to_string(out.steps) + " steps before it agree";
  };
  const std::size_t steps = std::min(simulated.size(), wine.size());
  for (std::size_t i = 0; i < steps; ++i) {
    const View s = ViewOf(simulated[i]);
    const View w = ViewOf(wine[i]);
    if (s == w) {
      ++out.steps;
      for (const auto& [name, rows] : s) {
        std::size_t& count = name == "the result"              ? out.results
                             : name == "programs started"      ? out.starts
                             : name == "lessons the tutor got" ? out.lessons
                             : name == kCalls                  ? out.calls
                                                               : out.messages;
        count += rows.size();
      }
      continue;
    }
    // The first thing, by name, on which they differ.
    auto names = std::vector<std::string>();
    for (const auto& [name, rows] : s) {
      names.push_back(name);
    }
    for (const auto& [name, rows] : w) {
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const auto a = s.find(name);
      const auto b = w.find(name);
      const std::vector<std::string> none;
      const auto& left = a == s.end() ? none : a->second;
      const auto& right = b == w.end() ? none : b->second;
      if (left != right) {
        std::string text = script.file + ":" + std::to_string(simulated[i].line) +
                           ": the simulated Windows and Wine differ: " + name + "\n";
        text.append("  ").append(kSimulated).append(": ").append(List(left)).append("\n");
        text.append("  ").append(kWine).append(":              ").append(List(right));
        out.difference = text.append("\n").append(before());
        return out;
      }
    }
  }
  if (simulated.size() != wine.size()) {
    const int line = steps < simulated.size() ? simulated[steps].line : wine[steps].line;
    out.difference = script.file + ":" + std::to_string(line) +
                     ": the simulated Windows and Wine differ: one run stopped before this step\n" +
                     before();
  }
  return out;
}

std::optional<std::string> FirstDifference(const Script& script, const Observations& simulated,
                                           const Observations& wine) {
  return CompareRuns(script, simulated, wine).difference;
}

}  // namespace runner
