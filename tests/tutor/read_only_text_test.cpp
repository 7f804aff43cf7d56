// Lesson texts the caller may read but not write: the library rewrites such a
// text only when it has nothing to rewrite, and otherwise refuses it untouched,
// sending and starting nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/choices.h"
#include "frame/exports.h"
#include "tests/tutor/read_only_windows.h"

namespace {

using namespace std::string_literals;
using Rows = std::vector<std::string>;

constexpr zev::UINT kReplied = static_cast<zev::UINT>(read_only::kReply & 0xFFFF);

TEST(ReadOnlyTextTest, IsRefusedUntouchedWhenItWouldBeRewritten) {
  struct Case {
    const char* what;
    std::string text;  // its bytes, NUL included
    bool writable;
    zev::HWND tutor;  // 0: none registered, the tutor program is started
    zev::UINT result;
    std::string after;  // the text's bytes afterwards
    Rows rows;
  };
  const Case cases[] = {
      {"writable, to the tutor",
       "Lesson 1!(x\0"s,
       true,
       read_only::kTutor,
       kReplied,
       "Lesson 1'\0x\0"s,
       {"SendMessage Lesson 1'"}},
      {"read-only with '!'",
       "Lesson 1!\0"s,
       false,
       read_only::kTutor,
       zev::kLessonRefused,
       "Lesson 1!\0"s,
       {}},
      {"read-only with '('",
       "Lesson (2)\0"s,
       false,
       read_only::kTutor,
       zev::kLessonRefused,
       "Lesson (2)\0"s,
       {}},
      {"read-only with '!' on the start path",
       "Go!\0"s,
       false,
       0,
       zev::kLessonRefused,
       "Go!\0"s,
       {}},
      {"read-only with neither, to the tutor",
       "Lesson 3\0"s,
       false,
       read_only::kTutor,
       kReplied,
       "Lesson 3\0"s,
       {"SendMessage Lesson 3"}},
      {"read-only with neither, started",
       "Lesson 3\0"s,
       false,
       0,
       read_only::kStarted,
       "Lesson 3\0"s,
       {"wsprintf Lesson 3", "WinExec DURIZUZ.EXE \"Lesson 3\""}},
      {"read-only, '!' and '(' only past its NUL",
       "Plain\0!(\0"s,
       false,
       read_only::kTutor,
       kReplied,
       "Plain\0!(\0"s,
       {"SendMessage Plain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zev::TUTOR_INITIALIZE(c.tutor, 0x0555, 0x1234);
    read_only::PlaceText(c.text, c.writable);

    EXPECT_EQ(zev::TUTOR_RUNLESSON(read_only::kText), c.result);

    EXPECT_EQ(read_only::TextBytes(), c.after);
    EXPECT_EQ(read_only::Rows(), c.rows);
  }
}

}  // namespace
