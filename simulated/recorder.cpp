#include "simulated/recorder.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace sim {
namespace {

std::string Hex4(DWORD v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(v & 0xFFFFU));
  return text;
}

std::string Hex8(DWORD v) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

std::string Signed16(DWORD v) { return std::to_string(static_cast<zev::INT16>(v & 0xFFFFU)); }

std::string ArgText(const Arg& a) { return a.bytes == 4 ? Hex8(a.value) : Hex4(a.value); }

// Concatenation without operator+ chains (which GCC 12 misjudges at -O2).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) {
    out.append(p);
  }
  return out;
}

std::string ExportName(WORD ordinal) {
  if (ordinal == 0) {
    return "LibEntry";
  }
  const zev::ExportEntry* e = zev::FindExport(ordinal);
  return e == nullptr ? Cat({"@", std::to_string(ordinal)}) : std::string(e->name);
}

std::string ShowName(WORD show) {
  return show == zev::SW_SHOW ? std::string("SW_SHOW") : std::to_string(show);
}

std::string ServiceText(const Record& r) {
  const std::string_view name = ServiceName(r.service);
  std::string call;
  std::string result;
  switch (r.service) {
    case Service::GetProcAddress:
      call = Cat({name, "(", Hex4(r.Arg16(0)), ", ", Quoted(r.text), ")"});
      result = FormatFarPtr(r.result);
      break;
    case Service::SetWindowsHookEx:
      call = Cat({name, "(", HookTypeName(static_cast<zev::INT16>(r.Arg16(0))), ", ",
                  FormatFarPtr(r.Arg32(1)), ", ", Hex4(r.Arg16(2)), ", ", Hex4(r.Arg16(3)), ")"});
      result = Hex8(r.result);
      break;
    case Service::UnhookWindowsHookEx:
      call = Cat({name, "(", Hex8(r.Arg32(0)), ")"});
      result = std::to_string(r.result);
      break;
    case Service::CallNextHookEx:
      call = Cat({name, "(", Hex8(r.Arg32(0)), ", ", Signed16(r.Arg32(1)), ", ", Hex4(r.Arg16(2)),
                  ", ", Hex8(r.Arg32(3)), ")"});
      result = Hex8(r.result);
      break;
    case Service::PostMessage:
      call = Cat({name, "(", Hex4(r.Arg16(0)), ", ", Hex4(r.Arg16(1)), ", ", Hex4(r.Arg16(2)), ", ",
                  Hex8(r.Arg32(3)), ")"});
      result = std::to_string(r.result);
      break;
    case Service::SendMessage:
      call = Cat({name, "(", Hex4(r.Arg16(0)), ", ", Hex4(r.Arg16(1)), ", ", Hex4(r.Arg16(2)), ", ",
                  FormatFarPtr(r.Arg32(3)), " ", Quoted(r.text), ")"});
      result = Hex8(r.result);
      break;
    case Service::GetParent:
    case Service::IsWindow:
      call = Cat({name, "(", Hex4(r.Arg16(0)), ")"});
      result = r.service == Service::IsWindow ? std::to_string(r.result) : Hex4(r.result);
      break;
    case Service::GetActiveWindow:
      call = Cat({name, "()"});
      result = Hex4(r.result);
      break;
    case Service::wsprintf:
      call = Cat({name, "(", Quoted(r.text), ", ", FormatFarPtr(r.Arg32(0)), ")"});
      result = Cat({std::to_string(static_cast<zev::INT16>(r.result)), " ", Quoted(r.output)});
      break;
    case Service::WinExec:
      call = Cat({name, "(", Quoted(r.text), ", ", ShowName(r.Arg16(0)), ")"});
      result = Hex4(r.result);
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
    return Cat({call, " -> ?"});
  }
  return Cat({call, " -> ", result, r.failed ? " [failed]" : ""});
}

std::string EventText(const Record& r) {
  const std::string message = MessageName(r.Arg16(1));
  const std::string params = Cat({"(", Hex4(r.Arg16(2)), ", ", Hex8(r.Arg32(3)), ")"});
  const std::string hwnd = Hex4(r.Arg16(0));
  switch (r.event) {
    case EventKind::Input:
      return Cat({"input ", r.text, " ", message, " ", params, " for ", hwnd});
    case EventKind::Swallowed:
      return Cat({"swallowed ", message, " for ", hwnd});
    case EventKind::PassedOn:
      return Cat({"passed on ", message, " for ", hwnd});
    case EventKind::Received:
      return Cat({hwnd, " received ", message, " ", params, " [", r.text, "]"});
    case EventKind::Started:
      return Cat({"started ", Quoted(r.text), " show ", std::to_string(r.Arg16(0)), " as task ",
                  Hex4(r.Arg16(1))});
    case EventKind::TaskEnded:
      return Cat({"task ", Hex4(r.task), " ended"});
    case EventKind::None:
      break;
  }
  return r.text;
}

}  // namespace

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

std::string Text(const Record& r) {
  switch (r.kind) {
    case RecordKind::Service:
      return ServiceText(r);
    case RecordKind::ExportEnter: {
      std::string text = Cat({"> ", ExportName(r.ordinal), "("});
      for (std::size_t i = 0; i < r.argCount; ++i) {
        text.append(i == 0 ? "" : ", ").append(ArgText(r.args[i]));
      }
      return text.append(")").append(r.caller == Caller::Windows ? " from Windows" : "");
    }
    case RecordKind::ExportLeave:
      if (r.resultBytes == 0) {
        return Cat({"< ", ExportName(r.ordinal)});
      }
      return Cat({"< ", ExportName(r.ordinal), " -> ",
                  r.resultBytes == 4 ? Hex8(r.result) : Hex4(r.result)});
    case RecordKind::Event:
      return EventText(r);
  }
  return {};
}

std::string TimelineLine(const Record& record) {
  std::string line(std::size_t{2} * record.depth, ' ');
  return line.append(Cat({"[task ", Hex4(record.task), "] ", Text(record)}));
}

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
  record.depth = depth_;
  records_.push_back(std::move(record));
  return records_.size() - 1;
}

void Recorder::AddRead(Read read) {
  if (!enabled_) {
    return;
  }
  read.at = records_.size();
  read.depth = depth_;
  reads_.push_back(read);
}

std::string_view ReadName(ReadKind kind) {
  return kind == ReadKind::ResolveFar ? "ResolveFar" : "MouseHookWindow";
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

std::string MessageName(zev::UINT msg) {
  struct Name {
    zev::UINT msg;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {zev::WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
      {zev::WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"},
      {zev::WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN"},
      {zev::WM_NCLBUTTONUP, "WM_NCLBUTTONUP"},
      {zev::WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK"},
      {zev::WM_NCRBUTTONDOWN, "WM_NCRBUTTONDOWN"},
      {zev::WM_NCRBUTTONUP, "WM_NCRBUTTONUP"},
      {zev::WM_NCRBUTTONDBLCLK, "WM_NCRBUTTONDBLCLK"},
      {zev::WM_NCMBUTTONDOWN, "WM_NCMBUTTONDOWN"},
      {zev::WM_NCMBUTTONUP, "WM_NCMBUTTONUP"},
      {zev::WM_NCMBUTTONDBLCLK, "WM_NCMBUTTONDBLCLK"},
      {zev::WM_MOUSEMOVE, "WM_MOUSEMOVE"},
      {zev::WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {zev::WM_LBUTTONUP, "WM_LBUTTONUP"},
      {zev::WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
      {zev::WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {zev::WM_RBUTTONUP, "WM_RBUTTONUP"},
      {zev::WM_RBUTTONDBLCLK, "WM_RBUTTONDBLCLK"},
      {zev::WM_MBUTTONDOWN, "WM_MBUTTONDOWN"},
      {zev::WM_MBUTTONUP, "WM_MBUTTONUP"},
      {zev::WM_MBUTTONDBLCLK, "WM_MBUTTONDBLCLK"},
      {zev::WM_KEYDOWN, "WM_KEYDOWN"},
      {zev::WM_KEYUP, "WM_KEYUP"},
      {zev::WM_CHAR, "WM_CHAR"},
  };
  for (const Name& n : kNames) {
    if (n.msg == msg) {
      return n.name;
    }
  }
  return Hex4(msg);
}

std::string Quoted(const std::string& text) {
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

}  // namespace sim
