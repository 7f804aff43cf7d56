// The parser's parts, shared by parser.cpp (lines, blocks, declarations and
// names), parse_steps.cpp (values, calls, input, faults) and parse_expect.cpp
// (expectations).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/script/lexer.h"
#include "runner/script/parser.h"
#include "runner/script/script.h"
#include "runner/script/statements.h"
#include "trace/service_signatures.h"
#include "trace/signatures.h"

namespace runner::parsing {

// What is wrong with a line; thrown inside the parser, caught per line.
struct Failure {
  std::string message;
  int column;
};

// The words of one line after its statement's words, taken in order; options
// by key.
class Statement {
 public:
  Statement(std::string_view name, std::string_view usage, std::vector<Word> words, int endColumn);

  std::string_view name() const { return name_; }
  // Once the statement's kind is known (an expectation's), its own usage.
  void SetUsage(std::string_view usage) { usage_ = usage; }
  bool More() const { return next_ < positional_.size(); }
  const Word* Peek() const { return More() ? &positional_[next_] : nullptr; }
  // The next word; `what` names it when it is missing.
  const Word& Next(std::string_view what);
  const Word* Option(std::string_view key);
  // Fails on a word or an option nobody took.
  void Finish() const;

 private:
  std::string_view name_;
  std::string_view usage_;
  int endColumn_;
  std::vector<Word> positional_;
  std::vector<Word> options_;
  std::vector<std::string_view> used_;
  std::size_t next_ = 0;
};

constexpr std::int64_t kMin16 = -0x8000;
constexpr std::int64_t kMax16 = 0xFFFF;
constexpr std::int64_t kMin32 = -0x80000000LL;
constexpr std::int64_t kMax32 = 0xFFFFFFFFLL;

// The number in `w`, between `min` and `max`; `what` names it in messages.
std::int64_t Number(const Word& w, std::int64_t min, std::int64_t max, std::string_view what);
bool YesNo(const Word& w);

class Parser {
 public:
  explicit Parser(std::string file) { script_.file = std::move(file); }
  ParseResult Run(std::string_view text);

 private:
  enum class Use : std::uint8_t { Value, Live };

  static constexpr std::size_t kNoStep = static_cast<std::size_t>(-1);

  // The last line that made something happen: what the expectations after it
  // check.
  struct LastAction {
    int line = 0;  // 0 before any
    bool call = false;
    zev::WORD resultBytes = 0;  // a call's: of its export
    std::string exportName{};   // its name, for messages
    bool hadText = false;       // it passed a quoted text
  };

  struct Block {
    enum class Kind : std::uint8_t { Repeat, OnRequest, Calls };
    Kind kind = Kind::Repeat;
    int line = 0;
    std::size_t step = kNoStep;     // the block's own step in script_.steps
    std::uint64_t outerWeight = 1;  // how often the steps around the block run
    std::optional<TaskId> task;     // OnRequest: the tutor's task
    LastAction outerLast{};         // OnRequest: what the lines after the block check
    int endedTaskAt = 0;            // OnRequest: the line of its `end TASK`

    std::string_view Name() const {
      return kind == Kind::Repeat      ? "repeat"
             : kind == Kind::OnRequest ? "on request"
                                       : "expect calls";
    }
  };

  // ---- parser.cpp ---------------------------------------------------------------
  void Line(int line, std::string_view raw);
  void Dispatch(Verb verb, Statement& s);
  void Add(Action action);
  void OpenBlock(Block::Kind kind, std::optional<TaskId> task, std::uint64_t weight);
  void CloseBlock(int column);
  void EndOfScript();
  const Block* Innermost(Block::Kind kind) const;
  std::optional<TaskId> RequestTask() const;
  void CheckInRequest(TaskId task, const Word& w, std::string_view doing) const;
  void CheckNoDeclaration(const Word& w) const;

  void CheckNewName(const Word& w, bool dotted);
  TaskId NewTaskName(const Word& w, bool program);
  WindowId NewWindowName(const Word& w, TaskId task);
  void DeclareTask(Statement& s);
  void DeclareWindow(Statement& s);
  void DeclareProgram(Statement& s);
  void CheckTaskLive(TaskId t, int column) const;
  TaskId TaskRef(const Word& w);
  std::optional<WindowId> FindWindow(const Word& w) const;
  [[noreturn]] void NoSuchWindow(const Word& w) const;
  WindowId WindowRef(const Word& w, Use use) const;
  void MarkGone(WindowId w);
  void ParseDestroy(Statement& s);
  void ParseEnd(Statement& s);
  void ParseRepeat(Statement& s);
  void ParseOnRequest(Statement& s);

  // ---- parse_steps.cpp ----------------------------------------------------------
  Value WindowValue(const Word& w) const;
  Value ParseValue(const Word& w, trace::Param param) const;
  void ParseCall(Statement& s);
  void ParseLesson(Statement& s);
  void ParseActivate(Statement& s);
  void ParseMouse(Verb verb, Statement& s);
  void ParseKey(Verb verb, Statement& s);
  // A Windows service by its name, in any case.
  static sim::Service ServiceRef(const Word& name);
  void ParseFault(Verb verb, Statement& s);
  void ParseQueue(Verb verb, Statement& s);
  void ParseLibrary(Verb verb, Statement& s);

  // ---- parse_expect.cpp ---------------------------------------------------------
  void ParseExpect(Statement& s);
  void ParseResultValue(Statement& s, Expect& e, int column);
  void ParseState(Statement& s, Expect& e);
  void ParseFilter(Statement& s, Expect& e);
  CallPattern ParseCallPattern(const Word& name, Statement& s);
  Value PartValue(const Word& w, trace::Part part, std::string_view what) const;
  void CallsLine(std::vector<Word> words, int endColumn);

  Script script_;
  std::vector<std::string> errors_;
  std::map<std::string, TaskId, std::less<>> tasks_;
  std::map<std::string, WindowId, std::less<>> windows_;
  std::map<std::string, int> programs_;  // upper-case file name -> line
  std::vector<int> taskEnded_;           // the line that ended it; 0 while alive
  std::vector<int> windowGone_;          // the line that destroyed it; 0 while alive
  // The windows below each window that are not gone yet, and each task's
  // windows that are not gone yet: a destroy or an end visits only these.
  std::vector<std::vector<WindowId>> liveChildren_;
  std::vector<std::vector<WindowId>> liveWindowsOf_;
  int line_ = 0;
  std::string source_;
  LastAction last_;
  bool tutorDeclared_ = false;
  std::vector<Block> blocks_;
  std::uint64_t weight_ = 1;    // how many times the current line runs
  std::uint64_t runSteps_ = 0;  // the steps the whole script runs, repeats counted
  int armedAt_ = 0;             // an `on request` block waiting for the step it serves
  std::size_t armedDepth_ = 0;  // ... at this depth of blocks
};

}  // namespace runner::parsing
