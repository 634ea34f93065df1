// One run of the controller's plausibility check over a configuration tree: reading values by
// their dotted paths below the root (in a unit, as a 32-bit number or as a stored double), the
// read messages of values that cannot be read, and the rule groups.
//
// A value that cannot be read is reported once, by its read message, and is an empty operand:
// a rule with an empty operand is skipped (and traced), so it neither reports on nor passes a
// value nobody read; the group goes on with its next rule.
//
// The reads of a run share a few prefixes ("limits.controller."): the sub-instance a prefix
// names is resolved once per run and the member read from it, which resolves the same as the
// whole path from the root. A run only reads, so the tree it resolved keeps its shape until
// the run ends.
//
// Thread rules: a run is local to one call on the configuration's thread.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/str/string.h"
#include "co/trace/trace.h"
#include "gen/tem/tem_check_report.h"

class CBfBootFktInst;
class CmMessageHandler;

using TemValue = std::optional<double>;
using TemNumber = std::optional<DWORD>;
// A rule's outcome: true fails, false passes, empty when an operand could not be read.
using TemRuleOutcome = std::optional<bool>;

// The read message of a value: its full path (10100), or a prefix and a member (10101). Its
// texts are views of the caller's, so it lives only for the read it is given to; the message
// is made only when the read fails (most reads succeed).
struct TemUnreadable {
  DWORD own;
  std::string_view first;
  std::string_view member;
  operator TemCheckMsg() const;
};
TemUnreadable temUnreadablePath(std::string_view path);
TemUnreadable temUnreadableMember(std::string_view prefix, std::string_view member);

class TemCheckRun {
 public:
  TemCheckRun(const TemCheckVersion& version, CBfBootFktInst& root, CmMessageHandler* handler);

  const TemCheckVersion& version() const { return m_version; }
  CBfBootFktInst& root() { return m_root; }
  LONG configuration();

  void report(const TemCheckMsg& msg);
  // A value converted into the unit row; the read message when it cannot be read.
  TemValue inUnit(const std::string& path, LONG unit, const TemUnreadable& onFailure);
  // The stored value as a double (the check does not test the stored type).
  TemValue real(const std::string& path, const TemUnreadable& onFailure);
  // The stored value's 32-bit value field, taken unsigned.
  TemNumber number(const std::string& path, const TemUnreadable& onFailure);
  // The same without a message, for the I/O address check.
  TemNumber quietNumber(const std::string& path);
  // Traces that a rule was skipped for an operand that could not be read.
  void traceSkipped(const char* group, int rule);

 private:
  // The instance to read `path` from and the name to read there: the sub-instance of the
  // path's prefix and its last member, or the root and the whole path.
  CBfBootFktInst& reader(const std::string& path, String& name);
  // The sub-instance a plain dotted prefix names; null when it names none.
  CBfBootFktInst* subInstanceOf(std::string_view prefix);

  const TemCheckVersion& m_version;
  CBfBootFktInst& m_root;
  CmMessageHandler* m_handler;
  TraceCtx m_ctx;
  // Prefixes resolved in this run, a few per run: searched in order.
  std::vector<std::pair<std::string, CBfBootFktInst*>> m_prefixes;
};

// Rules tested in order: the first that fails raises its message and ends the group.
class TemRuleGroup {
 public:
  TemRuleGroup(TemCheckRun& run, const char* name) : m_run(run), m_name(name) {}

  // The message is made only when the rule fails (all its operands were read then).
  template <class MakeMsg>
  TemRuleGroup& rule(TemRuleOutcome fails, MakeMsg&& makeMsg) {
    ++m_rule;
    if (m_done) return *this;
    if (!fails.has_value()) {
      m_run.traceSkipped(m_name, m_rule);
    } else if (*fails) {
      m_run.report(makeMsg());
      m_done = true;
    }
    return *this;
  }

 private:
  TemCheckRun& m_run;
  const char* m_name;
  int m_rule = 0;
  bool m_done = false;
};

// v outside [lo, hi]: v < lo or v > hi; a value that is not a number fails.
TemRuleOutcome temOutside(TemValue v, TemValue lo, TemValue hi);
// A contradiction: min >= max (equal values fail).
TemRuleOutcome temNotBelow(TemValue min, TemValue max);
// v not one of the allowed numbers (compared unsigned).
TemRuleOutcome temNotIn(TemNumber v, std::initializer_list<DWORD> allowed);
// v outside lo..hi (unsigned).
TemRuleOutcome temNumberOutside(TemNumber v, DWORD lo, DWORD hi);
// Both outcomes, when either fails; empty when one is empty and the other does not fail.
TemRuleOutcome temEither(TemRuleOutcome a, TemRuleOutcome b);
