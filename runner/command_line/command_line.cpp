/*
 * Turns arguments into a CommandLine, reads a script whole into memory, and buffers output on its
 * way to a file descriptor. Failures come back as text that is empty on success. Usage and
 * ParseCommandLine work from the same option table, so help and parsing stay in step. A descriptor
 * from OpenForWriting can be handed to an owning FdOutput, whose Finish must run before
 * destruction to write the last bytes and report errors.
 */
#include "runner/command_line/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace runner {
namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

std::string Usage() {
  std::string usage = "usage: zevezeru_run";
  std::string lines;
  for (const CommandLineOption& o : kCommandLineOptions) {
    std::string form(o.name);
    if (!o.value.empty()) {
      form.append(" ").append(o.value);
    }
    usage.append(" [").append(form).append("]");
    // Pads to at least 12 columns and keeps two spaces before the help: a form of 6 characters
    // grows to 12, one of 15 to 17.
    form.resize(std::max<std::size_t>(form.size() + 2, 12), ' ');
    lines.append("  ").append(form).append(o.help).append("\n");
  }
  usage.append(" SCRIPT\n");
  return usage + lines +
         "Exit status: 0 when every expectation held (and, with --on both, the platforms\n"
         "agree), 1 when one failed (or they differ), 2 when the script could not be read\n"
         "or run, or the output could not be written.\n";
}

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() > 1 && arg.front() == '-') {
      // Splits at the first equals sign, so a value may contain more of them. Without one, eq is
      // npos and the name is the whole argument.
      const std::size_t eq = arg.find('=');
      const std::string_view name = arg.substr(0, eq);
      const auto option = std::find_if(kCommandLineOptions.begin(), kCommandLineOptions.end(),
                                       [&](const CommandLineOption& o) { return o.name == name; });
      if (option == kCommandLineOptions.end()) {
        parsed.error = "unknown option '" + std::string(arg) + "'";
        return parsed;
      }
      std::string_view value;
      if (!option->value.empty()) {
        if (eq != std::string_view::npos) {
          value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        }
        // Catches an empty value after the equals sign, an empty next argument, and no next
        // argument at all.
        if (value.empty()) {
          parsed.error = "option " + std::string(name) + " needs " + std::string(option->value);
          return parsed;
        }
      } else if (eq != std::string_view::npos) {
        parsed.error = "option " + std::string(name) + " takes no value";
        return parsed;
      }
      option->set(line, value);
      continue;
    }
    if (!line.script.empty()) {
      parsed.error = "one script at a time: '" + line.script + "' and '" + std::string(arg) + "'";
      return parsed;
    }
    line.script = std::string(arg);
  }
  if (line.script.empty() && !line.help) {
    parsed.error = "no script named";
  }
  // Checked after the loop, so --on and --costs may come in either order. A bad --on value
  // replaces an earlier "no script named"; the --costs check yields to any error already set.
  if (line.on != "sim" && line.on != "wine" && line.on != "both") {
    parsed.error = "option --on takes sim, wine or both, not '" + line.on + "'";
  }
  if (line.costs && line.on == "sim" && parsed.error.empty()) {
    parsed.error = "option --costs says what a run on Wine cost: it needs --on wine or --on both";
  }
  return parsed;
}

FileText ReadFile(const std::string& path) {
  FileText out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error =
        errno == ENOENT ? std::string("no such file") : "cannot read the script: " + Reason(errno);
    return out;
  }
  struct stat info {};
  // A directory can be opened read-only, so it is turned away here, before the read loop.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    out.error = "cannot read the script: " + Reason(EISDIR);
    return out;
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      out.error = "cannot read the script: " + Reason(errno);
      // A failure midway discards what was read, so text never holds part of a script beside an
      // error.
      out.text.clear();
      break;
    }
    out.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// ---- Output -------------------------------------------------------------------------

FdOutput::FdOutput(int fd, bool owned) : fd_(fd), owned_(owned), buffer_(1 << 16) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutput::~FdOutput() {
  // Closes without draining; Finish sets fd_ to -1, which prevents a second close.
  if (owned_ && fd_ >= 0) {
    ::close(fd_);
  }
}

bool FdOutput::Drain() {
  const char* at = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  // One write may take only part: if 4 of 10 bytes go out, the next pass starts 4 further on with
  // 6 left. Once error_ is set, later drains write nothing and just empty the buffer.
  while (left > 0 && error_.empty()) {
    const ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero bytes taken counts as EIO, since retrying could loop forever.
    if (n <= 0) {
      error_ = Reason(n < 0 ? errno : EIO);
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());  // what failed is dropped
  return error_.empty();
}

FdOutput::int_type FdOutput::overflow(int_type c) {
  // Drain resets the buffer even on failure, so there is room for c below. A write error does not
  // show in the return value here; it stays in error_ for sync and Finish to report.
  Drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdOutput::sync() { return Drain() ? 0 : -1; }

bool FdOutput::Finish() {
  Drain();
  if (owned_ && fd_ >= 0) {
    // Closing can reveal a late write error; it is kept only if no earlier one was.
    if (::close(fd_) != 0 && error_.empty()) {
      error_ = Reason(errno);
    }
    fd_ = -1;
  }
  return error_.empty();
}

int OpenForWriting(const std::string& path, std::string& error) {
  // An existing file is emptied on opening, before any output is produced.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = Reason(errno);
  }
  return fd;
}

}  // namespace runner
