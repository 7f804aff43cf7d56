/*
 * Supplies the list of measured cases, checks a case before it is measured, and turns the finished
 * figures into a Markdown table. A driver takes a case from AllCases, builds its world with setUp
 * and calls CheckOnce, which runs it once and compares the bare platform's counters and g_sink
 * with what the case states. The figures come back to Table as pointers into that same list, with
 * the driver's overhead still in them.
 */
#include "tests/benchmarks/cases.h"

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "tests/model/large_stack.h"

namespace bench {

// Table recognises the overhead rows by comparing this text with Case::row, so a row built with
// other wording would be printed as an ordinary case and its overhead would not be subtracted.
const char* const kOverheadRow = "driver overhead: an empty call, subtracted from every figure";
const char* const kColdOverheadRow =
    "driver overhead, cold caches: an empty call timed after a flush, subtracted from those rows";

zev::DWORD g_sink = 0;

namespace {

void Differ(std::ostringstream& out, const char* what, std::uint64_t want, std::uint64_t got) {
  if (want != got) {
    out << " " << what << ": " << got << " calls, expected " << want << ";";
  }
}

// Fixed-point text, rounded: 12.36 with one decimal gives "12.4". A longer text is cut to the 31
// characters that fit beside the terminator.
std::string Number(double value, int decimals) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

}  // namespace

std::string ColumnName(Column column) {
  switch (column) {
    case Column::Library:
      return "library";
    case Column::Literal:
      return "literal";
    case Column::PassOnHook:
      return "pass-on hook";
    case Column::CallNextHookEx:
      return "CallNextHookEx";
    case Column::Services:
      return "services";
  }
  // Reached only by a value outside the enumerators. Without a default label, a compiler can still
  // warn about a new column that has no case here.
  return "?";
}

// Built on the first call and kept until the program ends. Figures point at its elements, and the
// counting driver labels its dumps by index, so the order must be the same in the run that counts
// and the run that reports.
const std::vector<Case>& AllCases() {
  static const std::vector<Case> cases = BuildCases();
  return cases;
}

std::string CheckOnce(const Case& c) {
  const bare::Counts before = bare::TheWorld().counts;
  // Planted before the run, so that a result left over from an earlier case cannot pass for this
  // one's.
  g_sink = 0xDEADBEEF;
  c.run();
  // Read before restore, so that the pop that undoes a push is not counted among the push's own
  // calls.
  const bare::Counts after = bare::TheWorld().counts;
  std::ostringstream out;
  Differ(out, "GetParent", c.calls.getParent, after.getParent - before.getParent);
  Differ(out, "GetActiveWindow", c.calls.getActiveWindow,
         after.getActiveWindow - before.getActiveWindow);
  Differ(out, "PostMessage", c.calls.postMessage, after.postMessage - before.postMessage);
  Differ(out, "CallNextHookEx", c.calls.callNextHookEx,
         after.callNextHookEx - before.callNextHookEx);
  Differ(out, "SendMessage", c.calls.sendMessage, after.sendMessage - before.sendMessage);
  Differ(out, "IsWindow", c.calls.isWindow, after.isWindow - before.isWindow);
  Differ(out, "wsprintf", c.calls.wsprintf, after.wsprintf - before.wsprintf);
  Differ(out, "WinExec", c.calls.winExec, after.winExec - before.winExec);
  Differ(out, "hook set-up", c.calls.hookCalls, after.hookCalls - before.hookCalls);
  Differ(out, "AllocShared", c.calls.allocs, after.allocs - before.allocs);
  Differ(out, "FreeShared", c.calls.frees, after.frees - before.frees);
  if (c.result.has_value() && g_sink != *c.result) {
    out << " result 0x" << std::hex << g_sink << ", expected 0x" << *c.result << ";";
  }
  if (c.restore != nullptr) {
    c.restore();
  }
  const std::string problems = out.str();
  return problems.empty() ? problems : c.row + " [" + ColumnName(c.column) + "]:" + problems;
}

std::string Table(const std::vector<Figure>& figures, const std::string& unit, int decimals,
                  bool timing) {
  // The overheads get a pass of their own, since a figure may stand ahead of the overhead it
  // needs. One that was not measured stays 0 and changes nothing.
  double overhead = 0;
  double coldOverhead = 0;
  std::vector<std::string> order;
  std::map<std::string, std::map<Column, double>> rows;
  for (const Figure& f : figures) {
    if (f.c->row == kOverheadRow || f.c->row == kColdOverheadRow) {
      (f.c->coldCache ? coldOverhead : overhead) = f.value;
    }
  }
  for (const Figure& f : figures) {
    if (f.c->row == kOverheadRow || f.c->row == kColdOverheadRow) {
      continue;
    }
    const std::string& row = timing && !f.c->timedRow.empty() ? f.c->timedRow : f.c->row;
    // The map sorts by name, so the order of first appearance is kept separately for printing.
    if (!rows.contains(row)) {
      order.push_back(row);
    }
    // The overhead belongs to a run, not to a unit, so it comes off before the division: 1030 for
    // a run of 10 units, with an overhead of 30, gives 100 per unit.
    const double net = f.value - (f.c->coldCache ? coldOverhead : overhead);
    rows[row][f.c->column] = net / static_cast<double>(f.c->unitsPerRun);
  }

  std::ostringstream out;
  out << "Figures in " << unit << " per call, net of the driver's own "
      << Number(overhead, decimals);
  if (coldOverhead != 0) {
    out << " (" << Number(coldOverhead, decimals) << " for the cold-cache rows)";
  }
  out << ".\n\n";
  out << "| case | library | literal | pass-on hook | CallNextHookEx | services | "
         "library - pass-on hook | library - services | literal / library |\n";
  out << "|---|--:|--:|--:|--:|--:|--:|--:|--:|\n";
  for (const std::string& row : order) {
    const std::map<Column, double>& cells = rows[row];
    const auto find = [&cells](Column column) -> std::optional<double> {
      const auto it = cells.find(column);
      return it == cells.end() ? std::nullopt : std::optional<double>(it->second);
    };
    const auto text = [decimals](std::optional<double> value) {
      return value.has_value() ? Number(*value, decimals) : std::string();
    };
    const std::optional<double> library = find(Column::Library);
    const std::optional<double> literal = find(Column::Literal);
    const std::optional<double> passOnHook = find(Column::PassOnHook);
    const std::optional<double> callNext = find(Column::CallNextHookEx);
    const std::optional<double> services = find(Column::Services);
    // A row without its own services makes exactly the pass-on's one call.
    const std::optional<double> floor = services.has_value() ? services : callNext;
    // A difference with either side missing stays empty, so an unmeasured form is not mistaken for
    // a cost of zero.
    const auto beyond = [&library](std::optional<double> base) {
      return library.has_value() && base.has_value() ? std::optional<double>(*library - *base)
                                                     : std::nullopt;
    };
    std::string ratio;
    // A library figure can fall to zero or below once the overhead is off, and the ratio is then
    // left blank. Library 50 and literal 125 give 2.50.
    if (library.has_value() && literal.has_value() && *library > 0) {
      ratio = Number(*literal / *library, 2);
    }
    out << "| " << row << " | " << text(library) << " | " << text(literal) << " | "
        << text(passOnHook) << " | " << text(callNext) << " | " << text(services) << " | "
        << text(beyond(passOnHook)) << " | " << text(beyond(floor)) << " | " << ratio << " |\n";
  }
  return out.str();
}

int OnLargeStack(const std::function<int()>& body) {
  // The literal recursion goes one frame deeper per record.
  constexpr std::size_t kStackBytes = std::size_t{1} << 30U;
  int result = 1;
  // The lambda writes to a local by reference, so this relies on the call returning only after the
  // body has ended. False is taken to mean that the body has not run, and it then runs here.
  if (!model::OnLargeStack(kStackBytes, [&] { result = body(); })) {
    std::fprintf(stderr, "no thread with a large stack; running on this one\n");
    return body();
  }
  return result;
}

}  // namespace bench
