/*
 * Formats command lines and starts simulated programs. RegisterProgram stores an entry function
 * under a normalised file name, and WinExec normalises the first word of its command line in the
 * same way to find it. A match gets a new task, a note in the list of started programs and an
 * event on the timeline; its entry function then runs to its end before WinExec returns.
 */
#include "simulated/exec.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "simulated/system.h"

namespace sim {

zev::INT16 Wsprintf(Memory& memory, char* buffer, const char* format, zev::LPSTR text) {
  constexpr std::size_t kLimit = 1024;
  // Built up here first, so an unsupported format throws before the caller's buffer is touched.
  std::string out;
  bool usedText = false;
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      out += *f;
    } else if (f[1] == '%') {
      out += '%';
      // Steps over the second character of the pair; the loop steps over the first.
      ++f;
    } else if (f[1] == 's' && !usedText) {
      out += memory.ReadString(text);
      usedText = true;
      ++f;
    } else {
      throw std::invalid_argument(std::string("wsprintf: unsupported format ") + format);
    }
  }
  // Longer output is cut to 1023 characters, which leaves room for the NUL.
  if (out.size() >= kLimit) {
    out.resize(kLimit - 1);
  }
  out.copy(buffer, out.size());
  buffer[out.size()] = '\0';
  return static_cast<zev::INT16>(out.size());
}

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// The program a command line names: its first word, without a directory,
// with ".EXE" when it has no extension of its own.
std::string ProgramFileName(std::string_view word) {
  // The directory goes first, so a dot in it does not count as an extension: "C:\my.dir\edit"
  // becomes "EDIT.EXE".
  const std::size_t slash = word.find_last_of("\\/:");
  if (slash != std::string_view::npos) {
    word.remove_prefix(slash + 1);
  }
  std::string name = Upper(word);
  if (name.find('.') == std::string::npos) {
    name.append(".EXE");
  }
  return name;
}

}  // namespace

void System::RegisterProgram(std::string_view fileName, ProgramEntry entry) {
  programs_.push_back(Program{ProgramFileName(fileName), std::move(entry)});
}

zev::UINT System::WinExec(const char* commandLine, zev::UINT show) {
  const std::string_view line(commandLine);
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    return kExecFileNotFound;
  }
  const std::size_t end = std::min(line.find(' ', start), line.size());
  const std::string fileName = ProgramFileName(line.substr(start, end - start));
  // When a name is registered twice, the earlier program is the one found.
  const auto program = std::find_if(programs_.begin(), programs_.end(),
                                    [&](const Program& p) { return p.fileName == fileName; });
  if (program == programs_.end()) {
    return kExecFileNotFound;
  }
  const ProgramEntry entry = program->entry;  // the entry may register programs

  Task& task = CreateTask(fileName.substr(0, fileName.find('.')));
  task.SetCommandLine(std::string(line));
  const FARPTR whole = task.PutString(line);
  // For "EDIT  a.txt" end is 4 and args is 6. Without arguments the search finds nothing and args
  // becomes the length of the line, so the entry gets a pointer to its end.
  const std::size_t args = std::min(line.find_first_not_of(' ', end), line.size());
  started_.push_back(StartedProgram{fileName, std::string(line), show, task.handle()});
  Record r;
  r.kind = RecordKind::Event;
  r.event = EventKind::Started;
  r.task = task.handle();
  r.argCount = 2;
  r.args = {Word{show}, Word{task.handle()}};
  r.text = std::string(line);
  recorder_.Add(std::move(r));

  recorder_.Deeper();
  // Restores the depth even when the entry throws.
  struct Back {
    Recorder& r;
    ~Back() { r.Shallower(); }
  } back{recorder_};
  // A program registered without an entry still gets its task and its event.
  if (entry) {
    RunningIn running(task);
    entry(task, whole + static_cast<WORD>(args), show);
  }
  return task.instance();
}

}  // namespace sim
