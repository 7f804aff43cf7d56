#include "runner/script/names.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include "runner/script/suggest.h"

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

// What keyboards print on the keys that have a VK_ name of another word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kKeyCapNames = {{
    {"ENTER", "VK_RETURN"},
    {"ESC", "VK_ESCAPE"},
    {"DEL", "VK_DELETE"},
    {"BACKSPACE", "VK_BACK"},
    {"CTRL", "VK_CONTROL"},
    {"ALT", "VK_MENU"},
    {"SPACEBAR", "VK_SPACE"},
}};

// Every VK_ name, as the timeline prints them.
std::vector<std::string> VirtualKeyNames() {
  std::vector<std::string> names;
  for (zev::WORD vk = 1; vk <= 0xFF; ++vk) {
    if (std::string name = trace::KeyName(vk); name.starts_with("VK_")) {
      names.push_back(std::move(name));
    }
  }
  return names;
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

std::string SuggestKey(std::string_view word) {
  std::string bare;
  for (const char c : word) {
    bare.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (bare.starts_with("VK_")) {
    bare.erase(0, 3);
  }
  // Each name without its "VK_", and each key cap's word, for the name it is.
  static const std::vector<std::string> names = VirtualKeyNames();
  std::vector<std::string_view> words;
  std::vector<std::string_view> meant;
  for (const std::string& name : names) {
    words.push_back(std::string_view(name).substr(3));
    meant.push_back(name);
  }
  for (const auto& [cap, name] : kKeyCapNames) {
    words.push_back(cap);
    meant.push_back(name);
  }
  std::size_t best = words.size();
  std::size_t bestDistance = 3;  // within two edits, as every "did you mean"
  for (std::size_t i = 0; i < words.size() && bestDistance > 0; ++i) {
    const std::size_t d = BoundedDistance(bare, words[i], bestDistance - 1);
    if (d < bestDistance && d < words[i].size()) {
      bestDistance = d;
      best = i;
    }
  }
  return best == words.size() ? std::string() : " (did you mean " + Quote(meant[best]) + "?)";
}

}  // namespace runner
