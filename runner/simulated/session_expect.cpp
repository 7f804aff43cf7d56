// Expectations: what happened since the last step that made something happen.
#include <algorithm>
#include <array>
#include <span>

#include "frame/tutor_state.h"
#include "runner/script/compare.h"
#include "runner/script/names.h"
#include "runner/simulated/session_internal.h"
#include "trace/service_signatures.h"

namespace runner::session {
namespace {

using trace::Part;

}  // namespace

// Holds reads hook types that Observe gathers from the records, so Observe has to run first. A
// failed expectation is counted and reported, and the run goes on. A StepError thrown inside Holds
// leaves before the count, so that step does not add to the expectations.
void Session::Check(const Step& step, const Expect& e) {
  Observe();
  std::string detail;
  const bool ok = Holds(e, detail);
  ++result_.expectations;
  timeline_.Expectation(Now(), step.line, RowDepth(), step.source, ok, detail);
  if (!ok) {
    ++result_.failed;
    Fail(step.line, "expectation failed", step.source + ": " + detail);
  }
}

// A window gives its last handle even after it is gone, so an expectation can still name a
// destroyed window. One that never existed makes Handle throw StepError.
std::uint32_t Session::Resolve(const Value& v) const {
  return v.kind == Value::Kind::Window ? Handle(v.window) : static_cast<std::uint32_t>(v.number);
}

// The callbacks capture this session and look things up when called, not when built, so the
// returned facts must not outlive the session.
CallFacts Session::Facts() const {
  CallFacts facts;
  facts.resolve = [this](const Value& v) { return Resolve(v); };
  facts.hookType = [this](std::uint32_t hhk) -> std::optional<zev::INT16> {
    const auto type = hookTypes_.find(hhk);
    return type == hookTypes_.end() ? std::nullopt : std::optional(type->second);
  };
  facts.isExport = [this](zev::WORD ordinal, std::uint32_t address) {
    const sim::Library* lib = sys_.library();
    return lib != nullptr && lib->EntryAddress(ordinal) == address;
  };
  facts.text = [this](const sim::Record& r) { return timeline_.Text(r); };
  return facts;
}

bool Session::FilterMatches(const std::vector<Value>& filter, const sim::Record& r) const {
  const CallFacts facts = Facts();
  for (std::size_t i = 0; i < filter.size(); ++i) {
    // Filter fields line up with the message arguments by position: the first three are compared
    // as 2 bytes, the fourth, lParam, as 4. A shorter filter leaves the remaining arguments
    // unchecked, and an empty one matches every record.
    if (!runner::ValueMatches(filter[i], r.Arg32(i), i == 3 ? 4 : 2, facts)) {
      return false;
    }
  }
  return true;
}

std::string Session::FilterText(const std::vector<Value>& filter) const {
  std::vector<std::optional<std::uint32_t>> fields;
  fields.reserve(filter.size());
  for (const Value& v : filter) {
    // A wildcard has no value to resolve, so it stays an empty field; the others are shown by the
    // names that hold now.
    fields.push_back(v.kind == Value::Kind::Any ? std::nullopt : std::optional(Resolve(v)));
  }
  return trace::MessageFields(fields, NamesAt(names_, NameBook::kNow));
}

// Kinds with a single answer return from the first switch. The rest are counted over the records
// since stepMark_ further down. The detail is filled in only on failure.
bool Session::Holds(const Expect& e, std::string& detail) const {
  const auto& all = sys_.recorder().records();
  switch (e.what) {
    case ExpectKind::Result: {
      // Both sides are cut to the width of the last call's result. With a 2-byte result,
      // 0x00051234 is compared as 0x1234, and an expected 0xFFFFFFFF becomes 0xFFFF.
      const std::uint32_t mask = lastResultBytes_ == 4 ? 0xFFFFFFFFU : 0xFFFFU;
      const std::uint32_t actual = lastResult_ & mask;
      const std::uint32_t expected = Resolve(e.value) & mask;
      if (Compared(e.compare, actual, expected)) {
        return true;
      }
      const auto shown = [mask](std::uint32_t v) {
        return (mask == 0xFFFFU ? Hex4(v) : Hex8(v)) + " (" + std::to_string(v) + ")";
      };
      detail = "the result is " + shown(actual) + ", expected " +
               std::string(CompareWord(e.compare)) + shown(expected);
      return false;
    }
    case ExpectKind::State:
      return StateHolds(e, detail);
    case ExpectKind::Lesson:
      return LessonsHold(e, detail);
    case ExpectKind::Call:
    case ExpectKind::Calls: {
      std::vector<const sim::Record*> calls;
      // Records before stepMark_ belong to earlier actions and must not satisfy this expectation.
      for (std::size_t i = stepMark_; i < all.size(); ++i) {
        if (all[i].kind == sim::RecordKind::Service) {
          calls.push_back(&all[i]);
        }
      }
      return e.what == ExpectKind::Call ? CallCountHolds(e, calls, Facts(), detail)
                                        : CallSequenceHolds(e, calls, Facts(), detail);
    }
    case ExpectKind::Text:
      // No text at all differs from an empty one: without a text even an expected empty string
      // fails, and the detail says why.
      if (lastText_ && *lastText_ == *e.text) {
        return true;
      }
      detail = lastText_ ? "the text is " + trace::Quoted(*lastText_)
                         : std::string("the text is gone with its task");
      return false;
    case ExpectKind::Loaded:
    case ExpectKind::Unloaded: {
      const sim::Library* lib = sys_.library();
      const bool want = e.what == ExpectKind::Loaded;
      if ((lib != nullptr) == want && (!e.uses || lib->usage == *e.uses)) {
        return true;
      }
      detail = lib == nullptr ? std::string("the library is not loaded")
                              : "the library is loaded, used " + std::to_string(lib->usage);
      return false;
    }
    // Posted, received, swallowed, passed and started are left for the counting below.
    default:
      break;
  }
  std::vector<const sim::Record*> seen;  // records of the kind the expectation is about
  std::size_t matched = 0;
  for (std::size_t i = stepMark_; i < all.size(); ++i) {
    const sim::Record& r = all[i];
    bool of = false;
    bool match = false;
    switch (e.what) {
      case ExpectKind::Posted:
        of = r.kind == sim::RecordKind::Service && r.service == sim::Service::PostMessage;
        match = of && FilterMatches(e.filter, r);
        break;
      case ExpectKind::Received:
        of = r.kind == sim::RecordKind::Event && r.event == sim::EventKind::Received;
        match = of && FilterMatches(e.filter, r);
        break;
      case ExpectKind::Swallowed:
      case ExpectKind::Passed:
        of = r.kind == sim::RecordKind::Event &&
             r.event == (e.what == ExpectKind::Swallowed ? sim::EventKind::Swallowed
                                                         : sim::EventKind::PassedOn);
        match = of && FilterMatches(e.filter, r);
        break;
      case ExpectKind::Started:
        of = r.kind == sim::RecordKind::Event && r.event == sim::EventKind::Started;
        // Without a text, every program start counts.
        match = of && (!e.text || r.text == *e.text);
        break;
      default:
        break;
    }
    if (of) {
      // Records of the right kind are kept even when they do not match, so that a failure can show
      // the near misses.
      seen.push_back(&r);
      matched += match ? 1 : 0;
    }
  }
  // The count must be exact: with times 1, two matches fail as surely as none, and times 0 demands
  // that nothing matched.
  if (matched == e.times) {
    return true;
  }
  std::string noun(InfoOf(e.what).counts);
  std::string what;
  switch (e.what) {
    case ExpectKind::Posted:
    case ExpectKind::Received:
    case ExpectKind::Swallowed:
    case ExpectKind::Passed:
      what = FilterText(e.filter);
      break;
    case ExpectKind::Started:
      what = e.text ? trace::Quoted(*e.text) : std::string("*");
      break;
    default:
      break;
  }
  std::vector<std::string> shown;
  // Only the first kShownRows rows are quoted, but CountDetail still gets the full number seen.
  for (std::size_t k = 0; k < seen.size() && k < kShownRows; ++k) {
    shown.push_back(timeline_.Text(*seen[k]));
  }
  detail = CountDetail(e.times, noun, what, matched, seen.size(), shown);
  return false;
}

std::vector<std::string> Session::StepLessons() const {
  std::vector<std::string> got;
  for (std::size_t i = lessonsMark_; i < lessons_.size(); ++i) {
    // Being added after lessonsMark_ is not enough. Bind stamps a new instance's lesson with the
    // record of its start, which can lie before the step: with stepMark_ at 40, a lesson stamped
    // 38 is left out.
    if (lessons_[i].first >= stepMark_) {
      got.push_back(lessons_[i].second);
    }
  }
  return got;
}

bool Session::LessonsHold(const Expect& e, std::string& detail) const {
  const std::vector<std::string> got = StepLessons();
  // Without a text every lesson of the step counts; again the total must equal times exactly.
  const auto matched = static_cast<std::size_t>(std::count_if(
      got.begin(), got.end(), [&](const std::string& l) { return !e.text || l == *e.text; }));
  if (matched == e.times) {
    return true;
  }
  detail = "the tutor got " + std::to_string(got.size()) + " lesson(s)";
  for (const std::string& l : got) {
    detail += " " + trace::Quoted(l);
  }
  return false;
}

// Asking for state with no library loaded is an error that stops the run, not a failed
// expectation, because g_state means nothing then.
bool Session::StateHolds(const Expect& e, std::string& detail) const {
  if (sys_.library() == nullptr) {
    throw StepError("TutorState lives only while the library is loaded");
  }
  const zev::TutorState& s = zev::g_state;
  std::uint32_t actual = 0;
  switch (e.field) {
    case StateField::hInstLib:
      actual = s.hInstLib;
      break;
    case StateField::fUnlocked:
      // Passing through 16 bits keeps a negative value from widening: -1 becomes 0xFFFF, which can
      // equal an expected value masked to 0xFFFF, whereas 0xFFFFFFFF could not.
      actual = static_cast<std::uint16_t>(s.fUnlocked);
      break;
    case StateField::hhkMouse:
      actual = s.hhkMouse;
      break;
    case StateField::hhkKeyboard:
      actual = s.hhkKeyboard;
      break;
    case StateField::hwndTutor:
      actual = s.hwndTutor;
      break;
    case StateField::permissions:
      // Permissions are compared by how many there are, not by which.
      actual = static_cast<std::uint32_t>(s.permissions.Count());
      break;
    case StateField::msgTutor:
      actual = s.msgTutor;
      break;
    case StateField::wParamTutor:
      actual = s.wParamTutor;
      break;
  }
  // The expected value is cut to the field's width, so for a narrow field 0x12345 is compared as
  // 0x2345.
  const std::uint32_t expected =
      Resolve(e.value) & (IsWideStateField(e.field) ? 0xFFFFFFFFU : 0xFFFFU);
  if (Compared(e.compare, actual, expected)) {
    return true;
  }
  const NamesAt names(names_, NameBook::kNow);
  // Window handles are shown by their current names, and every other field as a decimal number.
  const bool window = e.field == StateField::hwndTutor;
  detail = std::string(StateFieldName(e.field)) + " is " +
           (window ? names.Window(static_cast<zev::HWND>(actual)) : std::to_string(actual)) +
           ", expected " + std::string(CompareWord(e.compare)) +
           (window ? names.Window(static_cast<zev::HWND>(expected)) : std::to_string(expected));
  return false;
}

}  // namespace runner::session
