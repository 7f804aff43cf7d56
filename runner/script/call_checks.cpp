/*
 * Decides whether recorded Windows calls meet a script's expectations, and words the failure when
 * they don't. CallMatches tests one record against one pattern, passing each value to
 * ValueMatches, which asks the platform's CallFacts about handles, hooks and export addresses.
 * CallCountHolds and CallSequenceHolds apply it to a step's calls and write `detail` only on
 * failure.
 */
#include "runner/script/call_checks.h"

#include <vector>

#include "runner/script/compare.h"
#include "runner/script/statements.h"
#include "trace/service_signatures.h"

namespace runner {

using trace::Part;

std::string_view HookName(zev::INT16 type) {
  return type == zev::WH_MOUSE ? "mouse hook" : "keyboard hook";
}

// Reverses HookName by comparing the name recorded for the handle, so both must use the same
// strings. An unknown handle or another name gives no type.
std::optional<zev::INT16> HookTypeNamed(const NameBook& names, std::uint32_t hhk, std::size_t at) {
  const std::string* name = names.hooks.At(hhk, at);
  if (name == nullptr) {
    return std::nullopt;
  }
  for (const zev::INT16 type : {zev::WH_MOUSE, zev::WH_KEYBOARD}) {
    if (*name == HookName(type)) {
      return type;
    }
  }
  return std::nullopt;
}

bool ValueMatches(const Value& v, std::uint32_t actual, std::uint16_t bytes,
                  const CallFacts& facts) {
  // Compares only the bytes the call passed: a script's -1 resolved to 0xFFFFFFFF equals a
  // two-byte 0xFFFF, but not a four-byte 0x0000FFFF.
  const std::uint32_t mask = bytes == 4 ? 0xFFFFFFFFU : 0xFFFFU;
  switch (v.kind) {
    case Value::Kind::Any:
      return true;
    case Value::Kind::Hook: {
      const std::optional<zev::INT16> type = facts.hookType(actual);
      return type && *type == v.number;
    }
    case Value::Kind::Export:
      return facts.isExport(static_cast<zev::WORD>(v.number), actual);
    case Value::Kind::Text:
    case Value::Kind::MouseHook:
      return false;  // compared with the call's text, not a value
    case Value::Kind::Number:
    case Value::Kind::Window:
      break;
  }
  return (facts.resolve(v) & mask) == (actual & mask);
}

bool CallMatches(const CallPattern& p, const sim::Record& r, const CallFacts& facts) {
  if (r.kind != sim::RecordKind::Service || r.service != p.service) {
    return false;
  }
  const trace::ServiceSignature& sig = trace::SignatureOf(p.service);
  // Only the arguments the pattern lists are checked. sig.from maps each position to its slot in
  // r.args, which may be in another order.
  for (std::size_t i = 0; i < p.args.size(); ++i) {
    const Value& v = p.args[i];
    const std::int8_t from = sig.from[i];
    if (v.kind == Value::Kind::Text) {
      if (r.text != v.text) {  // the procedure name, format, command line or sent text
        return false;
      }
      continue;
    }
    // Must come before the lookup below, because this marker is not a slot in r.args.
    if (from == trace::kFromText) {
      continue;  // only a text compares with the call's text
    }
    const sim::Arg& a = r.args[static_cast<unsigned char>(from)];
    if (!ValueMatches(v, a.value, a.bytes, facts)) {
      return false;
    }
  }
  // Without a stated result, a call matches even if it has not returned; with one, it must have
  // returned.
  if (!p.result) {
    return true;
  }
  if (!r.returned) {
    return false;
  }
  if (p.result->kind == Value::Kind::Text) {
    return r.output == p.result->text;  // the text wsprintf wrote
  }
  const bool wide = sig.result == Part::LResult || sig.result == Part::Decimal ||
                    sig.result == Part::Hook || sig.result == Part::Procedure ||
                    sig.result == Part::BlockOrNull;
  return ValueMatches(*p.result, r.result, wide ? 4 : 2, facts);
}

// Needs at least one pattern and uses the first. The count is exact: three matches fail an
// expectation of two.
bool CallCountHolds(const Expect& e, std::span<const sim::Record* const> calls,
                    const CallFacts& facts, std::string& detail) {
  const CallPattern& p = e.calls.front();
  std::vector<std::string> shown;
  std::size_t seen = 0;
  std::size_t matched = 0;
  for (const sim::Record* r : calls) {
    if (r->kind != sim::RecordKind::Service || r->service != p.service) {
      continue;
    }
    // Calls of the service that don't match are shown too, so the failure reveals their actual
    // values; `seen` goes on counting past the kShownRows limit.
    if (seen++ < kShownRows) {
      shown.push_back(facts.text(*r));
    }
    matched += CallMatches(p, *r, facts) ? 1 : 0;
  }
  if (matched == e.times) {
    return true;
  }
  detail = CountDetail(e.times, std::string(sim::ServiceName(p.service)) + " call", {}, matched,
                       seen, shown);
  return false;
}

bool CallSequenceHolds(const Expect& e, std::span<const sim::Record* const> all,
                       const CallFacts& facts, std::string& detail) {
  std::vector<const sim::Record*> calls;
  for (const sim::Record* r : all) {
    if (sim::ChannelOf(*r) == sim::kWindowsCalls) {
      calls.push_back(r);
    }
  }
  // k is the length of the matching prefix. There is no realignment, so a missing call is reported
  // where the next one took its place. Two empty lists hold.
  std::size_t k = 0;
  while (k < calls.size() && k < e.calls.size() && CallMatches(e.calls[k], *calls[k], facts)) {
    ++k;
  }
  if (k == calls.size() && k == e.calls.size()) {
    return true;
  }
  const std::string n = std::to_string(k + 1);
  // One list may have run out, but not both, so each branch indexes only a list that still has an
  // entry k. With three expected and two matching calls made, k is 2 and the text says "call 3"
  // and "2 in all".
  if (k == calls.size()) {
    detail = "call " + n + ": expected " + e.calls[k].source + " (line " +
             std::to_string(e.calls[k].line) + "), saw no more calls (" +
             std::to_string(calls.size()) + " in all)";
  } else if (k == e.calls.size()) {
    detail = "saw more calls than the " + std::to_string(e.calls.size()) + " expected; call " + n +
             ": " + facts.text(*calls[k]);
  } else {
    detail = "call " + n + ": expected " + e.calls[k].source + " (line " +
             std::to_string(e.calls[k].line) + "), saw " + facts.text(*calls[k]);
  }
  return false;
}

}  // namespace runner
