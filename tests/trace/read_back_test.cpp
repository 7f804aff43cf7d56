// What the timeline writes for a message, a hook code or a key, a session
// script reads back as the same number: a row can be copied into a script.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runner/script/names.h"
#include "trace/value_names.h"

namespace {

// Round-trips numbers through the trace naming functions and the runner's parsers. The first test
// sweeps all 16-bit messages, the signed 16-bit hook codes and virtual keys 1 to 0xFF; the second
// pins concrete spellings and the key forms that parse or are refused.
TEST(ReadBack, EveryMessageHookCodeAndKeyReadsBackAsItsNumber) {
  for (std::uint32_t msg = 0; msg <= 0xFFFF; ++msg) {
    const std::string name = trace::MessageName(msg);
    ASSERT_EQ(runner::ParseNumber(name), msg) << name;
  }
  // A counter wider than INT16 is needed: a 16-bit one could not pass 0x7FFF, so the loop would
  // not end.
  for (std::int32_t code = -0x8000; code <= 0x7FFF; ++code) {
    const std::string name = trace::HookCodeName(static_cast<zev::INT16>(code));
    ASSERT_EQ(runner::ParseNumber(name), code) << name;
  }
  for (zev::WORD vk = 1; vk <= 0xFF; ++vk) {
    const std::string name = trace::KeyName(vk);
    ASSERT_EQ(runner::ParseVirtualKey(name), vk) << name;
  }
}

TEST(ReadBack, NamesAreTheOnesScriptsUseAndAQuotedKeyIsOneCharacter) {
  const struct {
    std::string written;
    const char* name;
    std::int64_t value;
  } names[] = {
      {trace::MessageName(0x0201), "WM_LBUTTONDOWN", 0x0201},
      {trace::MessageName(0x0400), "WM_USER", 0x0400},
      {trace::MessageName(0x7FFF), "WM_USER+31743", 0x7FFF},
      {trace::HookCodeName(3), "HC_NOREMOVE", 3},
      {trace::HookTypeName(7), "WH_MOUSE", 7},
      {trace::ShowName(5), "SW_SHOW", 5},
  };
  // For 0x7FFF the offset is 32767 - 1024 = 31743, counted from WM_USER.
  for (const auto& n : names) {
    EXPECT_EQ(n.written, n.name);
    EXPECT_EQ(runner::ParseNumber(n.name), n.value) << n.name;
  }
  for (const char* key : {"A", "a", "'A'", "VK_RETURN", "0x41"}) {
    EXPECT_NE(runner::ParseVirtualKey(key), std::nullopt) << key;
  }
  // "'-'" does hold one quoted character, so length alone does not make a key.
  for (const char* key : {"'AB'", "''", "'a", "'-'"}) {
    EXPECT_EQ(runner::ParseVirtualKey(key), std::nullopt) << key;
  }
}

}  // namespace
