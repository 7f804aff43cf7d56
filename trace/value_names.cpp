#include "trace/value_names.h"

#include <cstdio>

namespace trace {
namespace {

// The entry of `table` that `match` picks, or nullptr.
template <std::size_t N, typename Match>
const NamedValue* Find(const std::array<NamedValue, N>& table, Match match) {
  for (const NamedValue& n : table) {
    if (match(n)) {
      return &n;
    }
  }
  return nullptr;
}

template <std::size_t N>
const NamedValue* ByName(const std::array<NamedValue, N>& table, std::string_view name) {
  return Find(table, [&](const NamedValue& n) { return n.name == name; });
}

template <std::size_t N>
const NamedValue* ByValue(const std::array<NamedValue, N>& table, std::int32_t value) {
  return Find(table, [&](const NamedValue& n) { return n.value == value; });
}

// The name among kOtherNames with `prefix` for `value`, or the value in decimal.
std::string OtherName(std::string_view prefix, std::int32_t value) {
  const NamedValue* n = Find(kOtherNames, [&](const NamedValue& e) {
    return e.value == value && e.name.starts_with(prefix);
  });
  return n == nullptr ? std::to_string(value) : std::string(n->name);
}

bool IsLetterOrDigit(zev::WORD vk) { return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'); }

}  // namespace

std::optional<std::int32_t> NumberNamed(std::string_view name) {
  const NamedValue* n = ByName(kMessageNames, name);
  if (n == nullptr) {
    n = ByName(kOtherNames, name);
  }
  return n == nullptr ? std::nullopt : std::optional(n->value);
}

std::optional<zev::WORD> KeyNamed(std::string_view name) {
  const NamedValue* n = ByName(kVirtualKeyNames, name);
  return n == nullptr ? std::nullopt : std::optional(static_cast<zev::WORD>(n->value));
}

std::string Hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFFU));
  return text;
}

std::string Hex8(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string MessageName(zev::UINT msg) {
  if (const NamedValue* n = ByValue(kMessageNames, msg)) {
    return std::string(n->name);
  }
  if (msg >= kWmUser && msg <= kLastUserMessage) {
    return msg == kWmUser ? std::string("WM_USER") : "WM_USER+" + std::to_string(msg - kWmUser);
  }
  return Hex4(msg);
}

std::string HookCodeName(zev::INT16 code) { return OtherName("HC_", code); }

std::string HookTypeName(zev::INT16 type) { return OtherName("WH_", type); }

std::string ShowName(zev::UINT show) { return OtherName("SW_", static_cast<std::int32_t>(show)); }

std::string KeyName(zev::WORD vk) {
  if (IsLetterOrDigit(vk)) {
    return std::string{'\'', static_cast<char>(vk), '\''};
  }
  if (const NamedValue* n = ByValue(kVirtualKeyNames, vk)) {
    return std::string(n->name);
  }
  return Hex4(vk);
}

std::string WParamName(zev::UINT msg, zev::WPARAM wParam) {
  const bool key = msg == zev::WM_KEYDOWN || msg == zev::WM_KEYUP || msg == zev::WM_SYSKEYDOWN ||
                   msg == zev::WM_SYSKEYUP;
  return key ? KeyName(wParam) : Hex4(wParam);
}

}  // namespace trace
