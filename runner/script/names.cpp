#include "runner/script/names.h"

#include <charconv>

namespace runner {
namespace {

std::optional<std::int64_t> ParsePlain(std::string_view word) {
  bool negative = false;
  if (!word.empty() && word.front() == '-') {
    negative = true;
    word.remove_prefix(1);
  }
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  // The digits themselves carry no sign: "--5" and "0x-5" are not numbers.
  if (word.empty() || word.size() > 12 || word.front() == '-' || word.front() == '+') {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (ec != std::errc() || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<std::int64_t> ParseNumber(std::string_view word) {
  if (const auto plain = ParsePlain(word)) {
    return plain;
  }
  // NAME or NAME+n.
  const std::size_t plus = word.find('+');
  const std::optional<std::int64_t> base = trace::NumberNamed(word.substr(0, plus));
  if (!base || plus == std::string_view::npos) {
    return base;
  }
  const std::string_view rest = word.substr(plus + 1);
  const auto offset = ParsePlain(rest);
  if (!offset || rest.front() == '-') {
    return std::nullopt;
  }
  return *base + *offset;
}

std::optional<zev::WORD> ParseVirtualKey(std::string_view word) {
  // A letter or digit, bare or in single quotes as the timeline writes it.
  if (word.size() == 3 && word.front() == '\'' && word.back() == '\'') {
    word = word.substr(1, 1);
  }
  if (word.size() == 1) {
    const char c = word[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      return static_cast<zev::WORD>(c);
    }
    if (c >= 'a' && c <= 'z') {
      return static_cast<zev::WORD>(c - 'a' + 'A');
    }
  }
  std::optional<std::int64_t> value = trace::KeyNamed(word);
  if (!value) {
    value = ParsePlain(word);
  }
  if (!value || *value <= 0 || *value > 0xFF) {
    return std::nullopt;
  }
  return static_cast<zev::WORD>(*value);
}

}  // namespace runner
