// Where a script's texts lie on the simulated Windows, as a run there writes
// it down for a run on Wine: each quoted text where it was placed, each raw
// far pointer with the bytes it reached as its call started (what earlier
// calls left there included) and the size of the segment it names, which a
// run on Wine leaves unreadable past its end (all of it for a selector that
// names none).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner/script/parser.h"
#include "runner/simulated/session.h"

namespace {

// Lines 1 to 3: the data segments of app and other are 0x0037 and 0x0057.
constexpr const char* kPreamble =
    "task app\n"
    "task other\n"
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
      "call app TUTOR_RUNLESSON \"Hi! (x)\"\n"       // 4: placed, then rewritten in place
      "call app TUTOR_RUNLESSON 0x0037:0010\n"       // 5: the rewrite, to its first NUL
      "call app TUTOR_RUNLESSON 0x00370012\n"        // 6: the other spelling, inside the text
      "call app LIBMAIN 0 0 0 0x0037:0015\n"         // 7: past the rewrite's NUL: the rest
      "call app TUTOR_RUNLESSON 0x00990010\n"        // 8: a selector never handed out
      "call app TUTOR_RUNLESSON 0x0037:4000\n"       // 9: the end of the 16 KiB segment
      "call other LIBMAIN 0 0 0 \"12345678zzzz\"\n"  // 10: 0x0057:0010
      "call app TUTOR_RUNLESSON 0x0057:0018\n"       // 11: to the end of that text
      "end other\n"
      "call app TUTOR_RUNLESSON 0x0057:0010\n");  // 13: an ended task's: freed with it
  struct Want {
    int line;
    std::size_t arg;
    bool quoted;
    std::uint32_t pointer;
    bool readable;
    std::uint32_t segmentBytes;
    std::string bytes;
  };
  const std::vector<Want> want = {
      {4, 0, true, 0x00370010, true, 0x4000, std::string("Hi! (x)\0", 8)},
      {5, 0, false, 0x00370010, true, 0x4000, std::string("Hi' \0", 5)},
      {6, 0, false, 0x00370012, true, 0x4000, std::string("' \0", 3)},
      {7, 3, false, 0x00370015, true, 0x4000, std::string("x)\0", 3)},
      {8, 0, false, 0x00990010, false, 0, ""},
      {9, 0, false, 0x00374000, false, 0x4000, ""},
      {10, 3, true, 0x00570010, true, 0x4000, std::string("12345678zzzz\0", 13)},
      {11, 0, false, 0x00570018, true, 0x4000, std::string("zzzz\0", 5)},
      {13, 0, false, 0x00570010, false, 0, ""},
  };
  ASSERT_EQ(ran.memory.reached.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const runner::FarBytes& got = ran.memory.reached[i];
    EXPECT_EQ(got.line, want[i].line);
    EXPECT_EQ(got.arg, want[i].arg) << "line " << got.line;
    EXPECT_EQ(got.quoted, want[i].quoted) << "line " << got.line;
    EXPECT_EQ(got.pointer, want[i].pointer) << "line " << got.line;
    EXPECT_EQ(got.readable, want[i].readable) << "line " << got.line;
    EXPECT_EQ(got.segmentBytes, want[i].segmentBytes) << "line " << got.line;
    EXPECT_EQ(got.bytes, want[i].bytes) << "line " << got.line;
  }
}

TEST(TaskMemory, EachTaskIsWrittenDownWithItsDataSegmentAndAScriptWithoutTextsWithNoBytes) {
  const Ran ran = RunLines(
      "call app TUTOR_RUNLESSON null\n"
      "call app TUTOR_RUNLESSON 0\n"
      "call app TUTOR_LOCKKEYS 1\n"
      "task third\n");
  ASSERT_TRUE(ran.script);
  EXPECT_TRUE(ran.memory.reached.empty());
  ASSERT_EQ(ran.memory.dataSelectors.size(), 3U);
  EXPECT_EQ(ran.memory.dataSelectors[0], 0x0037);
  EXPECT_EQ(ran.memory.dataSelectors[1], 0x0057);
  EXPECT_NE(ran.memory.dataSelectors[2], 0);
}

}  // namespace
