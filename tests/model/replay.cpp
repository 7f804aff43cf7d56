/*
 * Runs a model of the library through recorded invocations and reports where the two part. Run
 * opens a frame with the recorded services, allocations and frees and invokes the model, whose
 * platform calls come back through the methods here. Answer matches them in recorded order and
 * returns the recorded results, so the model meets the same platform as the library did. Exports
 * nested in a recorded service are replayed while the model's own call is being answered, each in
 * a new frame on top. Once a frame has diverged, its later service calls get 0 and are no longer
 * compared.
 */
#include "tests/model/replay.h"

#include <string>

namespace model {
namespace {

// Keeps the sign bits, so -1 becomes 0xFFFFFFFF, where Bits16 gives 0xFFFF for a 16-bit argument.
DWORD Bits(std::int32_t value) { return static_cast<DWORD>(value); }
DWORD Bits16(std::int32_t value) { return static_cast<DWORD>(value) & 0xFFFFU; }

// For these exports the recorded result means nothing, so RunWithin does not compare it.
bool ReturnsNothing(const std::string& name) {
  return name == "TUTOR_TERMINATE" || name == "TUTOR_INITIALIZE";
}

Event Call(std::string name, std::vector<DWORD> args, std::string_view text = {}) {
  Event e;
  e.kind = EventKind::Service;
  e.name = std::move(name);
  e.args = std::move(args);
  e.text = std::string(text);
  return e;
}

// "Name(args)" without a result: what the model asked for.
std::string Asked(const Event& call) {
  // Cuts at the last arrow, so that one within the call's text does not end it early.
  std::string d = Describe(call);
  return d.substr(0, d.rfind(" -> "));
}

// For "abc" against "abd" this names byte 2 with 99 and 100. Where one is the start of the other,
// the shorter shows "end".
std::string FirstDifference(std::string_view library, std::string_view model) {
  std::size_t i = 0;
  while (i < library.size() && i < model.size() && library[i] == model[i]) {
    ++i;
  }
  auto byteAt = [](std::string_view s, std::size_t at) {
    return at < s.size() ? std::to_string(static_cast<unsigned char>(s[at])) : std::string("end");
  };
  return "first difference at byte " + std::to_string(i) + ": library left " + byteAt(library, i) +
         ", model " + byteAt(model, i);
}

}  // namespace

// The flag silences later service comparisons in this frame only; frames below it go on.
void Replay::Diverge(Frame& frame, const std::string& what) {
  frame.diverged = true;
  divergences_.push_back(frame.path + ": " + what);
}

void Replay::Run(const Event& invocation) { RunWithin(invocation, ""); }

void Replay::RunWithin(const Event& invocation, const std::string& within) {
  const std::string path =
      within.empty() ? Describe(invocation) : within + " > " + Describe(invocation);
  Frame& frame = frames_.emplace_back();
  // The frame points into the recorded tree, which must stay alive and unchanged during the
  // replay.
  frame.invocation = &invocation;
  frame.path = path;
  for (const Event& e : invocation.inner) {
    // Allocations and frees are kept apart from the services, so their order relative to these is
    // not compared. For allocations the recorded success or failure is kept, for frees only the
    // number.
    if (e.name == "AllocShared") {
      frame.allocations.push_back(e.result != 0);
    } else if (e.name == "FreeShared") {
      ++frame.libraryFrees;
    } else {
      frame.services.push_back(&e);
    }
  }
  ++invocationsReplayed_;

  // Every platform call the model makes happens inside this call. Without a library the result is
  // empty and is reported as a missing export.
  const std::optional<DWORD> result =
      library_ == nullptr ? std::nullopt : library_->Invoke(invocation.name, invocation.args);
  if (!result.has_value()) {
    Diverge(frame, "the model has no such export with these arguments");
  } else if (!frame.diverged) {
    if (!ReturnsNothing(invocation.name) && *result != invocation.result) {
      Diverge(frame, "library returned " + Hex(invocation.result) + ", model " + Hex(*result));
    }
    // The model stopped early: all its calls matched, but the library made more.
    for (std::size_t i = frame.nextService; i < frame.services.size(); ++i) {
      Diverge(frame, "call " + std::to_string(i + 1) + ": library made " +
                         Describe(*frame.services[i]) + ", model made none");
    }
    // Only too few allocations show here; one too many has already made AllocShared diverge.
    if (frame.nextAllocation != frame.allocations.size()) {
      Diverge(frame, "library allocated " + std::to_string(frame.allocations.size()) +
                         " times, model " + std::to_string(frame.nextAllocation));
    }
    if (frame.libraryFrees != frame.modelFrees) {
      Diverge(frame, "library freed " + std::to_string(frame.libraryFrees) + " blocks, model " +
                         std::to_string(frame.modelFrees));
    }
  }
  frames_.pop_back();
}

// Gives the recorded result if the call is the next one recorded, otherwise 0. `matched` is set
// only on a match, so callers can tell a recorded 0 from a failed comparison.
DWORD Replay::Answer(Event call, const Event** matched) {
  if (frames_.empty()) {
    divergences_.push_back("the model called " + Asked(call) + " outside any invocation");
    return 0;
  }
  Frame& frame = frames_.back();
  // After the first difference the rest would only be its consequences.
  if (frame.diverged) {
    return 0;
  }
  ++servicesCompared_;
  const std::size_t row = frame.nextService + 1;
  if (frame.nextService >= frame.services.size()) {
    Diverge(frame,
            "call " + std::to_string(row) + ": model made " + Asked(call) + ", library made none");
    return 0;
  }
  // What the call asked for is compared, not how it ended; the recorded result is the answer to
  // the model.
  const Event& recorded = *frame.services[frame.nextService];
  if (recorded.name != call.name || recorded.args != call.args || recorded.text != call.text) {
    Diverge(frame, "call " + std::to_string(row) + ": library made " + Describe(recorded) +
                       ", model made " + Asked(call));
    return 0;
  }
  ++frame.nextService;
  if (matched != nullptr) {
    *matched = &recorded;
  }
  // `frame` stays valid: frames_ is a deque and only grows past it here.
  const std::string path = frame.path + " > " + Describe(recorded);
  // Done before the result is returned, so nested exports change the model's state at the same
  // point as they changed the library's.
  for (const Event& nested : recorded.inner) {
    if (nested.kind == EventKind::Export) {
      RunWithin(nested, path);
    } else {
      divergences_.push_back(path + ": library called " + Describe(nested) + " outside any export");
    }
  }
  return recorded.result;
}

FARPROC Replay::GetProcAddress(HINSTANCE instance, std::string_view name) {
  return Answer(Call("GetProcAddress", {instance}, name));
}

HHOOK Replay::SetWindowsHookEx(INT16 idHook, FARPROC proc, HINSTANCE instance, HTASK task) {
  return Answer(
      Call("SetWindowsHookEx", {Bits16(idHook), static_cast<DWORD>(proc), instance, task}));
}

BOOL Replay::UnhookWindowsHookEx(HHOOK hook) {
  return static_cast<BOOL>(Answer(Call("UnhookWindowsHookEx", {hook})) & 0xFFFFU);
}

LRESULT Replay::CallNextHookEx(HHOOK hook, INT16 code, WPARAM wParam, LPARAM lParam) {
  return static_cast<LRESULT>(
      Answer(Call("CallNextHookEx", {hook, Bits16(code), wParam, Bits(lParam)})));
}

BOOL Replay::PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return static_cast<BOOL>(Answer(Call("PostMessage", {hwnd, msg, wParam, Bits(lParam)})) &
                           0xFFFFU);
}

// The recording holds the text the receiver sees at the pointer.
LRESULT Replay::SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Set by CallerMemoryRewritten, which the model must call first; without it the text is empty
  // and will not match a recorded lesson.
  const std::string lesson = frames_.empty() ? std::string() : frames_.back().lesson;
  return static_cast<LRESULT>(
      Answer(Call("SendMessage", {hwnd, msg, wParam, Bits(lParam)}, lesson)));
}

HWND Replay::GetParent(HWND hwnd) {
  return static_cast<HWND>(Answer(Call("GetParent", {hwnd})) & 0xFFFFU);
}

HWND Replay::GetActiveWindow() {
  return static_cast<HWND>(Answer(Call("GetActiveWindow", {})) & 0xFFFFU);
}

BOOL Replay::IsWindow(HWND hwnd) {
  return static_cast<BOOL>(Answer(Call("IsWindow", {hwnd})) & 0xFFFFU);
}

// The model says what the buffer should hold; a wsprintf that did not fail
// must have written exactly that. The caller goes on with what was written.
INT16 Replay::wsprintf(std::string_view format, LPSTR text, std::string& buffer) {
  const Event* recorded = nullptr;
  const auto count = static_cast<INT16>(
      Answer(Call("wsprintf", {static_cast<DWORD>(text)}, format), &recorded) & 0xFFFFU);
  // No match means there is no recorded output to go on with, so the buffer is emptied.
  if (recorded == nullptr) {
    buffer.clear();
    return count;
  }
  if (!recorded->failed && recorded->output != buffer && !frames_.empty()) {
    Diverge(frames_.back(),
            "wsprintf wrote \"" + recorded->output + "\", the model expected \"" + buffer + "\"");
  }
  // Taken over after a failure or a difference too, so the model continues from the bytes the
  // library had.
  buffer = recorded->output;
  return count;
}

UINT Replay::WinExec(std::string_view commandLine, UINT show) {
  return static_cast<UINT>(Answer(Call("WinExec", {show}, commandLine)) & 0xFFFFU);
}

BOOL Replay::LocalInit(WORD dataSegment, WORD bytes) {
  return static_cast<BOOL>(Answer(Call("LocalInit", {dataSegment, bytes})) & 0xFFFFU);
}

bool Replay::AllocShared(std::size_t /*bytes*/) {
  // While this is set, allocations succeed without a frame and neither they nor frees are counted.
  if (granting_) {
    return true;
  }
  if (frames_.empty()) {
    divergences_.push_back("the model allocated outside any invocation");
    return false;
  }
  Frame& frame = frames_.back();
  if (frame.nextAllocation >= frame.allocations.size()) {
    if (!frame.diverged) {
      Diverge(frame, "model allocated more often than the library's " +
                         std::to_string(frame.allocations.size()) + " times");
    }
    return false;
  }
  // Recorded failures are handed out in their turn as well, so the model runs out of memory where
  // the library did.
  return frame.allocations[frame.nextAllocation++];
}

void Replay::FreeShared() {
  if (!granting_ && !frames_.empty()) {
    ++frames_.back().modelFrees;
  }
}

// The model's reads of a task's memory are compared, as services are, with
// the library's reads in the same place; the bytes come from what the driver
// saw at the call, not from the library's read.
std::optional<std::string> Replay::CallerMemory(LPSTR text) {
  // The result is dropped, as the call serves only to compare the read's place and pointer.
  Answer(Call("ResolveFar", {static_cast<DWORD>(text)}));
  if (frames_.empty()) {
    return std::nullopt;
  }
  return frames_.back().invocation->memoryAtEntry;
}

void Replay::CallerMemoryRewritten(LPSTR /*text*/, std::string_view bytes) {
  if (frames_.empty()) {
    return;
  }
  Frame& frame = frames_.back();
  // Stored before the early returns, because SendMessage needs the text even where there is no
  // memory to compare.
  frame.lesson = std::string(bytes.substr(0, bytes.find('\0')));
  const Event& invocation = *frame.invocation;
  if (!invocation.memoryAtEnd.has_value() || frame.diverged) {
    return;
  }
  // What ran during a service of this call (the tutor) may have changed the
  // memory after the text's end; compare the text itself then.
  bool othersRan = false;
  // A service with events inside it let other code run before it returned.
  for (const Event& e : invocation.inner) {
    othersRan = othersRan || !e.inner.empty();
  }
  std::string_view library = *invocation.memoryAtEnd;
  std::string_view model = bytes;
  if (othersRan && invocation.memoryAtEntry.has_value()) {
    const std::size_t end = invocation.memoryAtEntry->find('\0');
    // The terminator is included: with its NUL at offset 5, a text is compared over 6 bytes.
    library = library.substr(0, end + 1);
    model = model.substr(0, end + 1);
  }
  if (library != model) {
    Diverge(frame,
            "the caller's memory after the rewrites differs, " + FirstDifference(library, model));
  }
}

std::optional<HWND> Replay::MouseHookWindow(LPARAM lParam) {
  // As in CallerMemory, the read is compared and the value comes from the recorded invocation; it
  // is empty if the record could not be read.
  Answer(Call("MouseHookWindow", {Bits(lParam)}));
  if (frames_.empty()) {
    return std::nullopt;
  }
  return frames_.back().invocation->mouseHookWindow;
}

}  // namespace model
