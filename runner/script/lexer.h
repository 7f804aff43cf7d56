// Splitting one line of a session script into words.
//
// A line is a run of words separated by blanks; `#` outside a quoted string
// starts a comment. A word is a bare word (`app.main`, `0x0401`, `WM_USER+1`),
// a quoted string with C escapes ("Basics(1)", "a \"b\"", "\x00"), or an
// option `key=value` whose value is a bare word or a quoted string.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

struct Word {
  std::string text;  // the bare word, the string's characters, or the option's value
  std::string key;   // the option's key; empty for a plain word
  bool quoted = false;
  int column = 1;     // where the word (an option's value) starts, from 1
  int keyColumn = 1;  // where an option's key starts
};

struct LexError {
  std::string message;
  int column = 1;
};

// The words of `line`, or the first thing wrong with it.
struct LexedLine {
  std::vector<Word> words;
  std::optional<LexError> error;
  std::size_t codeEnd = 0;  // where the comment starts, or the line's length
};
LexedLine SplitLine(std::string_view line);

}  // namespace runner
