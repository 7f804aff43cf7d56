/*
 * Turns the words of a call command into real arguments and calls one export of the library with
 * them, reporting to the runner before and after. Call drives it: it loads the library if this
 * process lacks it, builds each argument's value, and hands the values to Invoke, which gives the
 * export's pointer its declared type and converts each value to fit. Buffers for texts and mouse
 * records last for one call, while bytes reached through far pointers go into areas_, which
 * outlives it. An argument that can't be built ends the call before any event is sent.
 */
#include "library.h"

#include "runner/wine/protocol.h"
#include "zevezeru.h"

namespace zevtask {
namespace {

// The type of each export's pointer, from the caller header's declarations.
template <typename F>
F As(FARPROC proc) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(proc));
}

}  // namespace

// Both halves are needed: module_ alone would go stale if the library left the process by some way
// other than Unload, and with it the addresses in procs_. Call then loads and binds afresh.
bool Library::Bound() const {
  return module_ != nullptr && GetModuleHandleA(kLibraryFile) != nullptr;
}

std::uintptr_t Library::Load() {
  HMODULE module = LoadLibraryA(kLibraryFile);
  if (module == nullptr) {
    return 0;
  }
  module_ = module;
  // Ordinals start at 1, so slot 0 stays null. MAKEINTRESOURCEA makes GetProcAddress look an
  // export up by number instead of by name.
  for (unsigned ordinal = 1; ordinal <= kExports; ++ordinal) {
    procs_[ordinal] = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  }
  return reinterpret_cast<std::uintptr_t>(module);
}

bool Library::Unload() {
  if (module_ == nullptr) {
    return false;
  }
  FreeLibrary(module_);
  // Windows counts the loads of a module, and each Load adds one. After two loads the first Unload
  // leaves the library mapped and module_ set; the second clears it.
  if (GetModuleHandleA(kLibraryFile) == nullptr) {
    module_ = nullptr;
  }
  return true;
}

std::uint32_t Library::Invoke(unsigned ordinal, const std::vector<std::uintptr_t>& v) {
  const FARPROC p = procs_[ordinal];
  // A missing argument reads as 0 and surplus ones are ignored, so the number of arguments is
  // never checked against the export.
  auto at = [&v](std::size_t i) { return i < v.size() ? v[i] : 0; };
  auto window = [&](std::size_t i) { return reinterpret_cast<HWND>(at(i)); };  // NOLINT
  auto text = [&](std::size_t i) { return reinterpret_cast<LPSTR>(at(i)); };   // NOLINT
  switch (ordinal) {
    case 1:
      return static_cast<std::uint32_t>(As<decltype(&TUTOR_PUSHPERMISSION)>(p)(
          window(0), window(1), static_cast<UINT>(at(2)), at(3), static_cast<LPARAM>(at(4))));
    case 2:
      return static_cast<std::uint32_t>(As<decltype(&TUTOR_POPPERMISSION)>(p)());
    case 3:
      As<decltype(&TUTOR_TERMINATE)>(p)();
      return 0;
    case 4:
      // The cast through int16_t restores the sign of a 16-bit code: 0xFFFF arrives as -1, not
      // 65535. The other exports that take an int need the same.
      return static_cast<std::uint32_t>(As<decltype(&HOOKMOUSEPROC)>(p)(
          static_cast<int>(static_cast<std::int16_t>(at(0))), at(1), static_cast<LPARAM>(at(2))));
    case 5:
      return As<decltype(&TUTOR_RUNLESSON)>(p)(text(0));
    case 6:
      As<decltype(&TUTOR_INITIALIZE)>(p)(window(0), static_cast<UINT>(at(1)), at(2));
      return 0;
    case 7:
      return static_cast<std::uint32_t>(As<decltype(&TUTOR_LOCKKEYS)>(p)(static_cast<BOOL>(at(0))));
    case 8:
      return static_cast<std::uint32_t>(
          As<decltype(&WEP)>(p)(static_cast<int>(static_cast<std::int16_t>(at(0)))));
    case 9:
      return static_cast<std::uint32_t>(As<decltype(&LIBMAIN)>(p)(
          reinterpret_cast<HINSTANCE>(at(0)),  // NOLINT(performance-no-int-to-ptr)
          static_cast<WORD>(at(1)), static_cast<WORD>(at(2)), text(3)));
    case 10:
      return static_cast<std::uint32_t>(As<decltype(&HOOKKEYPROC)>(p)(
          static_cast<int>(static_cast<std::int16_t>(at(0))), at(1), static_cast<LPARAM>(at(2))));
    default:
      return 0;
  }
}

bool Library::Call(unsigned ordinal, const std::vector<std::string_view>& args,
                   std::uint32_t& result) {
  // Cleared first, so that Differs speaks only of the latest call, even when that one is refused
  // for another reason.
  differs_.clear();
  if (ordinal < 1 || ordinal > kExports) {
    return false;
  }
  if (!Bound() && Load() == 0) {
    return false;
  }
  // What the arguments point to lives until the call has returned.
  std::vector<std::vector<char>> texts;
  std::vector<MOUSEHOOKSTRUCT> records;
  // values keeps the address of each record, so records must not reallocate while arguments are
  // added. An argument adds at most one record, which makes args.size() enough.
  records.reserve(args.size());
  texts.reserve(args.size());
  std::vector<std::uintptr_t> values;
  std::vector<std::uintptr_t> shown;  // as the caller wrote them: far pointers as such
  // The first text: a quoted one the runner sent, in a buffer or where it lay
  // on the simulated Windows.
  std::string_view first;
  for (const std::string_view arg : args) {
    const std::string_view kind = arg.substr(0, arg.find(':'));
    const std::string_view rest = arg.size() > 2 ? arg.substr(2) : std::string_view();
    if (kind == "z") {
      values.push_back(0);
      shown.push_back(0);
      continue;
    }
    if (kind == "p" || kind == "q") {
      // Splits N:S:xHEX at its first two colons. For "5:8:x41" they stand at 1 and 3, giving "5",
      // "8" and "x41". With fewer than two colons there is no size and no bytes, and the call is
      // refused.
      const std::size_t colon = rest.find(':');
      const std::size_t second =
          colon == std::string_view::npos ? colon : rest.find(':', colon + 1);
      const std::optional<std::uint64_t> pointer = Number(rest.substr(0, colon));
      const std::optional<std::uint64_t> size =
          second == std::string_view::npos ? std::nullopt
                                           : Number(rest.substr(colon + 1, second - colon - 1));
      const std::optional<std::string> bytes =
          second == std::string_view::npos ? std::nullopt : FromHex(rest.substr(second + 1));
      // What a far pointer reaches must be what this process's library left
      // there, where it put the bytes before. A quoted text always has some.
      std::string before;
      // An empty "q" is refused here because the length of first is taken as size minus one, which
      // would wrap around at zero. Only "p" asks for the earlier bytes, so only "p" can be refused
      // for a difference.
      char* at = pointer && size && bytes && (kind == "p" || !bytes->empty())
                     ? areas_.Place(static_cast<std::uint32_t>(*pointer),
                                    static_cast<std::uint32_t>(*size), *bytes,
                                    kind == "p" ? &before : nullptr)
                     : nullptr;
      if (at == nullptr) {
        return false;
      }
      if (!before.empty()) {
        differs_ = ToHex(before);
        return false;
      }
      // A null data pointer, not a zero length, means that no text was seen yet: an empty text
      // still counts as the first and is reported after the call.
      if (kind == "q" && first.data() == nullptr) {
        first = std::string_view(at, bytes->size() - 1);  // without its NUL
      }
      values.push_back(reinterpret_cast<std::uintptr_t>(at));
      shown.push_back(static_cast<std::uintptr_t>(*pointer));
      continue;
    }
    if (kind == "t") {
      const std::optional<std::string> bytes = FromHex(rest);
      if (!bytes) {
        return false;
      }
      texts.emplace_back(bytes->begin(), bytes->end());
      // The NUL goes in before any address is taken, since push_back may move the buffer. It also
      // gives an empty text a real address.
      texts.back().push_back('\0');
      if (first.data() == nullptr) {
        first = std::string_view(texts.back().data(), bytes->size());
      }
      values.push_back(reinterpret_cast<std::uintptr_t>(texts.back().data()));
      shown.push_back(values.back());
      continue;
    }
    const std::optional<std::uint64_t> n = Number(rest);
    if (!n) {
      return false;
    }
    if (kind == "w" || kind == "l") {
      values.push_back(static_cast<std::uintptr_t>(*n));
    } else if (kind == "i") {
      // The instance handle becomes the high word: 0x12 is passed, and reported, as 0x120000.
      values.push_back(static_cast<std::uintptr_t>(*n << 16U));
    } else if (kind == "m") {
      MOUSEHOOKSTRUCT record{};
      record.hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*n));  // NOLINT
      record.wHitTestCode = HTCLIENT;
      records.push_back(record);
      values.push_back(reinterpret_cast<std::uintptr_t>(&records.back()));
    } else {
      return false;
    }
    // Kinds that reach this point have filled values only; the reported value is then the passed
    // one.
    if (shown.size() < values.size()) {
      shown.push_back(values.back());
    }
  }
  std::string enter = Line(event::kEnter, {std::to_string(ordinal)});
  for (const std::uintptr_t v : shown) {
    enter.append(" ").append(Hex(v));
  }
  // Sent before the export runs, so that whatever is reported during the call falls between enter
  // and leave.
  link_.Event(enter);
  result = Invoke(ordinal, values);
  link_.Event(Line(event::kLeave, {std::to_string(ordinal), Hex(result)}));
  if (first.data() != nullptr) {
    // The caller's first text as the call left it, at its length before the call.
    link_.Event(Line(event::kText, {ToHex(first)}));
  }
  return true;
}

void Library::Initialize(HWND hwnd, UINT msg, WPARAM wParam) {
  std::uint32_t ignored = 0;
  const std::string window = std::string("w:").append(Hex(Cut(hwnd)));
  const std::string message = std::string("w:").append(Hex(msg));
  const std::string w = std::string("w:").append(Hex(wParam));
  Call(6, {window, message, w}, ignored);
}

}  // namespace zevtask
