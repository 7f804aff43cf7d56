// Reading a session script. The whole script is read and checked before any
// of it runs: a script with an error runs nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/script/script.h"

namespace runner {

struct ParseResult {
  std::optional<Script> script;     // when there was no error
  std::vector<std::string> errors;  // "file:line:column: error: what is wrong", in line order
};

// `file` names the script in messages.
ParseResult ParseScript(std::string_view text, std::string file);

}  // namespace runner
