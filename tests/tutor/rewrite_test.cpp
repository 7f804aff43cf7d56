// The in-place rewrites of a lesson text, seen on the start path: what the
// caller's buffer holds afterwards and what reaches the command line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frame/exports.h"
#include "tests/tutor/tutor_link_fixture.h"

namespace {

using namespace std::string_literals;
using sim::kExecFileNotFound;
using zevtest::TutorLinkTest;

TEST_F(TutorLinkTest, RewritesEveryExclamationMarkThenCutsAtTheFirstParenthesis) {
  struct Case {
    const char* what;
    std::string text;                    // as the caller passes it
    std::string buffer;                  // the caller's bytes afterwards, its NUL included
    std::optional<std::string> started;  // the lesson on the command line; none: refused
  };
  const std::string x83(83, 'x');
  const std::string x84(84, 'x');
  const Case cases[] = {
      {"empty text", "", "\0"s, ""},
      {"parenthesis first", "(Intro)", "\0Intro)\0"s, ""},
      {"marks around two parentheses", "!a!(b!(c!", "'a'\0b'\0c'\0"s, "'a'"},
      {"85 characters before the parenthesis: a 99-character command line", x83 + "!!(tail!",
       x83 + "''\0tail'\0"s, x83 + "''"},
      {"86 characters before the parenthesis", x84 + "!!(t", x84 + "''\0t\0"s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mark();
    const zev::DWORD result = RunLesson(c.text);

    EXPECT_EQ(LessonBytes(c.text.size() + 1), c.buffer);
    if (c.started.has_value()) {
      EXPECT_EQ(result, kExecFileNotFound) << "the start's result, unchanged";
      EXPECT_TRUE(Recorded(sim::kWindowsCalls, StartRows(*c.started, kExecFileNotFound)));
    } else {
      EXPECT_EQ(result, zev::kLessonRefused);
      EXPECT_TRUE(Recorded(sim::kWindowsCalls, {})) << "a refused text formats and starts nothing";
    }
  }
}

}  // namespace
