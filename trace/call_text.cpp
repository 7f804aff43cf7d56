#include "trace/call_text.h"

#include <array>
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

std::string ByWidth(const Arg& a) { return a.bytes == 4 ? Hex8(a.value) : Hex4(a.value); }

std::string Signed16(zev::DWORD v) { return std::to_string(static_cast<zev::INT16>(v & 0xFFFFU)); }

zev::WORD Low(zev::DWORD v) { return static_cast<zev::WORD>(v & 0xFFFFU); }

// The argument, or 0 for one the call did not pass.
zev::DWORD At(std::span<const Arg> args, std::size_t i) {
  return i < args.size() ? args[i].value : 0;
}

std::string ShowName(zev::WORD show) {
  return show == zev::SW_SHOW ? std::string("SW_SHOW") : std::to_string(show);
}

struct Named {
  zev::UINT msg;
  std::string_view name;
};

constexpr std::array kMessageNames = {
    Named{zev::WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
    Named{zev::WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"},
    Named{zev::WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN"},
    Named{zev::WM_NCLBUTTONUP, "WM_NCLBUTTONUP"},
    Named{zev::WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK"},
    Named{zev::WM_NCRBUTTONDOWN, "WM_NCRBUTTONDOWN"},
    Named{zev::WM_NCRBUTTONUP, "WM_NCRBUTTONUP"},
    Named{zev::WM_NCRBUTTONDBLCLK, "WM_NCRBUTTONDBLCLK"},
    Named{zev::WM_NCMBUTTONDOWN, "WM_NCMBUTTONDOWN"},
    Named{zev::WM_NCMBUTTONUP, "WM_NCMBUTTONUP"},
    Named{zev::WM_NCMBUTTONDBLCLK, "WM_NCMBUTTONDBLCLK"},
    Named{zev::WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    Named{zev::WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
    Named{zev::WM_LBUTTONUP, "WM_LBUTTONUP"},
    Named{zev::WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
    Named{zev::WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
    Named{zev::WM_RBUTTONUP, "WM_RBUTTONUP"},
    Named{zev::WM_RBUTTONDBLCLK, "WM_RBUTTONDBLCLK"},
    Named{zev::WM_MBUTTONDOWN, "WM_MBUTTONDOWN"},
    Named{zev::WM_MBUTTONUP, "WM_MBUTTONUP"},
    Named{zev::WM_MBUTTONDBLCLK, "WM_MBUTTONDBLCLK"},
    Named{zev::WM_KEYDOWN, "WM_KEYDOWN"},
    Named{zev::WM_KEYUP, "WM_KEYUP"},
    Named{zev::WM_CHAR, "WM_CHAR"},
};

}  // namespace

// ---- Names --------------------------------------------------------------------

std::string Namer::Window(zev::HWND hwnd) const { return Hex4(hwnd); }
std::string Namer::Task(zev::HTASK task) const { return Hex4(task); }
std::string Namer::Instance(zev::HINSTANCE instance) const { return Hex4(instance); }
std::string Namer::Procedure(zev::FARPROC address) const { return FarPtr(address); }
std::string Namer::Hook(zev::HHOOK hhk) const { return Hex8(hhk); }
std::string Namer::Pointer(zev::FARPTR pointer) const { return Hex8(pointer); }

const Namer& PlainNames() {
  static const Namer plain;
  return plain;
}

// ---- Values -----------------------------------------------------------------------

std::string Hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFFU));
  return text;
}

std::string Hex8(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string FarPtr(zev::FARPTR pointer) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X:%04X", zev::SelectorOf(pointer), zev::OffsetOf(pointer));
  return text;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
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

std::string MessageName(zev::UINT msg) {
  for (const Named& n : kMessageNames) {
    if (n.msg == msg) {
      return std::string(n.name);
    }
  }
  return Hex4(msg);
}

std::string HookTypeName(zev::INT16 type) {
  if (type == zev::WH_MOUSE) {
    return "WH_MOUSE";
  }
  if (type == zev::WH_KEYBOARD) {
    return "WH_KEYBOARD";
  }
  return std::to_string(type);
}

std::string ExportName(zev::WORD ordinal) {
  if (ordinal == 0) {
    return "LibEntry";
  }
  const zev::ExportEntry* e = zev::FindExport(ordinal);
  return e == nullptr ? Cat({"@", std::to_string(ordinal)}) : std::string(e->name);
}

// ---- Windows calls --------------------------------------------------------------------

namespace {

std::string PartText(Part part, zev::DWORD value, std::string_view text, std::string_view output,
                     const Namer& names) {
  switch (part) {
    case Part::None:
      return {};
    case Part::Window:
      return names.Window(Low(value));
    case Part::Message:
    case Part::Word:
      return Hex4(value);
    case Part::Long:
      return Hex8(value);
    case Part::Decimal:
      return std::to_string(value);
    case Part::HookCode:
      return Signed16(value);
    case Part::HookType:
      return HookTypeName(static_cast<zev::INT16>(Low(value)));
    case Part::Hook:
      return names.Hook(value);
    case Part::Instance:
      return names.Instance(Low(value));
    case Part::Task:
      return names.Task(Low(value));
    case Part::Procedure:
      return names.Procedure(value);
    case Part::Show:
      return ShowName(Low(value));
    case Part::Text:
      return Quoted(text);
    case Part::FarPtr:
      return FarPtr(value);
    case Part::TextAt:
      return Cat({FarPtr(value), " ", Quoted(text)});
    case Part::Block:
      return Cat({"block ", std::to_string(value)});
    case Part::CountAndOutput:
      return Cat({Signed16(value), " ", Quoted(output)});
    case Part::BlockOrNull:
      return value == 0 ? std::string("null") : Cat({"block ", std::to_string(value)});
  }
  return {};
}

}  // namespace

std::string ServiceCall(Service service, std::span<const Arg> args, std::string_view text,
                        const Namer& names) {
  const ServiceSignature& sig = SignatureOf(service);
  std::string out = Cat({sim::ServiceName(service), "("});
  for (std::size_t i = 0; i < sig.count; ++i) {
    const std::int8_t from = sig.from[i];
    const zev::DWORD value = from == kFromText ? 0 : At(args, static_cast<std::size_t>(from));
    out.append(i == 0 ? "" : ", ").append(PartText(sig.parts[i], value, text, {}, names));
  }
  return out.append(")");
}

bool HasResult(Service service) { return SignatureOf(service).result != Part::None; }

std::string ServiceResult(Service service, zev::DWORD result, std::string_view output, bool failed,
                          bool returned, const Namer& names) {
  if (!returned) {
    return "?";
  }
  std::string text = PartText(SignatureOf(service).result, result, {}, output, names);
  return failed ? text.append(" [failed]") : text;
}

// ---- Export calls ---------------------------------------------------------------------------

std::string ExportCall(zev::WORD ordinal, std::span<const Arg> args, bool fromWindows,
                       const Namer& names) {
  const Signature* sig = ordinal == 0 ? nullptr : &SignatureOf(ordinal);
  std::string text = Cat({ExportName(ordinal), "("});
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    std::string arg = ByWidth(a);
    if (sig != nullptr && sig->ordinal == ordinal && i < sig->count) {
      switch (sig->params[i]) {
        case Param::Window:
          arg = names.Window(Low(a.value));
          break;
        case Param::Text:
        case Param::MouseHook:
          arg = names.Pointer(a.value);
          break;
        default:
          break;
      }
    }
    text.append(i == 0 ? "" : ", ").append(arg);
  }
  text.append(")");
  if (fromWindows) {
    text.append(" from Windows");
  }
  return text;
}

std::optional<std::string> ExportResult(zev::WORD ordinal, zev::DWORD result, zev::WORD resultBytes,
                                        const Namer& names) {
  if (resultBytes == 0) {
    return std::nullopt;
  }
  if (resultBytes == 4) {
    return Hex8(result);
  }
  // TUTOR_RUNLESSON returns the tutor's reply or the instance WinExec started.
  constexpr zev::WORD kRunLesson = 5;
  constexpr zev::DWORD kFirstInstance = 32;
  if (ordinal == kRunLesson && result >= kFirstInstance) {
    return names.Instance(Low(result));
  }
  return Hex4(result);
}

// ---- What the platform did ------------------------------------------------------------------

std::string InputText(std::string_view device, zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam,
                      zev::DWORD lParam, const Namer& names) {
  return Cat({"input ", device, " ", MessageName(msg), " (", Hex4(wParam), ", ", Hex8(lParam),
              ") for ", names.Window(hwnd)});
}

std::string VerdictText(bool swallowed, zev::UINT msg, zev::HWND hwnd, const Namer& names) {
  return Cat(
      {swallowed ? "swallowed " : "passed on ", MessageName(msg), " for ", names.Window(hwnd)});
}

std::string ReceivedText(zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam, zev::DWORD lParam,
                         std::string_view how, const Namer& names) {
  return Cat({names.Window(hwnd), " received ", MessageName(msg), " (", Hex4(wParam), ", ",
              Hex8(lParam), ") [", how, "]"});
}

std::string StartedText(std::string_view commandLine, zev::UINT show, zev::HTASK task,
                        const Namer& names) {
  return Cat({"started ", Quoted(commandLine), " show ", std::to_string(show), " as task ",
              names.Task(task)});
}

std::string TaskEndedText(zev::HTASK task, const Namer& names) {
  return Cat({"task ", names.Task(task), " ended"});
}

}  // namespace trace
