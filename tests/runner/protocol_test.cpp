// The lines between the runner and its task program under Wine carry texts as
// hex, so that every byte crosses unchanged, and refuse what is not hex.
#include <gtest/gtest.h>

#include <string>

#include "runner/wine/protocol.h"

namespace {

TEST(Protocol, EveryByteCrossesAsHex) {
  std::string all;
  for (int c = 0; c < 256; ++c) {
    all.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(zevtask::FromHex(zevtask::ToHex(all)), all);
  EXPECT_EQ(zevtask::ToHex("Hi' "), "x48692720");
  EXPECT_EQ(zevtask::FromHex("x"), "");
  for (const char* bad : {"", "48", "x4", "x4G", "x48 "}) {
    EXPECT_FALSE(zevtask::FromHex(bad)) << bad;
  }
}

TEST(Protocol, WordsAndNumbers) {
  EXPECT_EQ(zevtask::Words("! 12  recv 0x6C"),
            (std::vector<std::string_view>{"!", "12", "recv", "0x6C"}));
  EXPECT_EQ(zevtask::Number("0x6A5E0000"), 0x6A5E0000U);
  EXPECT_EQ(zevtask::Number("33"), 33U);
  for (const char* bad : {"", "0x", "12a", "-1", "0xG"}) {
    EXPECT_FALSE(zevtask::Number(bad)) << bad;
  }
}

}  // namespace
