// Scripts of the sizes people reach: as many windows as the handles allow, a
// long chain of windows that ends, a hundred thousand pushes, a megabyte of
// names nobody declared. Each must be read and run to its end; how long they
// take is measured by hand (docs/performance.md), not asserted here.
#include <gtest/gtest.h>

#include <string>

#include "runner/script/parser.h"
#include "runner/simulated/session.h"

namespace {

runner::RunResult RunQuietly(const std::string& script) {
  const runner::ParseResult parsed = runner::ParseScript(script, "big.zs");
  EXPECT_TRUE(parsed.script) << parsed.errors.front();
  if (!parsed.script) {
    return {};
  }
  return runner::RunScript(*parsed.script, std::span<runner::RowSink* const>{});
}

TEST(Size, EveryWindowHandleTheSystemHasAndOneMore) {
  // Handles run from 0x0020 to 0xFFFC in steps of 4: 16,377 windows.
  constexpr int kHandles = (0xFFFC - 0x0020) / 4 + 1;
  std::string script = "task app\n";
  for (int i = 0; i < kHandles; ++i) {
    script += "window app.w" + std::to_string(i) + "\n";
  }
  runner::RunResult result = RunQuietly(script + "load app\nexpect state permissions 0\n");
  EXPECT_EQ(result.ExitCode(), 0) << (result.messages.empty() ? "" : result.messages.front());
  result = RunQuietly(script + "window app.more\n");
  ASSERT_EQ(result.messages.size(), 1U);
  EXPECT_EQ(result.messages.front(),
            "big.zs:" + std::to_string(kHandles + 2) + ": error: no window handle left");
}

TEST(Size, AChainOfWindowsEndsWithItsTask) {
  std::string script = "task app\nwindow app.w0\n";
  for (int i = 1; i < 2000; ++i) {
    script += "window app.w" + std::to_string(i) + " parent=app.w" + std::to_string(i - 1) + "\n";
  }
  const runner::ParseResult parsed =
      runner::ParseScript(script + "end app\nclick app.w1999\n", "big.zs");
  ASSERT_EQ(parsed.errors.size(), 1U);
  EXPECT_EQ(parsed.errors.front(),
            "big.zs:2003:7: error: window 'app.w1999' is gone since line 2002");
  EXPECT_EQ(RunQuietly(script + "end app\n").ExitCode(), 0);
}

TEST(Size, AHundredThousandPushesOneLineEachOrInALoop) {
  const std::string preamble = "task t\nwindow t.main\nload t\n";
  const std::string push = "call t TUTOR_PUSHPERMISSION t.main t.main WM_USER+1 0 0\n";
  std::string flat = preamble;
  for (int i = 0; i < 100000; ++i) {
    flat += push;
  }
  const std::string check = "expect state permissions 100000\n";
  EXPECT_EQ(RunQuietly(flat + check).ExitCode(), 0);
  EXPECT_EQ(RunQuietly(preamble + "repeat 100000\n" + push + "end\n" + check).ExitCode(), 0);
}

TEST(Size, AMegabyteOfUnknownNamesIsRefusedWithTwentyErrors) {
  std::string script = "task app\n";
  for (int i = 0; script.size() < 500000; ++i) {
    script += "window app.w" + std::to_string(i) + "\n";
  }
  for (int i = 0; script.size() < 1000000; ++i) {
    script += "click app.v" + std::to_string(i) + "\n";
  }
  const runner::ParseResult parsed = runner::ParseScript(script, "big.zs");
  EXPECT_FALSE(parsed.script);
  EXPECT_EQ(parsed.errors.size(), 20U);
}

}  // namespace
