/*
 * Turns arbitrary bytes into a sequence of test operations, turns operations back into bytes, and
 * renders them as text. One set of templates walks the fields of an operation: run with In it
 * takes values from the bytes, run with Out it writes the values it is given, so both directions
 * share one layout. Fields settles the kind first, and the kind decides which fields follow; a
 * tutor plan leads back into Fields one level deeper. The order of the calls is the format, so
 * moving one changes what existing bytes decode to. The builders at the end fill the same window
 * and value slots that the walk uses.
 */
#include "tests/model/ops.h"

#include <algorithm>
#include <cstdio>

namespace differential {
namespace {

// The input format is written once, as a walk over the fields of an
// operation that either reads them (Decode) or writes them (Encode). Each
// primitive takes the value the writer wants and returns the value in the
// stream.
class In {
 public:
  // Keeps a view, not a copy, so the bytes must outlive the reader.
  explicit In(std::span<const std::uint8_t> data) : data_(data) {}
  bool Empty() const { return at_ >= data_.size(); }
  // Past the end every read gives 0.
  std::uint8_t Byte(std::uint8_t /*want*/) { return at_ < data_.size() ? data_[at_++] : 0; }
  WORD Word(WORD /*want*/) { return static_cast<WORD>(Byte(0) | (Byte(0) << 8U)); }
  DWORD Dword(DWORD /*want*/) { return Word(0) | (static_cast<DWORD>(Word(0)) << 16U); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

// The writing counterpart of In: it has the same three primitives, but hands back the wanted
// value, so the code after a call runs as if that value had just been read.
class Out {
 public:
  std::uint8_t Byte(std::uint8_t want) {
    bytes.push_back(want);
    return want;
  }
  // The low byte goes out first: 0x1234 becomes 34 12. Dword builds on this, so its low word comes
  // first too.
  WORD Word(WORD want) {
    Byte(static_cast<std::uint8_t>(want & 0xFFU));
    Byte(static_cast<std::uint8_t>(want >> 8U));
    return want;
  }
  DWORD Dword(DWORD want) {
    Word(static_cast<WORD>(want & 0xFFFFU));
    Word(static_cast<WORD>(want >> 16U));
    return want;
  }
  std::vector<std::uint8_t> bytes;
};

// Values worth trying more often than chance would; 0xF0 and above in the
// selector byte escape to a raw value.
constexpr std::array<WORD, 8> kLocks = {0, 1, 2, 0xFFFF, 0x8000, 0x0100, 0x7FFF, 0xFFFE};
constexpr std::array<WORD, 10> kCodes = {0, 3, 0xFFFF, 0x8000, 1, 2, 4, 0x7FFF, 0xFFFD, 5};
constexpr std::array<WORD, 22> kMouseMessages = {
    0x0021, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9,
    0x0200, 0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x020A};
// The position of an entry in these tables is what the stream stores. Reordering a table, or
// changing its size, changes the meaning of bytes already written.
constexpr std::array<WORD, 4> kPushMessages = {0x0400, 0x0401, 0x0402, 0x0403};
constexpr std::array<WORD, 2> kTutorMessages = {0x0500, 0x0501};
constexpr std::array<WORD, 5> kWParams = {0, 1, 2, 7, 0xFFFF};
constexpr std::array<WORD, 6> kKeys = {0x41, 0x0D, 0x10, 0x1B, 0x20, 0x70};
// With a single entry every selector below 0xF0 gives 0, so another value needs the escape. This
// keeps the LibMain arguments at 0 for most bytes.
constexpr std::array<WORD, 1> kZero = {0};
constexpr std::array<WORD, 3> kStrokes = {0, 1, 2};
// The element type also sets the width of an escaped value: tables of DWORD are followed by four
// raw bytes, tables of WORD by two.
constexpr std::array<DWORD, 6> kLParams = {0, 1, 0xFFFFFFFF, 0x80000000, 0x12345678, 0x0000FFFF};
constexpr std::array<DWORD, 6> kReplies = {0, 1, 0x2A, 0x1002A, 0xFFFFFFFF, 0x8000};
// Short texts are drawn from the characters the library treats specially.
constexpr std::array<char, 8> kSpecial = {'!', '(', '"', '%', 's', 'a', ' ', '\0'};
// Selectors from here up are not table positions, so a table must stay shorter than 0xF0 entries
// for each one to be reachable.
constexpr std::uint8_t kEscape = 0xF0;

// One selector byte picks a table entry, or announces a raw value. With kWParams, byte 7 gives
// entry 7 % 5 = 2, which is the value 2. Writing 0x1234 finds no entry and yields F0 34 12.
// Through a table of WORD, a value wider than 16 bits loses its upper half.
template <typename S, typename T, std::size_t N>
void Value(S& s, DWORD& v, const std::array<T, N>& table) {
  std::uint8_t want = kEscape;
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i] == v) {
      want = static_cast<std::uint8_t>(i);
      break;
    }
  }
  const std::uint8_t b = s.Byte(want);
  if (b < kEscape) {
    v = table[b % N];
  } else if constexpr (sizeof(T) == 2) {
    v = s.Word(static_cast<WORD>(v));
  } else {
    v = s.Dword(v);
  }
}

// Only the lowest bit of the byte counts. The writer turns any non-zero value into 1, so the field
// holds 0 or 1 afterwards in both directions.
template <typename S>
void Flag(S& s, DWORD& v) {
  v = (s.Byte(v != 0 ? 1 : 0) & 1U) != 0 ? 1 : 0;
}

template <typename S>
void Task(S& s, std::uint8_t& task) {
  // Byte 5 gives task 2. A task number out of range is written as it stands and reduced when it is
  // read.
  task = static_cast<std::uint8_t>(s.Byte(task) % kTasks);
}

// The first byte is split into three ranges: below 0x20 is no window, 0x20 to 0xEF is a created
// window by index, and 0xF0 up is followed by a raw handle word. Index 3 is written as 0x23.
template <typename S>
void Window(S& s, WindowRef& w) {
  std::uint8_t want = 0;
  if (w.form == WindowRef::Form::Created) {
    // The index is capped at 0xCF so that the sum ends at 0xEF. One more would reach the escape
    // range and be read as a raw handle.
    want = static_cast<std::uint8_t>(0x20 + std::min<WORD>(w.value, 0xCF));
  } else if (w.form == WindowRef::Form::Raw) {
    want = kEscape;
  }
  const std::uint8_t b = s.Byte(want);
  if (b < 0x20) {
    w = WindowRef::Null();
  } else if (b >= kEscape) {
    w = WindowRef::Handle(s.Word(w.value));
  } else {
    w = WindowRef::Nth(static_cast<WORD>(b - 0x20));
  }
}

// A short text is its length and every byte. A long one is a length from
// kTextLengths, or written out, then up to 255 bytes written out and one byte
// that fills the rest: so two bytes reach every length that matters.
template <typename S>
void Text(S& s, std::string& text) {
  constexpr std::uint8_t kLong = 0xC0;
  const std::size_t want = std::min(text.size(), kMaxTextBytes);
  std::uint8_t wantByte = want < kLong ? static_cast<std::uint8_t>(want) : kEscape;
  // Lengths below 0xC0 stand for themselves, so the table is searched only for longer ones. 4096
  // is entry 18 and is written as 0xD2; a length missing from the table keeps the escape.
  for (std::size_t i = 0; i < kTextLengths.size() && want >= kLong; ++i) {
    if (kTextLengths[i] == want) {
      wantByte = static_cast<std::uint8_t>(kLong + i);
    }
  }
  const std::uint8_t b = s.Byte(wantByte);
  std::size_t length = b;
  if (b >= kEscape) {
    // A word can hold up to 65535, more than a segment leaves room for, so the length is cut to
    // kMaxTextBytes.
    length = std::min<std::size_t>(s.Word(static_cast<WORD>(want)), kMaxTextBytes);
  } else if (b >= kLong) {
    // There are 48 bytes between 0xC0 and 0xEF for 24 lengths, so the remainder keeps the index in
    // range and each length has two bytes that select it.
    length = kTextLengths[(b - kLong) % kTextLengths.size()];
  }
  // The writer's prefix: the text without the run of its last byte.
  std::size_t run = 0;
  // For an empty text the size test fails first, so back() is not called on it.
  while (run < text.size() && text[text.size() - 1 - run] == text.back()) {
    ++run;
  }
  // A short text has no prefix byte, because its length already says how many characters follow.
  // For a long text the count is limited to 255 by its byte, and to the length so that the later
  // resize can only extend the text.
  const std::size_t prefix =
      b < kLong
          ? length
          : std::min<std::size_t>(
                s.Byte(static_cast<std::uint8_t>(std::min<std::size_t>(text.size() - run, 255))),
                length);
  // One flag covers the whole text: a single character outside kSpecial makes the writer store raw
  // bytes throughout. An empty text counts as special.
  const bool fromSpecial = std::all_of(text.begin(), text.end(), [](char c) {
    return std::find(kSpecial.begin(), kSpecial.end(), c) != kSpecial.end();
  });
  const bool special = (s.Byte(fromSpecial ? 1 : 0) & 1U) != 0;
  // Stores a character either as its position in kSpecial or as its raw byte. A position is taken
  // modulo 8 on reading, so any byte gives a valid character.
  auto character = [&](char c) {
    const auto index = static_cast<std::uint8_t>(std::find(kSpecial.begin(), kSpecial.end(), c) -
                                                 kSpecial.begin());
    const std::uint8_t got = s.Byte(special ? index : static_cast<std::uint8_t>(c));
    return special ? kSpecial[got % kSpecial.size()] : static_cast<char>(got);
  };
  std::string out;
  for (std::size_t i = 0; i < prefix; ++i) {
    // When decoding a fresh operation the old text is empty, so the '\0' is only a placeholder
    // that In ignores.
    out.push_back(character(i < text.size() ? text[i] : '\0'));
  }
  if (b >= kLong) {
    // The fill byte is present for every long form, even if the prefix already covers the length;
    // otherwise the fields after it would shift. A text of 1000 times 'a' is written as CE 00 01
    // 05: length entry 14, no prefix, special characters, and 'a' at position 5.
    out.resize(length, character(text.empty() ? '\0' : text.back()));
  }
  text = std::move(out);
}

// Five of the sixteen remainders name an unusual place and the other eleven mean Terminated, so
// random bytes mostly give a well-formed text or record. With `raw` false, Raw falls back to
// Terminated, since the operation then has no pointer value to go with it.
template <typename S>
void PlaceField(S& s, Place& place, bool raw) {
  constexpr std::array<Place, 5> kPlaces = {Place::ToSegmentEnd, Place::Null, Place::PastEnd,
                                            Place::Freed, Place::Raw};
  std::uint8_t want = 5;
  for (std::size_t i = 0; i < kPlaces.size(); ++i) {
    if (kPlaces[i] == place) {
      want = static_cast<std::uint8_t>(i);
    }
  }
  const std::uint8_t b = s.Byte(want) % 16U;
  place = b < kPlaces.size() ? kPlaces[b] : Place::Terminated;
  if (place == Place::Raw && !raw) {
    place = Place::Terminated;
  }
}

// Declared ahead because ExportFields calls it for the operations inside a tutor plan, while
// Fields itself calls ExportFields.
template <typename S>
void Fields(S& s, Op& o, int depth);

// Reads or writes what follows the kind and the task. Kinds without arguments, such as Pop, take
// no bytes here.
template <typename S>
void ExportFields(S& s, Op& o, int depth) {
  auto& v = o.values;
  switch (o.kind) {
    case Kind::Push:
      Window(s, o.windows[0]);
      Window(s, o.windows[1]);
      Value(s, v[0], kPushMessages);
      Value(s, v[1], kWParams);
      Value(s, v[2], kLParams);
      return;
    case Kind::Initialize:
      Window(s, o.windows[0]);
      Value(s, v[0], kTutorMessages);
      Value(s, v[1], kWParams);
      return;
    case Kind::RunLesson:
      Text(s, o.text);
      PlaceField(s, o.place, false);
      return;
    case Kind::LockKeys:
    case Kind::Wep:
      Value(s, v[0], kLocks);
      return;
    case Kind::MouseProc:
      Value(s, v[0], kCodes);
      Value(s, v[1], kMouseMessages);
      Window(s, o.windows[0]);
      PlaceField(s, o.place, true);
      // The pointer is in the stream only when the place read just before asks for it, so the
      // place has to come first.
      if (o.place == Place::Raw) {
        Value(s, v[2], kLParams);
      }
      return;
    case Kind::KeyProc:
      Value(s, v[0], kCodes);
      Value(s, v[1], kKeys);
      Value(s, v[2], kLParams);
      return;
    case Kind::LibMain:
      Value(s, v[0], kZero);
      Value(s, v[1], kZero);
      Value(s, v[2], kZero);
      Value(s, v[3], kLParams);
      return;
    case Kind::TutorPlan: {
      Value(s, v[0], kReplies);
      // The count is taken modulo 8, so a plan holds at most seven operations. Below the top level
      // no count byte is used and the plan stays empty, which bounds the recursion.
      const std::size_t count =
          depth > 0 ? 0 : s.Byte(static_cast<std::uint8_t>(o.during.size())) % 8U;
      // When decoding, this creates default operations for the loop to fill; when encoding, it
      // drops those beyond the stored count.
      o.during.resize(count);
      for (Op& inner : o.during) {
        Fields(s, inner, depth + 1);
      }
      return;
    }
    default:
      return;
  }
}

// What a program does to windows and input, as a step or while the tutor
// handles a request.
template <typename S>
bool WindowAndInputFields(S& s, Op& o) {
  auto& v = o.values;
  switch (o.kind) {
    case Kind::DestroyWindow:
    case Kind::Activate:
      Window(s, o.windows[0]);
      return true;
    case Kind::Mouse:
      Value(s, v[0], kMouseMessages);
      Flag(s, v[1]);
      Window(s, o.windows[0]);
      return true;
    case Kind::Key:
      Value(s, v[0], kKeys);
      Value(s, v[1], kStrokes);
      return true;
    default:
      return false;
  }
}

template <typename S>
void Fields(S& s, Op& o, int depth) {
  if (depth > 0) {
    // While it handles a lesson request the tutor (whose task is the running
    // one) calls exports, destroys a window, ends its own task, frees its use
    // of the library or takes input.
    constexpr std::array<Kind, 11> kDuring = {Kind::Push,          Kind::Pop,       Kind::Terminate,
                                              Kind::Initialize,    Kind::RunLesson, Kind::LockKeys,
                                              Kind::DestroyWindow, Kind::EndTask,   Kind::Free,
                                              Kind::Mouse,         Kind::Key};
    // A kind that is not in the list gives position 11, which wraps to 0, so it is encoded as a
    // Push.
    const auto index = static_cast<std::uint8_t>(std::find(kDuring.begin(), kDuring.end(), o.kind) -
                                                 kDuring.begin());
    o.kind = kDuring[s.Byte(index) % kDuring.size()];
    // No byte is spent on the task here: inner operations belong to the tutor's task, and a
    // different task set by a builder is lost in encoding.
    o.task = 0;
    if (!WindowAndInputFields(s, o)) {
      ExportFields(s, o, depth);
    }
    return;
  }
  // The enumerator's number is the stored byte, taken modulo the 26 kinds: 27 decodes to Pop.
  // Inserting or reordering kinds changes what existing inputs mean.
  o.kind = static_cast<Kind>(s.Byte(static_cast<std::uint8_t>(o.kind)) % kKindCount);
  if (WindowAndInputFields(s, o)) {
    return;
  }
  auto& v = o.values;
  switch (o.kind) {
    case Kind::CreateWindow:
      Task(s, o.task);
      Window(s, o.windows[0]);
      return;
    case Kind::ForeignHook:
      Task(s, o.task);
      Flag(s, v[0]);
      Value(s, v[1], kReplies);
      Flag(s, v[2]);
      Flag(s, v[3]);
      return;
    case Kind::Fail:
      v[0] = s.Byte(static_cast<std::uint8_t>(v[0]));
      // The byte holds the count less one, so the decoded count runs from 1 to 8. A count of 0 is
      // written as 1, and 9 wraps round to 1.
      v[1] = 1U + s.Byte(static_cast<std::uint8_t>(v[1] == 0 ? 0 : (v[1] - 1) % 8U)) % 8U;
      Flag(s, v[2]);
      return;
    case Kind::EndTask:
    case Kind::Load:
    case Kind::Free:
      Task(s, o.task);
      return;
    case Kind::StartedTutor:
      Flag(s, v[0]);
      return;
    // These act without a calling task, so no task byte is stored. Of this group only TutorPlan
    // has fields.
    case Kind::ClearFaults:
    case Kind::Unload:
    case Kind::Reload:
    case Kind::Drain:
    case Kind::TutorPlan:
      ExportFields(s, o, depth);
      return;
    // What remains are the exports, each with its calling task ahead of its arguments.
    default:
      Task(s, o.task);
      ExportFields(s, o, depth);
      return;
  }
}

// The longest result, 0xFFFFFFFF, takes ten characters and a NUL, which fits the buffer.
std::string Hex(DWORD v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", v);
  return buffer;
}

std::string DescribeWindow(const WindowRef& w) {
  switch (w.form) {
    case WindowRef::Form::Zero:
      return "0";
    case WindowRef::Form::Created:
      return "window#" + std::to_string(w.value);
    case WindowRef::Form::Raw:
      return "hwnd " + Hex(w.value);
  }
  return "?";
}

// Indexed by the enumerator's number, so the names must follow the order of Kind. The assertion
// below checks the count, not the order.
constexpr auto kKindNames = std::to_array<const char*>(
    {"Push",          "Pop",      "Terminate", "Initialize", "RunLesson",    "LockKeys",
     "MouseProc",     "KeyProc",  "Wep",       "LibMain",    "TutorPlan",    "CreateWindow",
     "DestroyWindow", "Activate", "Mouse",     "Key",        "Fail",         "ClearFaults",
     "EndTask",       "Unload",   "Reload",    "Drain",      "StartedTutor", "ForeignHook",
     "Load",          "Free"});
static_assert(kKindNames.size() == kKindCount, "a name for every kind");
// Indexed by Place in the same way, and in the order of its declaration.
constexpr std::array<const char*, 6> kPlaceNames = {"terminated", "to segment end", "null",
                                                    "past end",   "freed",          "raw"};

}  // namespace

// Each round consumes at least the kind byte, so the loop ends. An operation cut off by the end of
// the data is still kept, with zeros read for its remaining bytes. Empty input gives no
// operations, and bytes left after kMaxOps operations are ignored.
std::vector<Op> Decode(std::span<const std::uint8_t> data) {
  In in(data);
  std::vector<Op> ops;
  while (!in.Empty() && ops.size() < kMaxOps) {
    Fields(in, ops.emplace_back(), 0);
  }
  return ops;
}

std::vector<std::uint8_t> Encode(std::span<const Op> ops) {
  Out out;
  for (const Op& o : ops) {
    // The walk assigns to the fields even when writing, so it works on a copy and the caller's
    // operations stay unchanged. The list is not cut at kMaxOps here, though Decode stops there.
    Op copy = o;
    Fields(out, copy, 0);
  }
  // A member of a local object is not moved implicitly on return, so without the explicit move the
  // bytes would be copied.
  return std::move(out.bytes);
}

// The view refers to a string literal and stays valid; the kind must be one of the enumerators, as
// it is used as an index unchecked.
std::string_view KindName(Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// Builds one line for reports. A plain Pop gives "Pop (task 0, values 0x0 0x0 0x0 0x0)"; the
// windows, place, text and inner operations are added only where they apply.
std::string Describe(const Op& o) {
  std::string d(KindName(o.kind));
  d += " (task " + std::to_string(o.task);
  // Both windows are shown as soon as one is set, so their positions stay clear.
  if (o.windows[0].form != WindowRef::Form::Zero || o.windows[1].form != WindowRef::Form::Zero) {
    d += ", " + DescribeWindow(o.windows[0]) + ", " + DescribeWindow(o.windows[1]);
  }
  d += ", values";
  for (DWORD v : o.values) {
    d.append(" ").append(Hex(v));
  }
  if (o.kind == Kind::RunLesson || o.kind == Kind::MouseProc) {
    d += std::string(", ") + kPlaceNames[static_cast<std::size_t>(o.place)];
  }
  if (!o.text.empty()) {
    d += ", " + std::to_string(o.text.size()) + " bytes \"";
    for (char c : o.text.substr(0, 40)) {
      // Through a signed char, a byte such as 0x80 would be negative and print as FFFFFF80; the
      // cast keeps it at two digits.
      const auto b = static_cast<unsigned char>(c);
      d += b >= 0x20 && b < 0x7F ? std::string(1, c) : "\\x" + Hex(b).substr(2);
    }
    d += o.text.size() > 40 ? "...\"" : "\"";
  }
  if (!o.during.empty()) {
    d += ", during: [";
    for (std::size_t i = 0; i < o.during.size(); ++i) {
      // Recurses into the plan, so inner operations appear in the same form as outer ones.
      d += (i == 0 ? "" : "; ") + Describe(o.during[i]);
    }
    d += "]";
  }
  return d + ")";
}

namespace op {
namespace {

// An operation that has nothing but its kind and its task.
Op Of(Kind kind, std::uint8_t task = 0) {
  Op o;
  o.kind = kind;
  o.task = task;
  return o;
}

}  // namespace

// The order of the values is the one ExportFields expects for this kind. The same holds for the
// builders below, so a change to one side needs the other.
Op Push(WindowRef watch, WindowRef notify, WORD msg, WORD wParam, DWORD lParam, std::uint8_t task) {
  Op o;
  o.kind = Kind::Push;
  o.task = task;
  o.windows = {watch, notify};
  o.values = {msg, wParam, lParam, 0};
  return o;
}

Op Pop(std::uint8_t task) { return Of(Kind::Pop, task); }

Op Terminate(std::uint8_t task) { return Of(Kind::Terminate, task); }

Op Initialize(WindowRef tutor, WORD msg, WORD wParam, std::uint8_t task) {
  Op o;
  o.kind = Kind::Initialize;
  o.task = task;
  o.windows[0] = tutor;
  o.values = {msg, wParam, 0, 0};
  return o;
}

Op RunLesson(std::string text, Place place, std::uint8_t task) {
  Op o;
  o.kind = Kind::RunLesson;
  o.task = task;
  o.text = std::move(text);
  o.place = place;
  return o;
}

Op LockKeys(WORD fLock, std::uint8_t task) {
  Op o;
  o.kind = Kind::LockKeys;
  o.task = task;
  o.values[0] = fLock;
  return o;
}

// The pointer value stays 0, so a test using Place::Raw with another pointer has to set values[2]
// itself.
Op MouseProc(WORD code, WORD msg, WindowRef target, Place place, std::uint8_t task) {
  Op o;
  o.kind = Kind::MouseProc;
  o.task = task;
  o.values = {code, msg, 0, 0};
  o.windows[0] = target;
  o.place = place;
  return o;
}

Op KeyProc(WORD code, WORD vk, DWORD lParam, std::uint8_t task) {
  Op o;
  o.kind = Kind::KeyProc;
  o.task = task;
  o.values = {code, vk, lParam, 0};
  return o;
}

Op Wep(WORD exitType, std::uint8_t task) {
  Op o;
  o.kind = Kind::Wep;
  o.task = task;
  o.values[0] = exitType;
  return o;
}

// At most seven operations of the kinds allowed during a request survive Encode; a test that runs
// the operation directly is not bound by that.
Op TutorPlan(DWORD reply, std::vector<Op> during) {
  Op o;
  o.kind = Kind::TutorPlan;
  o.values[0] = reply;
  o.during = std::move(during);
  return o;
}

Op CreateWindow(std::uint8_t task, WindowRef parent) {
  Op o;
  o.kind = Kind::CreateWindow;
  o.task = task;
  o.windows[0] = parent;
  return o;
}

Op DestroyWindow(WindowRef window) {
  Op o;
  o.kind = Kind::DestroyWindow;
  o.windows[0] = window;
  return o;
}

Op Activate(WindowRef window) {
  Op o;
  o.kind = Kind::Activate;
  o.windows[0] = window;
  return o;
}

Op Mouse(WORD msg, WindowRef target, bool peekFirst) {
  Op o;
  o.kind = Kind::Mouse;
  o.values = {msg, peekFirst ? 1U : 0U, 0, 0};
  o.windows[0] = target;
  return o;
}

Op Key(WORD vk, bool up) {
  Op o;
  o.kind = Kind::Key;
  o.values = {vk, up ? 1U : 0U, 0, 0};
  return o;
}

// Starts from a key press and replaces the stroke 0 by 2, the autorepeat, which the bool of Key
// cannot express.
Op KeyRepeat(WORD vk) {
  Op o = Key(vk);
  o.values[1] = 2;
  return o;
}

Op ForeignHook(std::uint8_t task, bool mouse, DWORD result, bool passesOn, bool ownTaskOnly) {
  Op o;
  o.kind = Kind::ForeignHook;
  o.task = task;
  o.values = {mouse ? 1U : 0U, result, passesOn ? 1U : 0U, ownTaskOnly ? 1U : 0U};
  return o;
}

// `nth` counts from 1, the next call. Encode can express 1 to 8.
Op Fail(std::uint8_t service, DWORD nth, bool fromThereOn) {
  Op o;
  o.kind = Kind::Fail;
  o.values = {service, nth, fromThereOn ? 1U : 0U, 0};
  return o;
}

Op ClearFaults() { return Of(Kind::ClearFaults); }

Op EndTask(std::uint8_t task) { return Of(Kind::EndTask, task); }

Op Unload() { return Of(Kind::Unload); }

Op Reload() { return Of(Kind::Reload); }

Op Drain() { return Of(Kind::Drain); }

Op Load(std::uint8_t task) { return Of(Kind::Load, task); }

Op Free(std::uint8_t task) { return Of(Kind::Free, task); }

// Task 0 is the tutor's, the task that inner operations are given when decoded, so these two
// survive encoding inside a plan.
Op EndOwnTask() { return EndTask(0); }
Op FreeOwnUse() { return Free(0); }

Op StartedTutor(bool registers) {
  Op o;
  o.kind = Kind::StartedTutor;
  o.values[0] = registers ? 1 : 0;
  return o;
}

}  // namespace op
}  // namespace differential
