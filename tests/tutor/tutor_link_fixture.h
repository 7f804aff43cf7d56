// A fixture for the tutor link: lesson texts in the application's memory,
// TUTOR_RUNLESSON through the 16-bit call, and the rows of a start.
#pragma once

#include <memory>
#include <string>

#include "frame/tutor_state.h"
#include "programs/durizuz/durizuz.h"
#include "simulated/recorder.h"
#include "tests/support/fixtures.h"

namespace zevtest {

class TutorLinkTest : public LibraryTest {
 protected:
  // The command-line format the library starts the tutor program with.
  static constexpr const char* kFormat = "DURIZUZ.EXE \"%s\"";

  // Places `text` in APP's memory and asks for a lesson with it.
  zev::DWORD RunLesson(const std::string& text) {
    lesson = app->PutString(text);
    return RunLessonAt(lesson);
  }
  zev::DWORD RunLessonAt(zev::FARPTR text) {
    return Call(*app, "TUTOR_RUNLESSON", sim::Dword{text});
  }

  // The `count` bytes at the lesson, NULs included, as the caller sees them.
  std::string LessonBytes(std::size_t count) {
    const std::span<zev::BYTE> bytes = sys().memory().Bytes(lesson, count);
    return {bytes.begin(), bytes.end()};
  }

  // The two rows of a start with `shown` on the command line, which gave an
  // instance or (below 32) an error code.
  Rows StartRows(const std::string& shown, unsigned result) const {
    const std::string line = "DURIZUZ.EXE \"" + shown + "\"";
    return {"wsprintf(" + sim::Quoted(kFormat) + ", " + Far(lesson) + ") -> " +
                std::to_string(line.size()) + " " + sim::Quoted(line),
            "WinExec(" + sim::Quoted(line) + ", SW_SHOW) -> " +
                (result >= 32 ? Hex4(result) : std::to_string(result))};
  }

  zev::DWORD Push(zev::WORD watch, zev::WORD notify = 0x0040) {
    return Call(*tutor, "TUTOR_PUSHPERMISSION", sim::Word{watch}, sim::Word{notify},
                sim::Word{0x0401}, sim::Word{0}, sim::Dword{0});
  }
  void Initialize(zev::WORD hwnd, zev::WORD msg, zev::WORD wParam) {
    Call(*tutor, "TUTOR_INITIALIZE", sim::Word{hwnd}, sim::Word{msg}, sim::Word{wParam});
  }

  zev::FARPTR lesson = 0;
};

// The same with DURIZUZ.EXE known to the machine, so that a start starts it.
class TutorProgramTest : public TutorLinkTest {
 protected:
  void SetUp() override {
    TutorLinkTest::SetUp();
    program = durizuz::Program::Install(sys());
  }

  // A running tutor, started from APP's lesson request, registered as it
  // starts unless the options say otherwise.
  durizuz::Tutor& StartTutor(const std::string& text = "Intro") {
    const std::size_t before = program->instances().size();
    RunLesson(text);
    EXPECT_EQ(program->instances().size(), before + 1) << "the tutor did not start";
    Mark();
    return program->Latest();
  }

  // The rows of a request that reaches a live tutor window and its reply.
  Rows RequestRows(zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam, const std::string& text,
                   const std::string& reply) const {
    return {"IsWindow(" + Hex4(hwnd) + ") -> 1",
            "SendMessage(" + Hex4(hwnd) + ", " + sim::MessageName(msg) + ", " + Hex4(wParam) +
                ", " + Far(lesson) + " " + sim::Quoted(text) + ") -> " + reply};
  }

  std::shared_ptr<durizuz::Program> program;
};

}  // namespace zevtest
