/*
 * Splits a line in one pass from left to right, with a single cursor, pos_, that the scanning
 * methods share and move forward. Run skips blanks and hands each word to ScanWord, which tells
 * bare words, strings and options apart and leaves quoted text to ScanString. The first failure
 * ends the pass: Fail keeps its message and column in error_, and its false travels back up to
 * Run, which returns the error beside the words already read.
 */
#include "runner/script/lexer.h"

namespace runner {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Gives -1 for a character that is no hex digit, which ScanString tests for; 'b' gives 'b' - 'a' +
// 10 = 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

class Scanner {
 public:
  explicit Scanner(std::string_view line) : line_(line) {}

  LexedLine Run() {
    LexedLine out;
    while (true) {
      while (pos_ < line_.size() && IsBlank(line_[pos_])) {
        ++pos_;
      }
      // The cursor stands at the start of a word here, so '#' starts a comment; inside a bare word
      // ScanWord refuses it. codeEnd is set on this path alone and stays 0 when the line has an
      // error.
      if (pos_ == line_.size() || line_[pos_] == '#') {
        out.codeEnd = pos_;
        return out;
      }
      Word word;
      word.column = Column();
      if (!ScanWord(word)) {
        out.error = error_;
        return out;
      }
      out.words.push_back(std::move(word));
    }
  }

 private:
  int Column() const { return static_cast<int>(pos_) + 1; }

  // `at` is an offset from 0, stored as a column from 1. The result is false so that a caller can
  // report and leave in one statement.
  bool Fail(std::string message, std::size_t at) {
    error_ = LexError{std::move(message), static_cast<int>(at) + 1};
    return false;
  }

  bool AtWordEnd() const { return pos_ == line_.size() || IsBlank(line_[pos_]); }

  bool ScanWord(Word& word) {
    if (line_[pos_] == '"') {
      word.quoted = true;
      return ScanString(word.text) && EndAfterString();
    }
    const std::size_t start = pos_;
    while (!AtWordEnd() && line_[pos_] != '"' && line_[pos_] != '=' && line_[pos_] != '#') {
      ++pos_;
    }
    word.text = std::string(line_.substr(start, pos_ - start));
    if (pos_ < line_.size() && line_[pos_] == '#') {
      return Fail("'#' inside a word (a comment starts after a blank)", pos_);
    }
    if (pos_ < line_.size() && line_[pos_] == '"') {
      return Fail("a quoted string must stand apart from the word before it", pos_);
    }
    if (pos_ == line_.size() || line_[pos_] != '=') {
      return true;
    }
    // An option: key=value.
    if (word.text.empty()) {
      return Fail("'=' without a name before it", pos_);
    }
    // What was read so far turns out to be the key. Its column moves to keyColumn, and column is
    // set again to where the value starts.
    word.key = std::move(word.text);
    word.text.clear();
    word.keyColumn = word.column;
    ++pos_;
    word.column = Column();
    // The value must touch the '=': `key= 5` fails here, and the error points at the '=' itself.
    if (AtWordEnd()) {
      return Fail("option '" + word.key + "=' has no value", pos_ - 1);
    }
    if (line_[pos_] == '"') {
      word.quoted = true;
      return ScanString(word.text) && EndAfterString();
    }
    const std::size_t value = pos_;
    while (!AtWordEnd() && line_[pos_] != '"' && line_[pos_] != '#') {
      if (line_[pos_] == '=') {
        return Fail("a second '=' in option '" + word.key + "'", pos_);
      }
      ++pos_;
    }
    if (pos_ < line_.size() && !IsBlank(line_[pos_])) {
      return Fail("unexpected '" + std::string(1, line_[pos_]) + "' in option '" + word.key + "'",
                  pos_);
    }
    word.text = std::string(line_.substr(value, pos_ - value));
    return true;
  }

  bool EndAfterString() {
    if (!AtWordEnd() && line_[pos_] != '#') {
      return Fail("a quoted string must be followed by a blank", pos_);
    }
    return true;
  }

  // From the opening quote to after the closing one.
  bool ScanString(std::string& text) {
    const std::size_t open = pos_++;
    while (pos_ < line_.size()) {
      const char c = line_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') {
        text += c;
        ++pos_;
        continue;
      }
      // A backslash that ends the line has no character to escape, so the string is reported as
      // unterminated, at its opening quote.
      if (pos_ + 1 == line_.size()) {
        break;
      }
      const char e = line_[pos_ + 1];
      switch (e) {
        case '"':
        case '\\':
          text += e;
          break;
        case 'n':
          text += '\n';
          break;
        case 't':
          text += '\t';
          break;
        case 'x': {
          const int hi = pos_ + 2 < line_.size() ? HexDigit(line_[pos_ + 2]) : -1;
          const int lo = pos_ + 3 < line_.size() ? HexDigit(line_[pos_ + 3]) : -1;
          if (hi < 0 || lo < 0) {
            return Fail("'\\x' needs two hex digits", pos_);
          }
          text += static_cast<char>(hi * 16 + lo);
          // Skips the two digits; the step after the switch skips the backslash and the 'x'.
          // "\x41" appends 4 * 16 + 1 = 65 and moves the cursor by 4.
          pos_ += 2;
          break;
        }
        default:
          return Fail("unknown escape '\\" + std::string(1, e) + "' (use \\\" \\\\ \\n \\t \\xHH)",
                      pos_);
      }
      pos_ += 2;
    }
    return Fail("unterminated string", open);
  }

  std::string_view line_;
  std::size_t pos_ = 0;
  LexError error_;
};

}  // namespace

LexedLine SplitLine(std::string_view line) { return Scanner(line).Run(); }

}  // namespace runner
