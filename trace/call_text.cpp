/*
 * Turns the raw 32-bit values of recorded calls, their results and platform events into one-line
 * text. A signature found by service or ordinal gives each value a kind, and PartText or ParamText
 * picks the spelling for that kind. Handles and most pointers go through a Namer, which spells
 * zero itself and passes the rest to Name with a plain hex or address form to fall back on. What a
 * value needs from elsewhere in its call, such as the message that gives a wParam its meaning,
 * travels in a Context built for that one call. Nothing is kept between calls except the shared
 * plain Namer.
 */
#include "trace/call_text.h"

#include <cstdio>
#include <initializer_list>

#include "frame/export_table.h"
#include "trace/service_signatures.h"
#include "trace/signatures.h"

namespace trace {
namespace {

using sim::Service;

// Concatenation without operator+ chains (which GCC 12 misjudges at -O2).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) {
    out.append(p);
  }
  return out;
}

// The fallback when no signature tells the kind of a value: four bytes print as a long, and any
// other width as a word.
std::string ByWidth(const Arg& a) { return a.bytes == 4 ? Hex8(a.value) : Hex4(a.value); }

zev::WORD Low(zev::DWORD v) { return static_cast<zev::WORD>(v & 0xFFFFU); }

// The low word read as signed, so 0xFFFF gives "-1"; whatever is in the high word is dropped
// first.
std::string Signed16(zev::DWORD v) { return std::to_string(static_cast<zev::INT16>(Low(v))); }

// An LRESULT: the small values hooks and windows return read best in decimal.
std::string LResult(zev::DWORD v) {
  // Decimal covers both signed and unsigned 16-bit values: 0xFFFFFFFF gives "-1" and 0xFFFF gives
  // "65535", while 0x10000 and 0xFFFF7FFF (-32769) fall outside and print in hex.
  const auto s = static_cast<std::int32_t>(v);
  return s >= -0x8000 && s <= 0xFFFF ? std::to_string(s) : Hex8(v);
}

// What one value of a call needs besides itself: the call's message (for a
// wParam), the type of the hook it names, its texts.
struct Context {
  // Empty when the call has no message among its parts; a wParam then prints as a plain word.
  std::optional<zev::UINT> message;
  // When empty it compares unequal to both hook types, so the hook's parameters print as plain
  // hex.
  std::optional<zev::INT16> hookType;
  // Both texts are only borrowed views, so a Context must not outlive the call that builds it.
  std::string_view text;
  std::string_view output;
  const Namer& names;
};

// Serves arguments and results alike. Text ignores the value and takes its content from the
// context, and None gives an empty string.
std::string PartText(Part part, zev::DWORD value, const Context& c) {
  const Namer& names = c.names;
  switch (part) {
    case Part::None:
      return {};
    case Part::Window:
      return names.Window(Low(value));
    case Part::Message:
      return MessageName(Low(value));
    case Part::WParam:
      return c.message ? WParamName(*c.message, Low(value)) : Hex4(value);
    case Part::HookWParam:
      return c.hookType == zev::WH_MOUSE      ? MessageName(Low(value))
             : c.hookType == zev::WH_KEYBOARD ? KeyName(Low(value))
                                              : Hex4(value);
    case Part::HookLParam:
      // For a mouse hook lParam is the address of a structure, while for other hooks it is printed
      // as a bare number.
      return c.hookType == zev::WH_MOUSE ? names.Pointer(value) : Hex8(value);
    case Part::Word:
      return Hex4(value);
    case Part::Long:
      return Hex8(value);
    case Part::LResult:
      return LResult(value);
    case Part::Decimal:
      return std::to_string(value);
    case Part::HookCode:
      return HookCodeName(static_cast<zev::INT16>(Low(value)));
    case Part::HookType:
      return HookTypeName(static_cast<zev::INT16>(Low(value)));
    case Part::Hook:
      return names.Hook(value);
    case Part::Instance:
      return names.Instance(Low(value));
    case Part::InstanceOrNumber:
      // In 16-bit Windows, calls that return an instance report errors as numbers below 32, so 31
      // prints as "31" and 32 is taken as an instance.
      return value >= 32 ? names.Instance(Low(value)) : std::to_string(value);
    case Part::Task:
      return names.Task(Low(value));
    case Part::Procedure:
      return names.Procedure(value);
    case Part::Show:
      return ShowName(Low(value));
    case Part::Text:
      return Quoted(c.text);
    case Part::FarPtr:
      // Uses Address rather than Pointer, so the location itself is printed and Name is not
      // consulted.
      return names.Address(value);
    case Part::TextAt:
      return Cat({names.Address(value), " ", Quoted(c.text)});
    case Part::Block:
      return Cat({"block ", std::to_string(value)});
    case Part::CountAndOutput:
      // The count is signed, so a result of 0xFFFF reads as -1 before the quoted output.
      return Cat({Signed16(value), " ", Quoted(c.output)});
    case Part::BlockOrNull:
      return value == 0 ? std::string("null") : Cat({"block ", std::to_string(value)});
  }
  return {};
}

// The counterpart of PartText for the library's own exports. It needs no context, because each
// parameter is spelled from its value alone.
std::string ParamText(Param param, zev::DWORD value, const Namer& names) {
  switch (param) {
    case Param::Window:
      return names.Window(Low(value));
    case Param::Message:
      return MessageName(Low(value));
    case Param::Word:
      return Hex4(value);
    case Param::Flag:
      return Signed16(value);
    case Param::Count:
      return std::to_string(Low(value));
    case Param::HookCode:
      return HookCodeName(static_cast<zev::INT16>(Low(value)));
    case Param::Key:
      return KeyName(Low(value));
    case Param::Long:
      return Hex8(value);
    // Only the pointer is printed here, since the content it points to is not passed in.
    case Param::MouseHook:
    case Param::Text:
      return names.Pointer(value);
  }
  return {};
}

}  // namespace

// ---- Names --------------------------------------------------------------------

std::string Namer::Name(Handle /*kind*/, std::uint32_t /*value*/, std::string plain) const {
  // Returns the plain spelling unchanged, so with this implementation handles read as their hex or
  // address form.
  return plain;
}

// Zero is answered before Name is asked, here and in the methods below, so Name never has to deal
// with a null handle.
std::string Namer::Window(zev::HWND hwnd) const {
  return hwnd == 0 ? "0" : Name(Handle::Window, hwnd, Hex4(hwnd));
}
std::string Namer::Task(zev::HTASK task) const {
  return task == 0 ? "0" : Name(Handle::Task, task, Hex4(task));
}
std::string Namer::Instance(zev::HINSTANCE instance) const {
  return instance == 0 ? "0" : Name(Handle::Instance, instance, Hex4(instance));
}
std::string Namer::Procedure(zev::FARPROC address) const {
  return address == 0 ? "0" : Name(Handle::Procedure, address, Address(address));
}
std::string Namer::Hook(zev::HHOOK hhk) const {
  return hhk == 0 ? "0" : Name(Handle::Hook, hhk, Hex8(hhk));
}
std::string Namer::Pointer(zev::FARPTR pointer) const {
  return pointer == 0 ? "0" : Name(Handle::Pointer, pointer, Address(pointer));
}
std::string Namer::Address(zev::FARPTR pointer) const {
  if (pointer == 0) {
    return "0";
  }
  return FlatPointers() ? Hex8(pointer) : FarPtr(pointer);
}

const Namer& PlainNames() {
  // Built on first use and kept until the program ends, so the returned reference can be held.
  static const Namer plain;
  return plain;
}

// ---- Values -----------------------------------------------------------------------

std::string FarPtr(zev::FARPTR pointer) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X:%04X", zev::SelectorOf(pointer), zev::OffsetOf(pointer));
  return text;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, so that a byte such as 0xE9 compares as 233 and prints as \xE9 even where char is
    // signed.
    const auto u = static_cast<unsigned char>(c);
    // Escaping the quote and the backslash keeps the closing quote unambiguous.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ExportName(zev::WORD ordinal) {
  // The entry point is answered before the export table is searched; an ordinal that the table
  // lacks prints as "@" and its number.
  if (ordinal == kEntryPoint) {
    return "LibEntry";
  }
  const zev::ExportEntry* e = zev::FindExport(ordinal);
  return e == nullptr ? Cat({"@", std::to_string(ordinal)}) : std::string(e->name);
}

// ---- Windows calls --------------------------------------------------------------------

std::string ServiceCall(Service service, std::span<const Arg> args, std::string_view text,
                        std::optional<zev::INT16> hookType, const Namer& names) {
  const ServiceSignature& sig = SignatureOf(service);
  // The argument a part stands for, or 0 for one the call did not pass.
  const auto valueOf = [&](std::size_t i) -> zev::DWORD {
    const std::int8_t from = sig.from[i];
    // The part's content comes from the text in the context, so its value does not matter.
    if (from == kFromText) {
      return 0;
    }
    const auto at = static_cast<std::size_t>(static_cast<unsigned char>(from));
    // A call recorded with fewer arguments than its signature names still prints every part, the
    // absent ones as 0.
    return at < args.size() ? args[at].value : 0;
  };
  Context context{std::nullopt, hookType, text, {}, names};
  // The message is found in a pass of its own before anything is formatted, so a wParam is spelled
  // correctly wherever the message stands in the signature.
  for (std::size_t i = 0; i < sig.count; ++i) {
    if (sig.parts[i] == Part::Message) {
      context.message = Low(valueOf(i));
    }
  }
  std::string out = Cat({sim::ServiceName(service), "("});
  for (std::size_t i = 0; i < sig.count; ++i) {
    out.append(i == 0 ? "" : ", ").append(PartText(sig.parts[i], valueOf(i), context));
  }
  return out.append(")");
}

bool HasResult(Service service) { return SignatureOf(service).result != Part::None; }

std::string ServiceResult(Service service, zev::DWORD result, std::string_view output, bool failed,
                          bool returned, const Namer& names) {
  // Checked before all else: without a return the result means nothing, so neither it nor the
  // failed mark is printed.
  if (!returned) {
    return "?";
  }
  const Context context{std::nullopt, std::nullopt, {}, output, names};
  std::string text = PartText(SignatureOf(service).result, result, context);
  return failed ? text.append(" [failed]") : text;
}

// ---- Export calls ---------------------------------------------------------------------------

std::string ExportCall(zev::WORD ordinal, std::span<const Arg> args, bool fromWindows,
                       const Namer& names) {
  const Signature* sig = FindSignature(ordinal);
  std::string text = Cat({ExportName(ordinal), "("});
  // The recorded arguments drive this loop, not the signature: absent ones are left out, and those
  // beyond the signature's count print by their width.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    text.append(i == 0 ? "" : ", ")
        .append(sig != nullptr && i < sig->count ? ParamText(sig->params[i], a.value, names)
                                                 : ByWidth(a));
  }
  text.append(")");
  if (fromWindows) {
    text.append(" from Windows");
  }
  return text;
}

std::optional<std::string> ExportResult(zev::WORD ordinal, zev::DWORD result, zev::WORD resultBytes,
                                        const Namer& names) {
  // No result at all, which the caller can tell apart from a result whose text is empty.
  if (resultBytes == 0) {
    return std::nullopt;
  }
  const Signature* sig = FindSignature(ordinal);
  if (sig == nullptr) {
    return ByWidth(Arg{result, resultBytes});
  }
  return PartText(sig->result, result, Context{std::nullopt, std::nullopt, {}, {}, names});
}

// ---- What the platform did ------------------------------------------------------------------

std::string InputText(std::string_view device, zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam,
                      zev::DWORD lParam, const Namer& names) {
  return Cat({"input ", device, " ", MessageName(msg), " (", WParamName(msg, wParam), ", ",
              Hex8(lParam), ") for ", names.Window(hwnd)});
}

std::string VerdictText(bool swallowed, zev::UINT msg, zev::HWND hwnd, const Namer& names) {
  return Cat(
      {swallowed ? "swallowed " : "passed on ", MessageName(msg), " for ", names.Window(hwnd)});
}

std::string ReceivedText(zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam, zev::DWORD lParam,
                         std::string_view how, const Namer& names) {
  return Cat({names.Window(hwnd), " received ", MessageName(msg), " (", WParamName(msg, wParam),
              ", ", Hex8(lParam), ") [", how, "]"});
}

std::string StartedText(std::string_view commandLine, zev::UINT show, zev::HTASK task,
                        const Namer& names) {
  return Cat(
      {"started ", Quoted(commandLine), " show ", ShowName(show), " as task ", names.Task(task)});
}

std::string TaskEndedText(zev::HTASK task, const Namer& names) {
  return Cat({"task ", names.Task(task), " ended"});
}

// Spells up to four positional fields: window, message, wParam, then lParam. An empty field prints
// as "*", so one that holds only a message gives "*, NAME, *, *" with that message's name.
std::string MessageFields(std::span<const std::optional<std::uint32_t>> fields,
                          const Namer& names) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string text = "*";
    if (const std::optional<std::uint32_t>& v = fields[i]) {
      // The wParam is named through the message in field 1; when that field is empty it prints as
      // a plain word.
      text = i == 0   ? names.Window(Low(*v))
             : i == 1 ? MessageName(Low(*v))
             : i == 2 ? (fields[1] ? WParamName(Low(*fields[1]), Low(*v)) : Hex4(*v))
                      : Hex8(*v);
    }
    out.append(i == 0 ? "" : ", ").append(text);
  }
  return out;
}

}  // namespace trace
