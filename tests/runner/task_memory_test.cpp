// Where a script's texts lie on the simulated Windows, as a run there writes
// it down for a run on Wine: each quoted text where it was placed, each raw
// far pointer with the bytes it reached as its call started (what earlier
// calls left there included), and the pointers that reach nothing, which a
// run on Wine refuses where they stand.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner/script/parser.h"
#include "runner/simulated/session.h"
#include "runner/wine/sim_only.h"

namespace {

// Lines 1 and 2: the task's data segment is 0x0037.
constexpr const char* kPreamble =
    "task app\n"
    "load app\n";

struct Ran {
  std::string text;
  std::optional<runner::Script> script;
  runner::TaskMemory memory;
};

Ran RunLines(const std::string& lines) {
  Ran ran{std::string(kPreamble) + lines, std::nullopt, {}};
  runner::ParseResult parsed = runner::ParseScript(ran.text, "s.zs");
  EXPECT_TRUE(parsed.script) << (parsed.errors.empty() ? "" : parsed.errors.front());
  if (parsed.script) {
    ran.script = std::move(parsed.script);
    runner::RunOptions options;
    options.memory = &ran.memory;
    std::ostringstream timeline;
    runner::RunScript(*ran.script, timeline, options);
  }
  return ran;
}

TEST(TaskMemory, EachTextOfACallIsWrittenDownWithWhatItReachedAsTheCallStarted) {
  const Ran ran = RunLines(
      "call app TUTOR_RUNLESSON \"Hi! (x)\"\n"    // 3: placed, then rewritten in place
      "call app TUTOR_RUNLESSON 0x0037:0010\n"    // 4: the rewrite, to its first NUL
      "call app TUTOR_RUNLESSON 0x00370012\n"     // 5: the other spelling, inside the text
      "call app LIBMAIN 0 0 0 0x0037:0015\n"      // 6: past the rewrite's NUL: the rest
      "call app TUTOR_RUNLESSON 0x00990010\n"     // 7: a selector never handed out
      "call app TUTOR_RUNLESSON 0x0037:4000\n");  // 8: the end of the 16 KiB segment
  struct Want {
    int line;
    std::size_t arg;
    bool quoted;
    std::uint32_t pointer;
    bool readable;
    std::string bytes;
  };
  const std::vector<Want> want = {
      {3, 0, true, 0x00370010, true, std::string("Hi! (x)\0", 8)},
      {4, 0, false, 0x00370010, true, std::string("Hi' \0", 5)},
      {5, 0, false, 0x00370012, true, std::string("' \0", 3)},
      {6, 3, false, 0x00370015, true, std::string("x)\0", 3)},
      {7, 0, false, 0x00990010, false, ""},
      {8, 0, false, 0x00374000, false, ""},
  };
  ASSERT_EQ(ran.memory.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const runner::FarBytes& got = ran.memory[i];
    EXPECT_EQ(got.line, want[i].line);
    EXPECT_EQ(got.arg, want[i].arg) << "line " << got.line;
    EXPECT_EQ(got.quoted, want[i].quoted) << "line " << got.line;
    EXPECT_EQ(got.pointer, want[i].pointer) << "line " << got.line;
    EXPECT_EQ(got.readable, want[i].readable) << "line " << got.line;
    EXPECT_EQ(got.bytes, want[i].bytes) << "line " << got.line;
  }
}

TEST(TaskMemory, APointerThatReachesNothingIsRefusedOnWineWhereItStandsOnce) {
  const Ran ran = RunLines(
      "call app TUTOR_RUNLESSON \"Basics\"\n"
      "call app TUTOR_RUNLESSON 0x00370010\n"
      "repeat 3\n"
      "  call app TUTOR_RUNLESSON 0x0099:0010\n"
      "end\n"
      "call app LIBMAIN 0 0 0 0x0037:4000\n");
  ASSERT_TRUE(ran.script);
  EXPECT_TRUE(runner::wine::HasTexts(*ran.script));
  const std::vector<std::string> refusals =
      runner::wine::UnreadableOnWine(*ran.script, ran.text, ran.memory);
  ASSERT_EQ(refusals.size(), 2U);
  EXPECT_TRUE(refusals[0].starts_with(
      "s.zs:6:28: error: '0x0099:0010' runs only on the simulated Windows: it names no memory"))
      << refusals[0];
  EXPECT_TRUE(
      refusals[1].starts_with("s.zs:8:24: error: '0x0037:4000' runs only on the simulated "
                              "Windows: it names no memory"))
      << refusals[1];
}

TEST(TaskMemory, AScriptWithoutTextsNeedsNoRunBeforeWine) {
  const Ran ran = RunLines(
      "call app TUTOR_RUNLESSON null\n"
      "call app TUTOR_RUNLESSON 0\n"
      "call app TUTOR_LOCKKEYS 1\n");
  ASSERT_TRUE(ran.script);
  EXPECT_FALSE(runner::wine::HasTexts(*ran.script));
  EXPECT_TRUE(ran.memory.empty());
}

}  // namespace
